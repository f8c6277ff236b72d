// One action's key: the key-name table and the first usable of its first eight bindings.
#include <gtest/gtest.h>

#include "action_memory.h"

using namespace keys_test;

// Letters are looked up by their upper-case character code, so "a" and "A" both give 0x41 and "z"
// gives 0x5A; a digit keeps its own code ("5" gives 0x35); the named keys give fixed codes, and
// "enter" and "return" both give 0x0D.
TEST(KeyNames, LettersAreUpperCasedOtherCharactersKeptAndNamedKeysLookedUp) {
  EXPECT_EQ(key_for_name("a"), 0x41);
  EXPECT_EQ(key_for_name("A"), 0x41);
  EXPECT_EQ(key_for_name("z"), 0x5A);
  EXPECT_EQ(key_for_name("M"), 0x4D);
  EXPECT_EQ(key_for_name("5"), 0x35);
  EXPECT_EQ(key_for_name("escape"), 0x1B);
  EXPECT_EQ(key_for_name("backspace"), 0x08);
  EXPECT_EQ(key_for_name("tab"), 0x09);
  EXPECT_EQ(key_for_name("space"), 0x20);
  EXPECT_EQ(key_for_name("enter"), 0x0D);
  EXPECT_EQ(key_for_name("return"), 0x0D);
}

TEST(KeyNames, MarkersFunctionKeysModifiersMouseButtonsAndOtherCasesGiveNoKey) {
  // Each of these gives 0: both marker names, the empty name, function keys in either case, a
  // modifier, a mouse button, a named key with a capital or a trailing space, and a two-letter
  // name. The streamed name shows which case failed.
  for (const char* name : {"_no_key_", "_keybinds_ref_", "", "f5", "F5", "lshift", "mouse1", "Escape", "escape ", "mm"}) {
    EXPECT_EQ(key_for_name(name), 0) << "'" << name << "'";
  }
}

// The base fixture resets the globals and points the log into a temporary folder before each test;
// arena_ holds every object a test builds until teardown.
class ActionBinding : public KeysTest {
 protected:
  Arena arena_;
  // The keys a binding is read into, at their defaults.
  uint16_t map_key = DEFAULT_MAP_KEY;
  uint16_t close_key = DEFAULT_CLOSE_KEY;
};

// "_no_key_" gives no key, so the second binding is read: "m" is upper-cased to 0x4D and logged in
// lower-case hex under the label passed as the third argument.
TEST_F(ActionBinding, NoKeyFirstThenMGivesMFromTheSecondAndLogsIt) {
  char* action = arena_.action("open_apse_map_keyboard", {"_no_key_", "m"});
  EXPECT_TRUE(read_action_binding(action, &map_key, "map"));
  EXPECT_EQ(map_key, 0x4D);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"map key = 0x4d"});
}

// Both names give a key; the one earlier in the list, backspace (0x08), is taken and is the only
// one logged.
TEST_F(ActionBinding, AFirstUsableBindingWinsOverLaterOnes) {
  char* action = arena_.action("close", {"backspace", "escape"});
  EXPECT_TRUE(read_action_binding(action, &close_key, "close"));
  EXPECT_EQ(close_key, 0x08);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"close key = 0x08"});
}

// When no binding gives a key, the call returns false, the target keeps its default and the log
// stays empty.
TEST_F(ActionBinding, OnlyUnusableNamesGiveNoKeyAndNoLine) {
  char* action = arena_.action("open_apse_map_keyboard", {"f5", "lshift", "mouse1", "_keybinds_ref_", ""});
  EXPECT_FALSE(read_action_binding(action, &map_key, "map"));
  EXPECT_EQ(map_key, DEFAULT_MAP_KEY);
  EXPECT_TRUE(log_lines().empty());
}

// In the first list the usable "x" is ninth, past the eight that are examined, so nothing is
// found; in the second it is eighth and is read as 'X'.
TEST_F(ActionBinding, OnlyTheFirstEightBindingsCount) {
  char* ninth = arena_.action("close", {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "x", "f10"});
  EXPECT_FALSE(read_action_binding(ninth, &close_key, "close"));
  EXPECT_EQ(close_key, DEFAULT_CLOSE_KEY);
  char* eighth = arena_.action("close", {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "x", "y", "f10"});
  EXPECT_TRUE(read_action_binding(eighth, &close_key, "close"));
  EXPECT_EQ(close_key, 'X');
}

TEST_F(ActionBinding, AnEmptyOrReversedListGivesNoKey) {
  char* empty = arena_.action("close", {});
  EXPECT_FALSE(read_action_binding(empty, &close_key, "close"));
  char* reversed = arena_.action("close", {"x", "y"});
  char* begin;
  memcpy(&begin, reversed + ACTION_BINDINGS_BEGIN, sizeof begin);
  // Swapping the pointers puts the end 8 bytes before the begin, and such a list gives no key.
  Arena::set_list(reversed, begin + 8, begin);
  EXPECT_FALSE(read_action_binding(reversed, &close_key, "close"));
  char* implausible = arena_.action("close", {"x"});
  // A list at a low fixed address gives no key either; close_key keeps its default through all
  // three calls.
  Arena::set_list(implausible, reinterpret_cast<void*>(0x1000), reinterpret_cast<void*>(0x1008));
  EXPECT_FALSE(read_action_binding(implausible, &close_key, "close"));
  EXPECT_EQ(close_key, DEFAULT_CLOSE_KEY);
}

TEST_F(ActionBinding, BindingsThatCannotBeReadAreSkipped) {
  Arena gone;
  char* freed_binding = gone.binding("a");
  Arena locked;
  char* locked_binding = locked.binding("b");
  char* name_gone = arena_.take(0x20);
  Arena::put(name_gone + BINDING_KEY_NAME, gone.text("c"));
  // Releasing gone frees both the object naming "a" and the text "c" that name_gone points at; the
  // protection makes the object naming "b" unreadable.
  gone.release();
  locked.protect_all(PAGE_NOACCESS);

  char* action = arena_.action("close", {});
  auto** list = reinterpret_cast<char**>(arena_.take(6 * 8, 8));
  // The first five entries all fail: null, a low address, a freed object, a no-access object, and
  // an object whose name text is freed. Only the sixth, "g", gives a key, 'G'.
  list[0] = nullptr;
  list[1] = reinterpret_cast<char*>(0x10000);  // below the plausible range
  list[2] = freed_binding;
  list[3] = locked_binding;
  list[4] = name_gone;
  list[5] = arena_.binding("g");
  Arena::set_list(action, list, list + 6);
  EXPECT_TRUE(read_action_binding(action, &close_key, "close"));
  EXPECT_EQ(close_key, 'G');
}

TEST_F(ActionBinding, AListWhoseElementsLieOnAFreedPageGivesNoKey) {
  Arena list_memory;
  auto** list = reinterpret_cast<char**>(list_memory.take(8, 8));
  list[0] = arena_.binding("m");
  char* action = arena_.action("open_apse_map_keyboard", {});
  Arena::set_list(action, list, list + 1);
  // The list itself is freed after it is set, so its elements cannot be read and the call returns
  // false.
  list_memory.release();
  EXPECT_FALSE(read_action_binding(action, &map_key, "map"));
  EXPECT_EQ(map_key, DEFAULT_MAP_KEY);
}
