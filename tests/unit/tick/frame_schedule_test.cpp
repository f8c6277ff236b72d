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
  EXPECT_EQ(frame_state.frame, 1);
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
  EXPECT_EQ(frame_state.frame, 0);
  EXPECT_TRUE(log_lines().empty());

  lua_ready(true);
  frame();
  EXPECT_EQ(frame_state.frame, 1);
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
  EXPECT_EQ(frame_state.bridge_verified, 1);
  EXPECT_NE(frame_state.bridge_verified_time, 0u);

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
  while (frame_state.frame < 449) {
    const int64_t before = traffic.total();
    frame();
    if (traffic.total() != before) probe_frames.push_back(frame_state.frame);
  }
  std::vector<int32_t> expected_frames;
  for (int32_t n = 120; n <= 420; n += 30) expected_frames.push_back(n);
  EXPECT_EQ(probe_frames, expected_frames);
  const std::string failure = "bridge verify: _G.System type=" + std::to_string(GetParam().type) + " ";
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"update hook live", failure, failure, failure}));

  frame();  // 450: the twelfth probe fails and the bridge is given up
  EXPECT_EQ(frame_state.verify_attempts, 12);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"update hook live", failure, failure, failure, GIVE_UP}));

  const int64_t before = traffic.total();
  lua("System = {}");  // too late: the bridge is dead
  run_to(900);
  EXPECT_EQ(traffic.total(), before) << "probed after giving up";
  EXPECT_EQ(log_lines().size(), 5u);
  EXPECT_TRUE(pak_calls().empty());
  EXPECT_EQ(frame_state.bridge_verified, 0);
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
  EXPECT_EQ(frame_state.verify_attempts, 5);
  const std::string failure = "bridge verify: _G.System type=0 ";
  const std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"update hook live", failure, failure, failure, VERIFY_OK}));
  EXPECT_EQ(pak_calls().front(), "240 minimap_asi(\"1\")");

  run_to(500);
  EXPECT_EQ(count_lines_starting(log_lines(), "bridge never verified"), 0);
}

// A game build with another layout: the engine object's Lua state field, or that state's
// stack fields (top at 16, the stack's start at 64), lie in memory that cannot be read.
// The reads go through the fault-proof reader: the game runs on, no Lua function is
// called with such a state, every probe fails and frame 450 gives the bridge up.
namespace {
uint64_t bare_update(void*, void*, void*, void*) { return 0xA11; }

// A page that faults when read: PAGE_NOACCESS or a guard page. (A page given back could
// be handed out again, readable, before the test reads it; one only reserved stays unreadable.)
char* unreadable_page(DWORD protect) {
  char* page = static_cast<char*>(VirtualAlloc(nullptr, 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD old;
  VirtualProtect(page, 0x1000, protect, &old);
  return page;
}
char* reserved_page() { return static_cast<char*>(VirtualAlloc(nullptr, 0x1000, MEM_RESERVE, PAGE_NOACCESS)); }
// `bytes` readable bytes right before a no-access page.
char* before_no_access(size_t bytes) {
  char* pages = static_cast<char*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD old;
  VirtualProtect(pages + 0x1000, 0x1000, PAGE_NOACCESS, &old);
  return pages + 0x1000 - bytes;
}
}  // namespace

TEST_F(FrameSchedule, ALuaStateThatCannotBeReadGivesUpTheBridgeInsteadOfFaulting) {
  orig_update = bare_update;
  struct Case {
    const char* what;
    void* state;
  };
  const Case cases[] = {
      {"no access", unreadable_page(PAGE_NOACCESS)},
      {"guard page", unreadable_page(PAGE_READWRITE | PAGE_GUARD)},
      {"reserved, never committed", reserved_page()},
      {"top readable, the stack's start not", before_no_access(LUA_STATE_TOP + 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame_state = FrameState{};
    TempFolder folder;
    TempFolder::point_log_into(folder.path());
    char engine_object[0x20] = {};
    memcpy(engine_object + ENGINE_OBJECT_LUA_STATE, &c.state, sizeof c.state);
    const int64_t before = traffic.total();
    for (int n = 1; n <= 460; ++n) ASSERT_EQ(update_detour(engine_object, ARG2, ARG3, ARG4), 0xA11u);
    EXPECT_EQ(traffic.total(), before) << "a Lua function called with that state";
    EXPECT_EQ(frame_state.verify_attempts, 12);
    EXPECT_FALSE(frame_state.bridge_verified);
    const std::vector<std::string> lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), GIVE_UP);
    EXPECT_EQ(count_lines_starting(lines, "bridge never verified"), 1);
  }
}

// The engine object itself unreadable where its Lua state field lies: no Lua state, so the
// frame only runs the engine's update and is not counted.
TEST_F(FrameSchedule, AnEngineObjectThatCannotBeReadRunsOnlyTheEngineUpdate) {
  orig_update = bare_update;
  for (void* object : {static_cast<void*>(unreadable_page(PAGE_NOACCESS)),
                       static_cast<void*>(before_no_access(ENGINE_OBJECT_LUA_STATE + 4))}) {
    for (int n = 1; n <= 200; ++n) ASSERT_EQ(update_detour(object, ARG2, ARG3, ARG4), 0xA11u);
  }
  EXPECT_EQ(frame_state.frame, 0);
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(traffic.total(), 0);
}
