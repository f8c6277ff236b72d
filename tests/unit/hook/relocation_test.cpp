// Hooked hand-assembled functions: the trampoline gives the original's answer, or the hook
// is refused and the target left as it was.
#include <gtest/gtest.h>

#include <string_view>

#include "code_buffer.h"
#include "hook/hook_api.h"

using namespace std::literals;

namespace {
// Layout of each case's buffer: code at 0, branch landings at 20h, helpers at 80h/90h, data at 100h.
constexpr size_t DATA = 0x100;
// Differs from every case's expected result, so a call that reached the detour cannot pass for the
// original.
constexpr int64_t DETOUR_RESULT = 0xDE7;
// The real address exists only once each case's buffer is allocated, so data_or swaps this marker
// for buffer.at(DATA) at run time.
constexpr int64_t DATA_ADDRESS = -1;  // as result or argument: the address of DATA

// pieces go in at their own offsets, data is the 32-bit value placed at DATA, arg is the call's
// argument, and expected is what both the original and the trampoline must return.
struct relocation_case {
  const char* name;
  code_piece pieces[2];
  uint32_t data;
  int64_t arg;
  int64_t expected;
};

// The Taken/NotTaken pairs use identical bytes and differ only in arg, so one copied branch is
// checked both ways.
const relocation_case cases[] = {
    {"LeaRipRelative", {{0, "\x48\x8D\x05\xF9\x00\x00\x00\xC3"sv}}, 0, 0, DATA_ADDRESS},
    {"MovFromRipRelative", {{0, "\x8B\x05\xFA\x00\x00\x00\xC3"sv}}, 0x1234567, 0, 0x1234567},
    {"CmpWithRipRelativeMemoryAndImmediate",
     {{0, "\x83\x3D\xF9\x00\x00\x00\x2A\x0F\x94\xC0\x0F\xB6\xC0\xC3"sv}}, 0x2A, 0, 1},
    {"CallRel32", {{0, "\xE8\x7B\x00\x00\x00\x83\xC0\x01\xC3"sv}, {0x80, "\xB8\x05\x00\x00\x00\xC3"sv}}, 0, 0, 6},
    {"JmpRel32", {{0, "\xE9\x8B\x00\x00\x00"sv}, {0x90, "\xB8\x07\x00\x00\x00\xC3"sv}}, 0, 0, 7},
    {"ShortConditionalJumpTaken",
     {{0, "\x48\x85\xC9\x74\x1B\xB8\x01\x00\x00\x00\xC3"sv}, {0x20, "\xB8\x02\x00\x00\x00\xC3"sv}}, 0, 0, 2},
    {"ShortConditionalJumpNotTaken",
     {{0, "\x48\x85\xC9\x74\x1B\xB8\x01\x00\x00\x00\xC3"sv}, {0x20, "\xB8\x02\x00\x00\x00\xC3"sv}}, 0, 1, 1},
    {"ShortJump", {{0, "\x31\xC0\x31\xD2\xEB\x1A"sv}, {0x20, "\xB8\x04\x00\x00\x00\xC3"sv}}, 0, 0, 4},
    {"JrcxzTaken", {{0, "\x31\xC0\xE3\x1C\xB8\x01\x00\x00\x00\xC3"sv}, {0x20, "\xB8\x02\x00\x00\x00\xC3"sv}}, 0, 0, 2},
    {"JrcxzNotTaken", {{0, "\x31\xC0\xE3\x1C\xB8\x01\x00\x00\x00\xC3"sv}, {0x20, "\xB8\x02\x00\x00\x00\xC3"sv}}, 0, 5, 1},
    {"LoopTaken", {{0, "\xE2\x1E\xB8\x01\x00\x00\x00\xC3"sv}, {0x20, "\xB8\x02\x00\x00\x00\xC3"sv}}, 0, 3, 2},
    {"LoopNotTaken", {{0, "\xE2\x1E\xB8\x01\x00\x00\x00\xC3"sv}, {0x20, "\xB8\x02\x00\x00\x00\xC3"sv}}, 0, 1, 1},
    // The engine's own prologues, and common compiler ones for the target nobody has seen.
    {"EnginePrologueRbxAt18", {{0, "\x48\x89\x5C\x24\x18\xB8\x0B\x00\x00\x00\x48\x8B\x5C\x24\x18\xC3"sv}}, 0, 0, 11},
    {"EnginePrologueRbxAt08", {{0, "\x48\x89\x5C\x24\x08\xB8\x0C\x00\x00\x00\x48\x8B\x5C\x24\x08\xC3"sv}}, 0, 0, 12},
    {"SubRsp", {{0, "\x48\x83\xEC\x28\xB8\x0D\x00\x00\x00\x48\x83\xC4\x28\xC3"sv}}, 0, 0, 13},
    {"RexPushRbx", {{0, "\x40\x53\x48\x83\xEC\x20\xB8\x0E\x00\x00\x00\x48\x83\xC4\x20\x5B\xC3"sv}}, 0, 0, 14},
    {"HomeRcx", {{0, "\x48\x89\x4C\x24\x08\x48\x8B\x44\x24\x08\xC3"sv}}, 0, 15, 15},
    {"FramePointer", {{0, "\x55\x48\x89\xE5\x48\x83\xEC\x10\xB8\x10\x00\x00\x00\x48\x89\xEC\x5D\xC3"sv}}, 0, 0, 16},
    // Code that ends before 5 bytes, then padding that the patch covers.
    {"LeaRetThenSingleNops", {{0, "\x8D\x41\x20\xC3\x90\x90\x90\x90"sv}}, 0, 5, 37},
    {"LeaRetThenMultiByteNop", {{0, "\x8D\x41\x20\xC3\x0F\x1F\x40\x00"sv}}, 0, 1, 33},
    {"LeaRetThenZeroBytes", {{0, "\x8D\x41\x20\xC3\x00\x00\x00"sv}}, 0, 2, 34},
    {"MovRetThenLongestNop", {{0, "\x48\x89\xC8\xC3\x66\x66\x2E\x0F\x1F\x84\x00\x00\x00\x00\x00"sv}}, 0, 7, 7},
    {"MovzxRetThenNop", {{0, "\x0F\xB7\x01\xC3\x0F\x1F\x00"sv}}, 0x12345, DATA_ADDRESS, 0x2345},
    {"ShortJumpAwayThenNop", {{0, "\xEB\x1E\x0F\x1F\x00"sv}, {0x20, "\xB8\x04\x00\x00\x00\xC3"sv}}, 0, 0, 4},
    {"ShortJumpOverInt3s", {{0, "\xEB\x03\xCC\xCC\xCC\xB8\x09\x00\x00\x00\xC3"sv}}, 0, 0, 9},
};

// Each code start must be rejected by MH_CreateHook with MH_ERROR_UNSUPPORTED_FUNCTION.
struct refused_case {
  const char* name;
  std::string_view code;
};

const refused_case refused[] = {
    {"RetThenCode", "\xC3\x48\x89\x5C\x24\x08"sv},
    {"RetBeforeFiveBytesThenCode", "\x31\xC0\xC3\x8B\xC1"sv},
    {"RetThenNopThenCodeInTheFifthByte", "\xC3\x0F\x1F\x00\x9C"sv},  // ntdll's __chkstk
    {"RetThenPauseWhichIsNoPadding", "\xC3\xF3\x90\x90\x90"sv},
    {"ShortJumpAtStartThenCode", "\xEB\x1E\x8B\xC1\x90"sv},
    {"ShortJumpIntoThePadding", "\xEB\x01\xCC\xCC\xCC"sv},
    {"RegisterJumpBeforeFiveBytesThenCode", "\x31\xC0\xFF\xE0\x8B\xC1"sv},
    {"LaterBranchIntoThePadding", "\xC3\x90\x90\x90\x90\xEB\xFC"sv},
    {"CopiedBranchIntoCopiedBytes", "\x31\xC0\x31\xD2\x74\xFC\xC3"sv},
    {"LaterShortBranchBackIntoPatch", "\x31\xC0\xFF\xC0\x83\xF8\x03\x75\xF9\xC3"sv},
    {"LaterNearBranchBackIntoPatch", "\x31\xC0\xFF\xC0\x83\xF8\x03\x0F\x85\xF5\xFF\xFF\xFF\xC3"sv},
    {"Xbegin", "\xC7\xF8\x00\x00\x00\x00\xC3"sv},
};

// The buffer and code are static, so every call returns the same address in one buffer, and every
// hook in this file goes to the same detour.
void* detour() {
  static code_buffer buffer(0x100);
  static char code[6];
  return buffer.put(0, returns(DETOUR_RESULT, code));
}
}  // namespace

TEST(Relocation, TrampolineGivesTheOriginalResultForEveryRewrittenForm) {
  ASSERT_EQ(MH_Initialize(), MH_OK);
  for (const relocation_case& c : cases) {
    code_buffer buffer;
    ASSERT_NE(buffer.base(), nullptr);
    // Every case passes both pieces, including cases that define only the first.
    buffer.put_all(c.pieces, 2);
    // Only 4 bytes are written at DATA, the size of the data field.
    memcpy(buffer.at(DATA), &c.data, sizeof c.data);
    const auto data_or = [&](int64_t value) {
      return value == DATA_ADDRESS ? reinterpret_cast<int64_t>(buffer.at(DATA)) : value;
    };
    const int64_t expected = data_or(c.expected), arg = data_or(c.arg);
    uint8_t* target = buffer.base();
    // The case is run unhooked first, so a failure here blames the hand-assembled bytes rather
    // than the hook.
    ASSERT_EQ(call(target, arg), expected) << c.name << ": the hand-assembled code itself is wrong";

    void* trampoline = nullptr;
    // Creating the hook alone must already give a trampoline that reproduces the original, checked
    // before any patch exists.
    ASSERT_EQ(MH_CreateHook(target, detour(), &trampoline), MH_OK) << c.name;
    EXPECT_EQ(call(trampoline, arg), expected) << c.name;
    ASSERT_EQ(MH_EnableHook(target), MH_OK) << c.name;
    EXPECT_EQ(call(target, arg), DETOUR_RESULT) << c.name;
    // The trampoline is checked again once the target is patched, since its copied code must not
    // depend on the bytes it replaced.
    EXPECT_EQ(call(trampoline, arg), expected) << c.name << " (after the patch)";
  }
}

TEST(Relocation, UnmovableStartIsRefusedAndLeftUnpatched) {
  ASSERT_EQ(MH_Initialize(), MH_OK);
  for (const refused_case& c : refused) {
    code_buffer buffer;
    ASSERT_NE(buffer.base(), nullptr);
    uint8_t* target = buffer.put(0, c.code);
    // 32 bytes is longer than every refused case, so the bytes after the code are covered by the
    // check as well.
    uint8_t before[32];
    memcpy(before, target, sizeof before);

    void* trampoline = nullptr;
    EXPECT_EQ(MH_CreateHook(target, detour(), &trampoline), MH_ERROR_UNSUPPORTED_FUNCTION) << c.name;
    EXPECT_EQ(trampoline, nullptr) << c.name;
    // A refused create leaves no entry behind, so there is nothing to enable.
    EXPECT_EQ(MH_EnableHook(target), MH_ERROR_NOT_CREATED) << c.name;
    EXPECT_EQ(memcmp(before, target, sizeof before), 0) << c.name;
  }
}

// DbgBreakPoint's shape: the int3 is code to copy, the nops after the ret are padding.
TEST(Relocation, BreakpointFunctionIsHookedAndItsTrampolineIsTheBreakpoint) {
  ASSERT_EQ(MH_Initialize(), MH_OK);
  code_buffer buffer;
  ASSERT_NE(buffer.base(), nullptr);
  uint8_t* target = buffer.put(0, "\xCC\xC3\x90\x90\x90\x90"sv);
  void* trampoline = nullptr;
  ASSERT_EQ(MH_CreateHook(target, detour(), &trampoline), MH_OK);
  ASSERT_EQ(MH_EnableHook(target), MH_OK);
  EXPECT_EQ(target[0], 0xE9);
  // The byte after the 5-byte jump is still the original padding.
  EXPECT_EQ(target[5], 0x90) << "only 5 bytes are written";
  // The trampoline is compared rather than called, because running it would stop at the int3. It
  // holds only the two code bytes, with no jump back.
  EXPECT_EQ(memcmp(trampoline, "\xCC\xC3", 2), 0);
  EXPECT_EQ(call(target), DETOUR_RESULT);
}
