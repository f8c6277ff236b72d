// The search of the process's memory for the action objects, and the summary it leads to.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "action_memory.h"

using namespace keys_test;

namespace {
// This suffix ends the summary line in the cases below where the search settled neither key, even
// when the map key came from the key file; it is absent when the close action was found.
const std::string NOT_FOUND = "  [action map not found - offsets may not match this game build]";

// The map action and the close action in an arena of the given kind.
void lay_out_map_and_close(Arena& arena) {
  arena.action("open_apse_map_keyboard", {"k"});
  arena.action("close", {"backspace"});
  // The protection is applied only after all objects are written, so read-only and no-access
  // arenas can still be filled.
  arena.seal();
}
}  // namespace

class ActionSearch : public KeysTest {};

// "move_forward" is passed over; the map action falls through "_no_key_" to "k" (0x4B); the log
// lists the map key before the close key, one line each.
TEST_F(ActionSearch, ReadsBothKeysAndLogsEachOnce) {
  Arena arena;
  arena.action("move_forward", {"w"});
  arena.action("open_apse_map_keyboard", {"_no_key_", "k"});
  arena.action("close", {"escape"});
  const action_search found = search_action_map(test_marker());
  EXPECT_TRUE(found.map_settled);
  EXPECT_TRUE(found.close_settled);
  EXPECT_EQ(found.map_key, 0x4B);
  EXPECT_EQ(found.close_key, 0x1B);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"map key = 0x4b", "close key = 0x1b"}));
}

// Only the exact, case-sensitive name "close" counts, so none of these settles the close key, it
// resolves to the default and nothing is logged.
TEST_F(ActionSearch, ANameThatOnlyBeginsWithCloseIsNotTheCloseAction) {
  Arena arena;
  arena.action("close_window", {"q"});
  arena.action("closed", {"c"});
  arena.action("Close", {"x"});
  const action_search found = search_action_map(test_marker());
  EXPECT_FALSE(found.close_settled);
  EXPECT_EQ(resolve_keybinds(found).close_key, DEFAULT_CLOSE_KEY);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(ActionSearch, AMapKeyFromTheKeyFileIsKeptAndTheMapActionOnlyEndsItsSearch) {
  map_key = 0x4B;  // "k" in the map key file
  map_key_from_config.store(1);
  Arena arena;
  arena.action("open_apse_map_keyboard", {"m"});
  arena.action("close", {"escape"});
  // As the key-binding thread searches: the map key is known already.
  const action_search found = search_action_map(test_marker(), map_key_from_config.load() != 0);
  EXPECT_TRUE(found.map_settled);
  publish_keybinds(resolve_keybinds(found));
  EXPECT_EQ(keybinds.map_key, 0x4B);
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"close key = 0x1b", "keybinds: map 0x4b (config), close 0x1b (action map)"}));
}

// The first map action has only unusable names and the first close action has its usable "x"
// ninth, so neither settles; the second pair settles both, and the map key stays 'J', not 'U'.
TEST_F(ActionSearch, ALaterActionOfTheSameNameSettlesWhatAnEarlierOneCouldNot) {
  Arena arena;
  arena.action("open_apse_map_keyboard", {"f5", "mouse1"});
  arena.action("close", {"f1", "f2", "f3", "f4", "f6", "f7", "f8", "f9", "x", "f10"});
  arena.action("open_apse_map_keyboard", {"j"});
  arena.action("close", {"space"});
  arena.action("open_apse_map_keyboard", {"u"});  // settled already: never read
  const action_search found = search_action_map(test_marker());
  EXPECT_TRUE(found.map_settled && found.close_settled);
  EXPECT_EQ(found.map_key, 0x4A);
  EXPECT_EQ(found.close_key, 0x20);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"map key = 0x4a", "close key = 0x20"}));
}

TEST_F(ActionSearch, ObjectsWhoseFieldsLieOnTheNextPageAreReadAndOnAnUnreadableOneIgnored) {
  Arena arena(8 * PAGE);
  // A marker in the last word of the first page; the second page is unreadable.
  Arena::put(arena.base() + PAGE - 8, test_marker());
  // The map action's fields on the next, readable page.
  arena.skip_to(arena.base() + 3 * PAGE - 0x20);
  arena.action("open_apse_map_keyboard", {"k"});
  arena.action("close", {"escape"});
  // The no-access protection comes last because the writes above would fault on such a page.
  arena.protect(1, 1, PAGE_NOACCESS);
  const action_search found = search_action_map(test_marker());
  EXPECT_TRUE(found.map_settled && found.close_settled);
  EXPECT_EQ(found.map_key, 0x4B);
}

TEST_F(ActionSearch, PlainReadableAndWritableRegionsAreSearched) {
  // Read-only, read-write and execute-read-write regions are all searched and give the map key
  // "k".
  for (DWORD protection : {DWORD{PAGE_READONLY}, DWORD{PAGE_READWRITE}, DWORD{PAGE_EXECUTE_READWRITE}}) {
    Arena arena(16 * PAGE, protection);
    lay_out_map_and_close(arena);
    const action_search found = search_action_map(test_marker());
    EXPECT_TRUE(found.map_settled && found.close_settled) << "protection " << protection;
    EXPECT_EQ(found.map_key, 0x4B) << "protection " << protection;
  }
}

TEST_F(ActionSearch, GuardedExecuteReadAndNoAccessRegionsArePassedOverAndAGuardIsKept) {
  for (DWORD protection : {DWORD{PAGE_READWRITE | PAGE_GUARD}, DWORD{PAGE_EXECUTE_READ}, DWORD{PAGE_NOACCESS}}) {
    Arena arena(16 * PAGE, protection);
    lay_out_map_and_close(arena);
    const action_search found = search_action_map(test_marker());
    EXPECT_FALSE(found.map_settled || found.close_settled) << "protection " << protection;
    // Touching a guard page clears PAGE_GUARD, so an unchanged protection shows the search did not
    // read these regions.
    MEMORY_BASIC_INFORMATION region;
    VirtualQuery(arena.base(), &region, sizeof region);
    EXPECT_EQ(region.Protect, protection) << "the search touched a page it passes over";
    EXPECT_EQ(resolve_keybinds(found).map_key, DEFAULT_MAP_KEY);
    EXPECT_EQ(resolve_keybinds(found).close_key, DEFAULT_CLOSE_KEY);
  }
}

TEST_F(ActionSearch, RegionsUpTo256MiBAreSearchedLargerOnesPassedOver) {
  {
    // A region of exactly 256 MiB is still searched; one page more and the region is passed over,
    // so both keys fall back to their defaults.
    Arena limit(256u << 20);
    lay_out_map_and_close(limit);
    EXPECT_TRUE(search_action_map(test_marker()).map_settled);
  }
  Arena larger((256u << 20) + PAGE);
  lay_out_map_and_close(larger);
  const action_search found = search_action_map(test_marker());
  EXPECT_FALSE(found.map_settled || found.close_settled);
  EXPECT_EQ(resolve_keybinds(found).map_key, DEFAULT_MAP_KEY);
}

TEST_F(ActionSearch, TheSearchEndsOnceBothKeysAreSettled) {
  Arena a, b;
  // Ordering by address puts both actions in the lower arena, so a search that stops once both
  // keys are settled never reaches the close action "x" in the higher one.
  Arena& low = a.base() < b.base() ? a : b;
  Arena& high = a.base() < b.base() ? b : a;
  lay_out_map_and_close(low);
  high.action("close", {"x"});  // met only by a search that went on
  const action_search found = search_action_map(test_marker());
  EXPECT_EQ(found.close_key, 0x08);
  // stopped_at must lie within the lower arena, and the close key stays backspace, not 'X'.
  EXPECT_LE(found.stopped_at, reinterpret_cast<uintptr_t>(low.base()) + low.size());
}

// Objects freed and remade while the search reads them: whatever goes between a probe and
// its read counts as unreadable, and the search never faults.
TEST_F(ActionSearch, MemoryFreedWhileTheSearchReadsItCountsAsUnreadable) {
  Arena stable;
  stable.action("open_apse_map_keyboard", {"k"});
  std::atomic<bool> stop{false};
  // Each pass fills and releases pages of candidates named "close" while the main thread searches;
  // their lists cover 0x40 bytes of the names arena past its text, which hold no bindings, so even
  // a candidate read whole gives no close key.
  std::thread churn([&] {
    while (!stop.load()) {
      Arena names;
      const char* name = names.text("close");
      for (int i = 0; i < 8; ++i) {
        Arena candidates(4 * PAGE);
        // A page full of candidates whose names and bindings are about to go.
        for (size_t at = 0; at + 0x60 <= 4 * PAGE; at += 0x60) {
          char* object = candidates.base() + at;
          Arena::put(object, test_marker());
          Arena::put(object + ACTION_NAME, name);
          Arena::set_list(object, names.base() + 0x800, names.base() + 0x840);
        }
        candidates.release();
      }
    }
  });
  int close_settled = 0;
  // Over 200 rounds the stable map action must be found each time, and any fault during the search
  // ends the test.
  for (int round = 0; round < 200; ++round) {
    const action_search found = search_action_map(test_marker());
    ASSERT_TRUE(found.map_settled);
    ASSERT_EQ(found.map_key, 0x4B);
    close_settled += found.close_settled;
  }
  stop.store(true);
  churn.join();
  EXPECT_EQ(close_settled, 0);
}

class KeybindSummary : public KeysTest {};

TEST_F(KeybindSummary, NothingFoundKeepsTheDefaultsCarriesTheSuffixAndStillSetsReady) {
  // An empty action_search settles nothing, so both keys stay at their defaults, yet
  // keybinds_ready is still set to 1.
  publish_keybinds(resolve_keybinds(action_search{}));
  EXPECT_EQ(log_lines(), std::vector<std::string>{"keybinds: map 0x4d (default), close 0x1b (default)" + NOT_FOUND});
  EXPECT_EQ(keybinds_ready.load(), 1);
}

TEST_F(KeybindSummary, OnlyTheCloseActionFoundHasNoSuffix) {
  action_search found;
  // With only the close key settled there is no suffix, and the map key stays at its default.
  found.close_key = 0x08;
  found.close_settled = true;
  publish_keybinds(resolve_keybinds(found));
  EXPECT_EQ(log_lines(), std::vector<std::string>{"keybinds: map 0x4d (default), close 0x08 (action map)"});
}

TEST_F(KeybindSummary, AKeyFileMapKeyWithNothingFoundSaysConfigAndCarriesTheSuffix) {
  // The map key taken from the key file is labelled config, and the suffix remains because the
  // search found neither action.
  map_key = 0x4B;
  map_key_from_config.store(1);
  publish_keybinds(resolve_keybinds(action_search{}));
  EXPECT_EQ(log_lines(), std::vector<std::string>{"keybinds: map 0x4b (config), close 0x1b (default)" + NOT_FOUND});
  EXPECT_EQ(keybinds_ready.load(), 1);
}
