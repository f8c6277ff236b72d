// The bridge's stack discipline, its calls into the pak and its log budget, against
// the real Lua state of the stand-in engine.
#include <cstring>
#include <string>

#include "bridge_fixture.h"

using engine_lua::raw_stack;
using engine_lua::raw_top;
using engine_lua::top_slot;

namespace {
// One bridge access against one pak setup; the test below checks that every such access leaves the
// stack top where it found it.
struct AccessCase {
  const char* name;
  const char* pak;           // Lua defining the globals this access meets
  void (*access)(lua_State*);
  const char* called_with;   // what test_called holds afterwards ("nil": nothing was called)
};

// The text "x" is what minimap_apply receives; the 1 and "quest" make up the bridge's "pushed 1
// quest" log line, as the log tests below show.
void push_quest(lua_State* L) { call_pak_function(L, "minimap_apply", "x", 1, "quest"); }

// The cases cover globals that are absent, of the wrong type, callable only through a metatable,
// returning extra values or raising an error, so the top must be restored on each of these paths;
// a callable table expects "nil" because the bridge calls it not at all.
const AccessCase access_cases[] = {
    {"absent global", "", push_quest, "nil"},
    {"number global", "minimap_apply = 5", push_quest, "nil"},
    {"callable table", "minimap_apply = setmetatable({}, {__call = function(_, t) test_called = t end})",
     push_quest, "nil"},
    {"successful call", "function minimap_apply(t) test_called = t end", push_quest, "x"},
    {"call returning values", "function minimap_apply(t) test_called = t return 1, 2, 3 end", push_quest, "x"},
    {"erroring call", "function minimap_apply(t) test_called = t error('pak broke') end", push_quest, "x"},
    {"ui command", "function minimap_ui(c) test_called = c end",
     [](lua_State* L) { pak_ui_command(L, "toggle"); }, "toggle"},
    {"erroring ui command", "function minimap_ui(c) test_called = c error({}) end",
     [](lua_State* L) { pak_ui_command(L, "up"); }, "up"},
    {"call without argument", "function minimap_ack_load(...) test_called = select('#', ...) end",
     [](lua_State* L) { call_global(L, "minimap_ack_load", nullptr); }, "0"},
    {"in-game test, present", "minimap_ingame = true", [](lua_State* L) { pak_in_game(L); }, "nil"},
    {"in-game test, absent", "", [](lua_State* L) { pak_in_game(L); }, "nil"},
    {"type test", "System = System", [](lua_State* L) { global_type(L, "System"); }, "nil"},
};
}  // namespace

// A marker string is pushed first, so after the access the top must be at the same slot with the
// marker still right below it.
TEST_F(EngineLuaTest, Bridge_TopIsBackAtItsSlotAfterEveryAccess) {
  for (const AccessCase& c : access_cases) {
    SCOPED_TRACE(c.name);
    // Without this, test_called of the previous case would be read as this case's result.
    engine_lua::clear_test_globals(engine_);
    // A chunk that returns nothing yields "nil", so this asserts that the pak setup ran without an
    // error.
    ASSERT_EQ(lua(c.pak), "nil");
    lua_pushstring(L, "below the mark");
    char* const stack = raw_stack(L);
    char* const top = raw_top(L);
    const ptrdiff_t slot = top_slot(L);

    c.access(L);

    EXPECT_EQ(top_slot(L), slot);
    // When the access moved the stack array, the old raw pointer no longer means anything, so only
    // the slot index is compared then.
    if (raw_stack(L) == stack) EXPECT_EQ(raw_top(L), top);
    EXPECT_EQ(top_string(), "below the mark");
    EXPECT_EQ(lua("return tostring(test_called)"), c.called_with);
    // Pops the marker: slot - 1 is the top as it was before the marker was pushed.
    restore_top(L, StackMark{slot - 1});
  }
}

// A pak whose functions make Lua grow its stack by thousands of slots and collect
// (which shrinks a mostly empty stack) reallocates the stack under the bridge. A top
// written back as the old raw pointer would then point into freed memory.
TEST_F(EngineLuaTest, Bridge_RestoresTopWhenTheStackMoved) {
  // The recursion through deep grows the stack by thousands of slots, unpack(big) puts 6000 values
  // on it at once, and each full collection can shrink the mostly empty stack again.
  ASSERT_EQ(lua(R"lua(
    test_calls = 0
    local function deep(n) if n == 0 then return 0 end return 1 + deep(n - 1) end
    local big = {}
    for i = 1, 6000 do big[i] = i end
    function minimap_apply(t) test_calls = test_calls + 1 deep(4000) collectgarbage("collect") end
    function minimap_apply_poi(t) test_calls = test_calls + 1 test_n = select("#", unpack(big)) collectgarbage("collect") end
    function minimap_ui(c) test_calls = test_calls + 1 collectgarbage("collect") deep(2500) end
  )lua"),
            "nil");

  constexpr int ITERATIONS = 300;
  int moves = 0;
  std::string sentinel;
  for (int i = 0; i < ITERATIONS; ++i) {
    // Iteration 0 takes this branch too, so a sentinel is on the stack before the first access;
    // after every seventh frame it is pushed anew because the frame empties the stack.
    if (i % 7 == 0) {
      // The engine's own frame empties the stack and leaves a few values of its own.
      ASSERT_EQ(engine_.frame(), 0) << "iteration " << i;
      sentinel = "kept across the access " + std::to_string(i);
      lua_pushstring(L, sentinel.c_str());
    }
    char* const stack = raw_stack(L);
    char* const top = raw_top(L);
    const ptrdiff_t slot = top_slot(L);
    // The three globals recur every third iteration, each of them about 100 times over the run.
    switch (i % 3) {
      case 0: call_pak_function(L, "minimap_apply", "q", i, "quest"); break;
      case 1: call_pak_function(L, "minimap_apply_poi", "p", i, "poi"); break;
      default: pak_ui_command(L, "down"); break;
    }
    if (raw_stack(L) != stack) {
      ++moves;
    } else {
      ASSERT_EQ(raw_top(L), top) << "iteration " << i;
    }
    ASSERT_EQ(top_slot(L), slot) << "iteration " << i;
    ASSERT_EQ(top_string(), sentinel) << "iteration " << i;
    // Every 25th iteration checks that plain Lua still runs on the state after the reallocations.
    if (i % 25 == 0) ASSERT_EQ(lua("return 6 * 7"), "42") << "iteration " << i;
  }

  EXPECT_GT(moves, 0) << "the stack never moved: the run did not exercise a reallocation";
  // Every one of the 300 accesses reached its pak function; none was skipped after the stack
  // moved.
  EXPECT_EQ(lua("return test_calls"), std::to_string(ITERATIONS));
  EXPECT_EQ(lua("return test_n"), "6000");
  EXPECT_EQ(lua("collectgarbage('collect') return #tostring(System.build)"), "5");
  EXPECT_EQ(engine_.frame(), 0);
  const auto lines = log_lines();
  // Of 300 calls, only PUSH_LOG_BUDGET give a "pushed " line: the budget holds over the whole run.
  EXPECT_EQ(count_lines_starting(lines, "pushed "), PUSH_LOG_BUDGET);
  // Every logged line comes from a call that returned status 0.
  for (const std::string& line : lines) EXPECT_NE(line.find("(pcall=0)"), std::string::npos) << line;
}

TEST_F(EngineLuaTest, Bridge_PakErrorIsLoggedWithItsStatusAndEverythingKeepsRunning) {
  ASSERT_EQ(lua("function minimap_apply(t) error('pak broke on ' .. t) end "
                "function minimap_apply_poi(t) test_poi = t end"),
            "nil");
  call_pak_function(L, "minimap_apply", "quest text", 3, "quest");
  call_pak_function(L, "minimap_apply_poi", "poi text", 5, "poi");

  // 2 is Lua 5.1's LUA_ERRRUN, the status of an error raised while running.
  const auto lines = log_lines();
  // The error of the first call must not stop the second from being made and logged.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "pushed 3 quest (pcall=2)");
  EXPECT_EQ(lines[1], "pushed 5 poi (pcall=0)");
  EXPECT_EQ(lua("return test_poi"), "poi text");
  EXPECT_EQ(engine_.frame(), 0);
  EXPECT_EQ(lua("return 1 + 1"), "2");
}

TEST_F(EngineLuaTest, Bridge_PushedLinesShareOneBudgetOfEightAcrossAllGlobals) {
  ASSERT_EQ(lua(R"lua(
    test_made = {}
    function minimap_apply(t) test_made[#test_made + 1] = t end
    function minimap_apply_poi(t) test_made[#test_made + 1] = t end
    function minimap_loadcfg(t) test_made[#test_made + 1] = t end
    minimap_ui = "not a function"
  )lua"),
            "nil");
  // Skipped calls come first: they must leave the whole budget to the calls made.
  call_pak_function(L, "minimap_absent", "a", 100, "quest");
  // minimap_ui holds a string, so this call is skipped just like the one to the absent global.
  call_pak_function(L, "minimap_ui", "b", 101, "poi");
  call_pak_function(L, "minimap_ingame", "c", 102, "cfg");

  const char* const globals[3] = {"minimap_apply", "minimap_apply_poi", "minimap_loadcfg"};
  const char* const tags[3] = {"quest", "poi", "cfg"};
  constexpr int CALLS = 12;
  // The counts run 0 to 11 while globals and tags cycle through quest, poi and cfg.
  for (int i = 0; i < CALLS; ++i) call_pak_function(L, globals[i % 3], "t", i, tags[i % 3]);

  std::vector<std::string> expected;
  // The expected lines are the first PUSH_LOG_BUDGET calls; i = 4, for one, gives "pushed 4 poi
  // (pcall=0)".
  for (int i = 0; i < PUSH_LOG_BUDGET; ++i) {
    expected.push_back("pushed " + std::to_string(i) + " " + tags[i % 3] + " (pcall=0)");
  }
  EXPECT_EQ(log_lines(), expected);
  // The counter ends at the budget, not at 12: calls beyond it are not counted.
  EXPECT_EQ(push_log_count, PUSH_LOG_BUDGET);
  EXPECT_EQ(lua("return #test_made"), std::to_string(CALLS)) << "calls beyond the budget are still made";
}

// A table with __call can be called from Lua, yet the bridge must skip it: neither access may run
// it or log anything.
TEST_F(EngineLuaTest, Bridge_NeverCallsACallableTable) {
  ASSERT_EQ(lua("local callable = setmetatable({}, {__call = function(_, c) test_called = c end}) "
                "minimap_ui = callable minimap_apply = callable"),
            "nil");
  pak_ui_command(L, "toggle");
  call_pak_function(L, "minimap_apply", "records", 1, "quest");
  EXPECT_EQ(lua("return tostring(test_called)"), "nil");
  EXPECT_TRUE(log_lines().empty());

  // The same command reaches a plain function.
  ASSERT_EQ(lua("function minimap_ui(c) test_called = c end"), "nil");
  pak_ui_command(L, "left");
  EXPECT_EQ(lua("return tostring(test_called)"), "left");
}

// Only nil means "not in game"; false, 0, an empty string, a table and a function all count as in
// game.
TEST_F(EngineLuaTest, Bridge_InGameIsAnyValueButNil) {
  struct Case {
    const char* value;
    bool in_game;
  };
  const Case cases[] = {{"nil", false}, {"false", true}, {"true", true}, {"0", true},
                        {"''", true},   {"{}", true},    {"print", true}};
  for (const Case& c : cases) {
    ASSERT_EQ(lua(std::string("minimap_ingame = ") + c.value), "nil");
    EXPECT_EQ(pak_in_game(L), c.in_game) << c.value;
  }
}
