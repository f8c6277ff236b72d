// The detour's frame schedule: hook-live line, warm-up, bridge verification and give-up.
#include <string>
#include <vector>

#include "tick_fixture.h"

using namespace tick_test;

namespace {
const std::string VERIFY_OK = "bridge verify: _G.System type=5 ok";
const std::string GIVE_UP =
    "bridge never verified - engine offsets don't match this game build (this companion targets game 1.5.6)";

struct SpiedUpdate {
  void* args[4];
  int calls;
};
SpiedUpdate spied;
update_fn engine_update_at_offset;
uint64_t spy_update(void* a1, void* a2, void* a3, void* a4) {
  spied = {{a1, a2, a3, a4}, spied.calls + 1};
  return engine_update_at_offset(a1, a2, a3, a4);
}
}  // namespace

class FrameSchedule : public TickTest {};

TEST_F(FrameSchedule, FirstLuaFrameOnlySaysTheHookIsLiveThenWarmUpIsSilent) {
  install_pak();
  frame();
  EXPECT_EQ(frame_count.load(), 1);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"update hook live"});
  EXPECT_EQ(traffic.total(), 0);

  run_to(WARMUP_FRAMES);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"update hook live"});
  EXPECT_EQ(traffic.total(), 0) << "warm-up frames touched Lua";
  EXPECT_TRUE(pak_calls().empty());
}

TEST_F(FrameSchedule, FramesWithoutALuaStateRunTheEngineButAreNotCounted) {
  lua_ready(false);
  for (int i = 0; i < 5; ++i) frame();  // frame() checks the engine's own answer came back
  EXPECT_EQ(engine_frame(), 5);
  EXPECT_EQ(frame_count.load(), 0);
  EXPECT_TRUE(log_lines().empty());

  lua_ready(true);
  frame();
  EXPECT_EQ(frame_count.load(), 1);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"update hook live"});

  // A gap without Lua in the middle of the warm-up delays the schedule by its length.
  run_to(100);
  lua_ready(false);
  for (int i = 0; i < 7; ++i) frame();
  lua_ready(true);
  run_to(119);
  EXPECT_EQ(count_lines_starting(log_lines(), "bridge verify"), 0);
  frame();
  EXPECT_EQ(log_lines().back(), VERIFY_OK);
  EXPECT_EQ(engine_frame(), 120 + 5 + 7);
}

TEST_F(FrameSchedule, EngineUpdateGetsTheArgumentsAsReceivedInEveryPhase) {
  engine_update_at_offset = orig_update;
  orig_update = spy_update;
  install_pak();
  lua("System = nil");
  const int32_t phases[] = {1, 50, 120, 150, 450, 451};  // live, warm-up, probes, give-up, dead
  for (int32_t until : phases) {
    run_to(until);
    EXPECT_EQ(spied.args[0], engine_object_);
    EXPECT_EQ(spied.args[1], ARG2);
    EXPECT_EQ(spied.args[2], ARG3);
    EXPECT_EQ(spied.args[3], ARG4);
  }
  lua_ready(false);
  frame();
  lua_ready(true);
  frame();
  EXPECT_EQ(spied.calls, 453);
  EXPECT_EQ(spied.args[1], ARG2);
}

TEST_F(FrameSchedule, FirstProbeIsOnFrame120AndTheBodyRunsInThatFrame) {
  install_pak();
  run_to(119);
  EXPECT_EQ(traffic.total(), 0) << "probed before frame 120";
  EXPECT_EQ(log_lines(), std::vector<std::string>{"update hook live"});

  frame();
  const std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], VERIFY_OK);
  EXPECT_EQ(traffic.lookups.front(), "System");
  const std::vector<std::string> calls = pak_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "120 minimap_asi(\"1\")");
  EXPECT_EQ(bridge_verified, 1);
  EXPECT_NE(bridge_verified_time, 0u);

  // Verified for good: no further probe of System.
  run_to(200);
  int system_probes = 0;
  for (const std::string& name : traffic.lookups) system_probes += name == "System";
  EXPECT_EQ(system_probes, 1);
  EXPECT_EQ(count_lines_starting(log_lines(), "bridge verify"), 1);
}

// A globals table that does not answer: the type is logged as found, the line ending in
// a blank, for the first three probes only; frame 450 gives up once; then nothing.
struct UnansweredCase {
  const char* setup;
  int type;
  friend void PrintTo(const UnansweredCase& c, std::ostream* out) { *out << c.setup; }
};
class UnansweredBridge : public FrameSchedule, public ::testing::WithParamInterface<UnansweredCase> {};

TEST_P(UnansweredBridge, ThreeLinesThenOneGiveUpAndTheBodyNeverRuns) {
  install_pak();
  lua(GetParam().setup);
  std::vector<int32_t> probe_frames;
  while (frame_count.load() < 449) {
    const int64_t before = traffic.total();
    frame();
    if (traffic.total() != before) probe_frames.push_back(frame_count.load());
  }
  std::vector<int32_t> expected_frames;
  for (int32_t n = 120; n <= 420; n += 30) expected_frames.push_back(n);
  EXPECT_EQ(probe_frames, expected_frames);
  const std::string failure = "bridge verify: _G.System type=" + std::to_string(GetParam().type) + " ";
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"update hook live", failure, failure, failure}));

  frame();  // 450: the twelfth probe fails and the bridge is given up
  EXPECT_EQ(verify_attempts, 12);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"update hook live", failure, failure, failure, GIVE_UP}));

  const int64_t before = traffic.total();
  lua("System = {}");  // too late: the bridge is dead
  run_to(900);
  EXPECT_EQ(traffic.total(), before) << "probed after giving up";
  EXPECT_EQ(log_lines().size(), 5u);
  EXPECT_TRUE(pak_calls().empty());
  EXPECT_EQ(bridge_verified, 0);
}

INSTANTIATE_TEST_SUITE_P(SystemNotATable, UnansweredBridge,
                         ::testing::Values(UnansweredCase{"System = nil", 0}, UnansweredCase{"System = '1.5.6'", 4},
                                           UnansweredCase{"System = function() end", 6}),
                         [](const auto& info) { return std::string("Type") + std::to_string(info.param.type); });

TEST_F(FrameSchedule, SuccessAfterUnloggedFailuresIsLoggedOk) {
  install_pak();
  lua("System = nil");
  run_to(239);  // probes 1-4 fail on 120, 150, 180, 210
  lua("System = {}");
  frame();      // the fifth, on 240
  EXPECT_EQ(verify_attempts, 5);
  const std::string failure = "bridge verify: _G.System type=0 ";
  const std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"update hook live", failure, failure, failure, VERIFY_OK}));
  EXPECT_EQ(pak_calls().front(), "240 minimap_asi(\"1\")");

  run_to(500);
  EXPECT_EQ(count_lines_starting(log_lines(), "bridge never verified"), 0);
}
