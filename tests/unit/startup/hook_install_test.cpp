/*
 * Drives install_hook_with through a scripted hook layer in which each create or enable call
 * returns the next status from its script. The tests check how many attempts are made before
 * success or failure, which statuses count as done, the log line written for each attempt, and the
 * short status names used in those lines. SetUp sends the log to a fresh temporary folder and
 * resets the call counters, so log_lines and the counts cover one test only.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "startup/hook_install.h"
#include "core/log.h"
#include "temp_folder.h"

namespace {
// A hook layer that answers from a script, one status per call.
std::vector<MH_STATUS> create_script, enable_script;
// These count calls made in this test, and they also pick the next status from each script.
size_t create_calls, enable_calls;

// The last status of a script repeats.
MH_STATUS next_status(const std::vector<MH_STATUS>& script, size_t& calls) {
  // With the script {MH_OK, MH_ERROR_ALREADY_CREATED}, call 0 returns MH_OK and every later call
  // returns MH_ERROR_ALREADY_CREATED. Every script here holds at least one status, which this
  // index needs.
  const size_t index = calls < script.size() ? calls : script.size() - 1;
  ++calls;
  return script[index];
}
MH_STATUS WINAPI scripted_create(LPVOID, LPVOID, LPVOID*) { return next_status(create_script, create_calls); }
MH_STATUS WINAPI scripted_enable(LPVOID) { return next_status(enable_script, enable_calls); }
const HookLayer scripted_layer = {scripted_create, scripted_enable};

class HookInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sends the log into this test's folder, so log_lines returns only the lines written here.
    TempFolder::point_log_into(folder.path());
    create_calls = enable_calls = 0;
  }
  TempFolder folder;
  bool install(const char* label) {
    void* trampoline = nullptr;
    return install_hook_with(scripted_layer, reinterpret_cast<void*>(0x1000), reinterpret_cast<void*>(0x2000),
                             &trampoline, label);
  }
};
}  // namespace

TEST_F(HookInstaller, UnsupportedFunctionFailsThreeTimesWithTheOtherModRemark) {
  create_script = {MH_ERROR_UNSUPPORTED_FUNCTION};
  enable_script = {MH_OK};
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(install("Update"));
  const ULONGLONG slept = GetTickCount64() - start;
  const std::string line = "hook Update create failed: UNSUPPORTED_FUNCTION (another dinput8 ASI mod probably hooked it first)";
  EXPECT_EQ(log_lines(), (std::vector<std::string>{line, line, line}));
  EXPECT_EQ(create_calls, 3u);
  EXPECT_EQ(enable_calls, 0u);
  // Three pauses, including one after the third failure; 50 ms of slack covers tick granularity.
  EXPECT_GE(slept, 3 * INSTALL_RETRY_PAUSE_MS - 50);  // a pause after every failed attempt, the third too
}

TEST_F(HookInstaller, OtherCreateFailuresCarryNoRemark) {
  // MH_UNKNOWN is logged under the name ERROR.
  create_script = {MH_ERROR_MEMORY_ALLOC, MH_ERROR_NOT_EXECUTABLE, MH_UNKNOWN};
  enable_script = {MH_OK};
  EXPECT_FALSE(install("CallFunction"));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"hook CallFunction create failed: MEMORY_ALLOC",
                                                   "hook CallFunction create failed: NOT_EXECUTABLE",
                                                   "hook CallFunction create failed: ERROR"}));
}

TEST_F(HookInstaller, EnableFailureThenAlreadyCreatedSucceedsOnTheSecondAttempt) {
  // Attempt one: create succeeds, then enable fails with MEMORY_PROTECT. Attempt two:
  // ALREADY_CREATED is accepted and enable succeeds, so two lines are logged.
  create_script = {MH_OK, MH_ERROR_ALREADY_CREATED};
  enable_script = {MH_ERROR_MEMORY_PROTECT, MH_OK};
  EXPECT_TRUE(install("ObjFinished"));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"hook ObjFinished enable failed: MEMORY_PROTECT", "hook ObjFinished ok"}));
}

TEST_F(HookInstaller, AlreadyEnabledCountsAsSuccess) {
  create_script = {MH_ERROR_ALREADY_CREATED};
  // Both "already" statuses count as success, so a single attempt is enough.
  enable_script = {MH_ERROR_ENABLED};
  EXPECT_TRUE(install("Update"));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"hook Update ok"}));
  EXPECT_EQ(create_calls, 1u);
}

TEST_F(HookInstaller, EnableFailingEveryTimeGivesThreeLinesAndFalse) {
  create_script = {MH_OK, MH_ERROR_ALREADY_CREATED};
  // Create reports ALREADY_CREATED on each retry, while enable fails every time, so all three
  // attempts run.
  enable_script = {MH_ERROR_NOT_CREATED};
  EXPECT_FALSE(install("Update"));
  const std::string line = "hook Update enable failed: NOT_CREATED";
  EXPECT_EQ(log_lines(), (std::vector<std::string>{line, line, line}));
}

TEST(HookStatusNames, AreMinHookNamesWithoutThePrefix) {
  const struct {
    int status;
    const char* name;
  } cases[] = {{-1, "ERROR"},
               {0, "ERROR"},
               {1, "ALREADY_INITIALIZED"},
               {2, "NOT_INITIALIZED"},
               {3, "ALREADY_CREATED"},
               {4, "NOT_CREATED"},
               {5, "ENABLED"},
               {6, "DISABLED"},
               {7, "NOT_EXECUTABLE"},
               {8, "UNSUPPORTED_FUNCTION"},
               {9, "MEMORY_ALLOC"},
               {10, "MEMORY_PROTECT"},
               {11, "MODULE_NOT_FOUND"},
               {12, "FUNCTION_NOT_FOUND"},
               {13, "ERROR"},
               {-7, "ERROR"}};
  // 0, -1, 13 and -7 all name as ERROR; 1 to 12 keep their own names.
  for (const auto& c : cases) EXPECT_STREQ(mh_status_short_name(static_cast<MH_STATUS>(c.status)), c.name) << c.status;
}
