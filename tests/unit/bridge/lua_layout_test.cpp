// The Lua build behind the engine's entry points has the layout the bridge reads raw.
#include <cstring>

#include "bridge_fixture.h"

using engine_lua::raw_stack;
using engine_lua::raw_top;

namespace {
const char* object_in_slot(const char* slot) {
  const char* object;
  memcpy(&object, slot, sizeof object);
  return object;
}
}  // namespace

TEST_F(EngineLuaTest, LuaLayout_MatchesWhatTheBridgeReadsRaw) {
  char* const stack = raw_stack(L);
  char* const top = raw_top(L);
  ASSERT_NE(stack, nullptr);
  ASSERT_GE(top, stack);
  ASSERT_EQ(static_cast<size_t>(top - stack) % TVALUE_SIZE, 0u);
  const StackMark mark = hold_top(L);

  lua_pushstring(L, "layout probe");
  ASSERT_EQ(raw_top(L), top + TVALUE_SIZE) << "one value is one 16-byte slot, and top is at 16";
  ASSERT_EQ(lua_type(L, -1), LUA_TSTRING);
  const char* object = object_in_slot(top);
  ASSERT_NE(object, nullptr);
  size_t length;
  memcpy(&length, object + TSTRING_LENGTH, sizeof length);
  EXPECT_EQ(length, 12u);
  EXPECT_EQ(std::string(object + TSTRING_CHARS, 13), std::string("layout probe", 13));

  // The field at 64 is the start of the same, reallocatable array: when Lua grows
  // the stack, the probe is found at the same slot from the new start.
  EXPECT_EQ(lua("local function deep(n) if n == 0 then return 0 end return 1 + deep(n - 1) end "
                "return deep(5000)"),
            "5000");
  ASSERT_NE(raw_stack(L), stack) << "the deep recursion did not reallocate the stack";
  EXPECT_EQ(object_in_slot(raw_stack(L) + mark.slot * TVALUE_SIZE), object);
  EXPECT_EQ(top_string(), "layout probe");
  restore_top(L, mark);
}
