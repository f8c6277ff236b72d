// The engine-memory reader: memory that cannot be read counts as absent and never faults.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "core/engine_memory.h"
#include "engine_pages.h"

namespace {
using engine_pages::PAGE;

// Two pages: the first readable and filled, the second with the given protection.
struct PagePair : engine_pages::Pages {
  // Every byte of both pages is filled before the second is protected, so the bytes just before
  // the boundary are 'a' with no NUL among them, and any text copy that starts there runs on into
  // the second page.
  explicit PagePair(DWORD second_protection) : Pages(2 * PAGE) {
    memset(base(), 'a', 2 * PAGE);
    protect(1, 1, second_protection);
  }
  char* first() const { return page(0); }
  char* second() const { return page(1); }
};

// Reads the current protection flags of the page that holds address, so the test can check
// afterwards whether any probe cleared PAGE_GUARD.
DWORD protection_of(const void* address) {
  MEMORY_BASIC_INFORMATION mbi;
  VirtualQuery(address, &mbi, sizeof mbi);
  return mbi.Protect;
}
}  // namespace

TEST(EngineMemory, UnreadableMemoryIsReportedAndNeverTouched) {
  PagePair noaccess(PAGE_NOACCESS);
  PagePair guarded(PAGE_READWRITE | PAGE_GUARD);
  char* released = engine_pages::Pages().make_unreadable(engine_pages::Unreadable::released);
  // Reserved without MEM_COMMIT, so the range belongs to the process but has no pages behind it,
  // and any read of it faults.
  char* reserved = static_cast<char*>(VirtualAlloc(nullptr, PAGE, MEM_RESERVE, PAGE_READWRITE));

  struct Case {
    const char* name;
    const void* address;
    size_t size;
  };
  // The two straddling rows start in readable memory: second() - 4 with size 8 covers 4 readable
  // and 4 protected bytes, and second() - 1 with size 2 covers one of each. The last row starts
  // 0x10 below the top of the address space with size 0x20, so adding the size to the start wraps
  // past zero.
  const Case cases[] = {
      {"no-access page", noaccess.second(), 8},
      {"guard page", guarded.second(), 8},
      {"readable page running into a no-access one", noaccess.second() - 4, 8},
      {"readable page running into a guard page", guarded.second() - 1, 2},
      {"released memory", released, 8},
      {"reserved, never committed", reserved, 8},
      {"null", nullptr, 1},
      {"low address", reinterpret_cast<void*>(0x1000), 8},
      {"kernel address", reinterpret_cast<void*>(0xFFFF800000001000ull), 8},
      {"non-canonical address", reinterpret_cast<void*>(0x0000800000000000ull), 8},
      {"range wrapping the address space", reinterpret_cast<void*>(0xFFFFFFFFFFFFFFF0ull), 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(readable(c.address, c.size));
    region_cache cache;
    // 64 bytes is more than the largest size in the table (0x20), so a reader that wrongly copied
    // could not overrun out.
    char out[64] = {};
    EXPECT_FALSE(read_engine(cache, c.address, out, c.size));
    // The text starts as "x", so a buffer that guarded_copy never wrote is told apart from one it
    // emptied.
    char text[16] = "x";
    guarded_copy(static_cast<const char*>(c.address), text, sizeof text);
    // The two straddling rows start on readable 'a' bytes, so guarded_copy copies those up to the
    // boundary and the text is not empty; every other row must give "".
    if (c.address != noaccess.second() - 4 && c.address != guarded.second() - 1) EXPECT_STREQ(text, "");
  }
  // A read that touches a guard page makes the system raise the guard exception once and clear
  // PAGE_GUARD, so the flag still being set shows that no probe or copy read that page.
  EXPECT_TRUE(protection_of(guarded.second()) & PAGE_GUARD) << "a probe must never consume the guard";
  VirtualFree(reserved, 0, MEM_RELEASE);
}

TEST(EngineMemory, ReadableMemoryAnswersAsItIs) {
  PagePair pages(PAGE_READONLY);
  // The range covers the read-write first page and the read-only second one, so the probe must
  // walk across two regions with different protection.
  EXPECT_TRUE(readable(pages.first(), 2 * PAGE)) << "two regions, both readable";
  EXPECT_TRUE(readable(pages.second() - 4, 8));
  EXPECT_TRUE(readable(nullptr, 0)) << "nothing to read is readable, as IsBadReadPtr says";
  const int value = 0x5EED;
  region_cache cache;
  int out = 0;
  EXPECT_TRUE(read_engine_value(cache, &value, &out));
  EXPECT_EQ(out, 0x5EED);
}

// The copy itself must survive memory that went away after the probe, whatever the probe said.
TEST(EngineMemory, CopyFromMemoryReleasedSinceTheProbeFailsWithoutAFault) {
  engine_pages::Pages page;
  char* memory = page.base();
  memset(memory, 'z', PAGE);
  // The probe passes before the release, so the failures below show that copy_engine_bytes catches
  // the fault itself instead of relying on an earlier probe.
  ASSERT_TRUE(readable(memory, 64));
  page.release();
  char out[64];
  EXPECT_FALSE(copy_engine_bytes(out, memory, sizeof out));
  EXPECT_FALSE(copy_engine_bytes(out, memory + 5, 3)) << "the byte-wise tail faults as well";
  // Twelve bytes are "still works" and its NUL, so the string check also proves the terminator was
  // copied after the faulting calls.
  EXPECT_TRUE(copy_engine_bytes(out, "still works", 12));
  EXPECT_STREQ(out, "still works");
}

TEST(EngineMemory, CopyRunningIntoANoAccessPageFailsPartWay) {
  PagePair pages(PAGE_NOACCESS);
  char out[32];
  // A 32-byte copy starting 16 bytes before the boundary reads 16 readable bytes and then faults;
  // copying exactly those 16 bytes succeeds.
  EXPECT_FALSE(copy_engine_bytes(out, pages.second() - 16, sizeof out));
  EXPECT_TRUE(copy_engine_bytes(out, pages.second() - 16, 16));
}

// A cached region answers later probes without asking the system; when the engine has
// re-protected it since, the copy still catches the fault and the read counts as failed.
TEST(EngineMemory, CachedRegionChangedSinceIsCaughtByTheCopy) {
  PagePair pages(PAGE_READWRITE);
  region_cache cache;
  ASSERT_TRUE(readable(cache, pages.first(), 16));
  // The pages are re-protected after the probe filled the cache, so the cached region no longer
  // matches the system's view.
  ASSERT_TRUE(pages.protect_all(PAGE_NOACCESS));
  char out[16];
  EXPECT_FALSE(read_engine(cache, pages.first() + 8, out, 8));
  EXPECT_FALSE(read_engine(cache, pages.first() + 8, out, 8)) << "the stale region is forgotten";
  ASSERT_TRUE(pages.protect_all(PAGE_READWRITE));
  // Once the protection is restored the read succeeds, so the earlier failures did not leave the
  // range marked as unreadable.
  EXPECT_TRUE(read_engine(cache, pages.first() + 8, out, 8));
}

TEST(EngineMemory, ReadablePrefixStopsAtTheFirstUnreadablePage) {
  PagePair pages(PAGE_NOACCESS);
  region_cache cache;
  // Only the 10 bytes before the boundary are readable, so the prefix is 10 of the 100 asked for;
  // a start on the no-access page gives 0.
  EXPECT_EQ(readable_prefix(cache, pages.second() - 10, 100), 10u);
  EXPECT_EQ(readable_prefix(cache, pages.first(), 100), 100u);
  EXPECT_EQ(readable_prefix(cache, pages.second(), 100), 0u);
}

// The capacity counts the NUL, so "xyz" with capacity 2 gives "x" and 100 characters with capacity
// 48 give 47. The rows stop the copy at a tab, 0x7F, a byte from 0x80 and a leading control byte,
// so only bytes from the space up to 0x7E pass.
TEST(GuardedCopy, CopiesPrintableTextUpToCapacity) {
  const std::string hundred(100, 'q');
  struct Case {
    const char* name;
    const char* source;
    size_t capacity;
    const char* expected;
  };
  const Case cases[] = {
      {"tab after two letters", "ab\tcd", 48, "ab"},
      {"100 characters, capacity 48", hundred.c_str(), 48, nullptr},
      {"whole short text", "Old Mill", 48, "Old Mill"},
      {"capacity 2", "xyz", 2, "x"},
      {"byte above 0x7E", "ok\x7F" "no", 48, "ok"},
      {"byte from 0x80", "caf\xC3\xA9", 48, "caf"},
      {"control byte first", "\x01" "abc", 48, ""},
      {"null source", nullptr, 48, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[64];
    // Filling out with '#' lets the check at out[c.capacity] see whether anything was written past
    // the capacity.
    memset(out, '#', sizeof out);
    guarded_copy(c.source, out, c.capacity);
    if (c.expected) {
      EXPECT_STREQ(out, c.expected);
    } else {
      EXPECT_EQ(std::string(out), hundred.substr(0, 47));
    }
    EXPECT_EQ(out[c.capacity], '#') << "nothing past the capacity";
  }
}

// A text without its end before a no-access page is cut where the page begins.
TEST(GuardedCopy, TextRunningIntoUnreadableMemoryEndsThere) {
  for (DWORD protection : {DWORD{PAGE_NOACCESS}, DWORD{PAGE_READWRITE | PAGE_GUARD}}) {
    PagePair pages(protection);
    // The five letters end flush against the protected page with no NUL before it, so the copy has
    // to stop at the page and still write a terminator.
    char* text = pages.second() - 5;
    memcpy(text, "Wells", 5);
    char out[48];
    guarded_copy(text, out, sizeof out);
    EXPECT_STREQ(out, "Wells");
    guarded_copy(pages.second(), out, sizeof out);
    EXPECT_STREQ(out, "");
  }
}
