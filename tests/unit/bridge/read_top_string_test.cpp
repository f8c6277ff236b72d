// Copying the string on top of the stack: bounds, NUL bytes, and engine memory that
// cannot be read.
#include <windows.h>

#include <cstring>
#include <string>

#include "bridge_fixture.h"
#include "engine_pages.h"

namespace {
constexpr char GUARD = 0x5A;
constexpr size_t GUARD_BYTES = 16;
}  // namespace

TEST_F(EngineLuaTest, ReadTopString_CopiesAtMostCapacityMinusOneAndStopsAtANul) {
  struct Case {
    const char* name;
    const char* value;  // Lua expression of the string on top
    size_t capacity;
    std::string expected;
  };
  const std::string tens = [] {
    std::string s;
    for (int i = 0; i < 500; ++i) s += "abcdefghij";
    return s;
  }();
  const Case cases[] = {
      {"5000 bytes", "string.rep('abcdefghij', 500)", 4096, tens.substr(0, 4095)},
      {"NUL inside", "'ab\\0cd'", 4096, "ab"},
      {"NUL first", "'\\0cd'", 4096, ""},
      {"empty", "''", 4096, ""},
      {"exactly fits", "'abc'", 4, "abc"},
      {"one byte too long", "'abcd'", 4, "abc"},
      {"capacity one", "'abcdef'", 1, ""},
      {"bytes above 0x7f", "'\\128\\255x'", 16, "\x80\xFFx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(lua(std::string("test_text = ") + c.value), "nil");
    const StackMark mark = hold_top(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "test_text");
    ASSERT_EQ(lua_type(L, -1), LUA_TSTRING);

    char buffer[4096 + GUARD_BYTES];
    memset(buffer, GUARD, sizeof buffer);
    read_top_string(L, buffer, c.capacity);
    restore_top(L, mark);

    EXPECT_EQ(std::string(buffer), c.expected);
    for (size_t i = c.capacity; i < c.capacity + GUARD_BYTES; ++i) {
      ASSERT_EQ(buffer[i], GUARD) << "written past the capacity at " << i;
    }
  }
}

// Engine memory laid out by hand: a no-access page, a readable page, a no-access page.
// Only the top field of the state is read, so a plain block stands in for lua_State.
class ReadTopStringMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(pages_.base(), nullptr);
    ASSERT_TRUE(pages_.protect(0, 1, PAGE_NOACCESS));
    ASSERT_TRUE(pages_.protect(2, 1, PAGE_NOACCESS));
    base_ = pages_.base();
    readable_ = pages_.page(1);
  }

  // A string object at `object` with the given length and characters (as far as
  // they lie in readable memory), pointed to by the slot below a fake state's top.
  std::string read(char* object, size_t length, const char* chars) {
    if (object >= readable_ && object + TSTRING_LENGTH + sizeof length <= readable_ + page_) {
      memcpy(object + TSTRING_LENGTH, &length, sizeof length);
    }
    for (size_t i = 0; chars && chars[i]; ++i) {
      char* at = object + TSTRING_CHARS + i;
      if (at >= readable_ && at < readable_ + page_) *at = chars[i];
    }
    char* slot = readable_ + SLOT_OFFSET;
    memcpy(slot, &object, sizeof object);
    return read_with_top(slot + TVALUE_SIZE);
  }

  std::string read_with_top(char* top) {
    alignas(16) char state[128] = {};
    memcpy(state + LUA_STATE_TOP, &top, sizeof top);
    char buffer[64];
    memset(buffer, 'x', sizeof buffer);
    read_top_string(reinterpret_cast<lua_State*>(state), buffer, sizeof buffer);
    return std::string(buffer, strnlen(buffer, sizeof buffer));
  }

  static constexpr size_t SLOT_OFFSET = 1024;  // clear of every hand-made object
  static constexpr size_t page_ = engine_pages::PAGE;
  engine_pages::Pages pages_{3 * page_};
  char* base_ = nullptr;
  char* readable_ = nullptr;
};

TEST_F(ReadTopStringMemory, ReadTopString_UnreadableOrEmptyObjectsGiveAnEmptyResult) {
  EXPECT_EQ(read(readable_ + 256, 5, "sound"), "sound") << "the hand-made object itself must read";

  EXPECT_EQ(read_with_top(base_ + TVALUE_SIZE), "") << "slot below top unreadable";
  EXPECT_EQ(read_with_top(readable_ + page_ - 4 + TVALUE_SIZE), "") << "slot runs into no-access";
  EXPECT_EQ(read(nullptr, 0, nullptr), "") << "null object";
  EXPECT_EQ(read(base_ + 64, 5, "never"), "") << "object in no-access memory";
  EXPECT_EQ(read(readable_ + 512, 0, "xyz"), "") << "length field reads 0";
  // Length field straddles the no-access page before; the characters are readable.
  EXPECT_EQ(read(readable_ - 20, 3, "abc"), "") << "length unreadable";
  // Header readable, characters on the no-access page after it.
  EXPECT_EQ(read(readable_ + page_ - TSTRING_CHARS, 3, "abc"), "") << "first character unreadable";
}

TEST_F(ReadTopStringMemory, ReadTopString_CopyStopsAtTheFirstUnreadableByte) {
  // Ten characters before the no-access page, while the length claims forty.
  char* object = readable_ + page_ - TSTRING_CHARS - 10;
  EXPECT_EQ(read(object, 40, "0123456789ABCDEF"), "0123456789");
}
