// The trampoline builder alone, at made-up addresses: the exact bytes it emits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "hook/relocate.h"

using namespace std::literals;

namespace {
// These are made-up addresses: nothing runs at them, and build_trampoline only computes bytes as
// if the code sat at AT and the trampoline at OUT. OUT is 0x12340 past AT, well within rel32
// reach.
constexpr uintptr_t AT = 0x140001000;
constexpr uintptr_t OUT = AT + 0x12340;

struct built {
  bool ok;
  uint8_t bytes[TRAMPOLINE_CAPACITY];
  code_map map;
};

// Code is padded with 0xCC to 64 bytes, and all 64 are handed over, so the decoder reads int3
// filler wherever the code ends. result{} zeroes the bytes and the map first.
built build(std::string_view code, uintptr_t out_address = OUT) {
  uint8_t padded[64];
  memset(padded, 0xCC, sizeof padded);
  memcpy(padded, code.data(), code.size());
  built result{};
  result.ok = build_trampoline(padded, sizeof padded, AT, result.bytes, out_address, &result.map);
  return result;
}

// memcpy is used because the field sits at any byte offset and may not be aligned.
int32_t rel32_at(const uint8_t* p) {
  int32_t value;
  memcpy(&value, p, sizeof value);
  return value;
}

uint64_t u64_at(const uint8_t* p) {
  uint64_t value;
  memcpy(&value, p, sizeof value);
  return value;
}

// A jump back is the 6-byte absolute form followed by its 8-byte destination.
void expect_jump_back(const uint8_t* p, uintptr_t to) {
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(p), 6), "\xFF\x25\x00\x00\x00\x00"sv);
  EXPECT_EQ(u64_at(p + 6), to);
}
}  // namespace

TEST(Trampoline, WidensShortConditionalJumpAndMapsTheShiftedInstructions) {
  const built t = build("\x31\xC0\x74\x10\x90"sv);  // xor eax,eax; jz +10h; nop
  ASSERT_TRUE(t.ok);
  // The 2-byte jz at offset 2 becomes the 6-byte 0F 84 form at bytes 2 to 7. Its rel32, counted
  // from OUT+8, must land where the short one did: its end AT+4 plus 0x10.
  EXPECT_EQ(t.bytes[2], 0x0F);
  EXPECT_EQ(t.bytes[3], 0x84);
  EXPECT_EQ(OUT + 8 + rel32_at(t.bytes + 4), AT + 4 + 0x10);
  EXPECT_EQ(t.bytes[8], 0x90);
  expect_jump_back(t.bytes + 9, AT + 5);
  // The map holds three instructions. The nop moves from source offset 4 to trampoline offset 8,
  // and offset 3, inside the jz, maps to -1.
  ASSERT_EQ(t.map.count, 3);
  EXPECT_EQ(t.map.copied_length, 5);
  EXPECT_EQ(t.map.trampoline_offset_of(2), 2);
  EXPECT_EQ(t.map.trampoline_offset_of(4), 8);
  EXPECT_EQ(t.map.trampoline_offset_of(3), -1);
}

TEST(Trampoline, WidensShortJump) {
  const built t = build("\x31\xC0\x31\xD2\xEB\x10"sv);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.bytes[4], 0xE9);
  // The 2-byte short jump at 4 becomes a 5-byte E9 ending at trampoline offset 9, aimed at
  // AT+6+0x10.
  EXPECT_EQ(OUT + 9 + rel32_at(t.bytes + 5), AT + 6 + 0x10);
  expect_jump_back(t.bytes + 9, AT + 6);
}

// head is the bytes kept as they were: the opcode, plus the 0x67 prefix in the second case.
TEST(Trampoline, RcxBranchesHopOntoANearJumpKeepingTheirPrefix) {
  const struct {
    std::string_view code;
    size_t head;
  } cases[] = {{"\xE3\x10\xB8\x01\x00\x00\x00"sv, 1}, {"\x67\xE3\x10\xB8\x01\x00\x00\x00"sv, 2}};
  for (const auto& c : cases) {
    const built t = build(c.code);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(t.bytes), c.head), c.code.substr(0, c.head));
    const uint8_t* hop = t.bytes + c.head;
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(hop), 4), "\x02\xEB\x05\xE9"sv);
    // The near jump's rel32 sits at head+4 and ends at head+8. For head 1 it must reach AT+2+0x10,
    // where the 2-byte branch went.
    EXPECT_EQ(OUT + c.head + 8 + rel32_at(hop + 4), AT + c.head + 1 + 0x10);
    // The instruction after the branch, at source offset head+1, lands after the hop at head+8.
    EXPECT_EQ(t.map.trampoline_offset_of(c.head + 1), static_cast<int>(c.head + 8));
  }
}

TEST(Trampoline, RipRelativeDisplacementFollowsTheMove) {
  const built t = build("\x48\x8D\x05\x10\x00\x00\x00"sv);  // lea rax, [rip+10h]
  ASSERT_TRUE(t.ok);
  // The 7-byte lea keeps its form, with a displacement rewritten so that OUT+7 plus the new value
  // still equals AT+7+0x10.
  EXPECT_EQ(OUT + 7 + rel32_at(t.bytes + 3), AT + 7 + 0x10);
  expect_jump_back(t.bytes + 7, AT + 7);
}

TEST(Trampoline, DisplacementsThatNoLongerFitAreRefused) {
  // 0x90000000 exceeds 2^31, so no rewritten rel32 can span from FAR_OUT back to AT.
  constexpr uintptr_t FAR_OUT = AT + 0x90000000;  // rel32 reaches only 2 GB
  const std::string_view cases[] = {
      "\x48\x8D\x05\x10\x00\x00\x00"sv,  // lea rax, [rip+10h]
      "\xE8\x10\x00\x00\x00"sv,          // call +10h
      "\x31\xC0\x74\x10\x90"sv,          // jz, widened
      "\xE3\x10\xB8\x01\x00\x00\x00"sv,  // jrcxz, hopping
  };
  for (std::string_view code : cases) EXPECT_FALSE(build(code, FAR_OUT).ok) << code.size();
  // The same bytes succeed at OUT, so each refusal above comes from distance alone.
  for (std::string_view code : cases) EXPECT_TRUE(build(code).ok) << code.size();
}

// Guarantee 3: code that ends before 5 bytes, then padding. The trampoline is the code alone.
TEST(Trampoline, Padding_ShortFunctionFollowedByPaddingIsCopiedWithoutAJumpBack) {
  const struct {
    const char* name;
    std::string_view code;  // copied as it is
    std::string_view padding;  // what reaches byte 5, and no more
  } cases[] = {
      {"XorRetLongestNop", "\x31\xC0\xC3"sv, "\x66\x66\x2E\x0F\x1F\x84\x00\x00\x00\x00\x00"sv},
      {"LeaRetSingleNop", "\x8D\x41\x20\xC3"sv, "\x90"sv},
      {"RetSingleNops", "\xC3"sv, "\x90\x90\x90\x90"sv},
      {"LeaRetFourByteNop", "\x8D\x41\x20\xC3"sv, "\x0F\x1F\x40\x00"sv},
      {"MovzxRetTwoByteNop", "\x0F\xB7\x01\xC3"sv, "\x66\x90"sv},
      {"RetNineByteNop", "\xC3"sv, "\x66\x0F\x1F\x84\x00\x00\x00\x00\x00"sv},
      {"RetImmediateThreeByteNop", "\xC2\x08\x00"sv, "\x0F\x1F\x00"sv},
      {"RetZeroBytes", "\xC3"sv, "\x00\x00\x00\x00"sv},
      {"RetInt3s", "\xC3"sv, "\xCC\xCC\xCC\xCC"sv},
      {"RetMixedPadding", "\xC3"sv, "\x00\xCC\x66\x90"sv},
      {"BreakpointThenRet", "\xCC\xC3"sv, "\x90\x90\x90"sv},
      {"RegisterJump", "\x31\xC0\xFF\xE0"sv, "\x90"sv},
  };
  for (const auto& c : cases) {
    // The appended bytes stand for the next function's code, which must be neither copied nor
    // patched.
    const std::string whole = std::string(c.code) + std::string(c.padding) + "\x48\x89\x5C\x24\x08"s;
    const built t = build(whole);
    ASSERT_TRUE(t.ok) << c.name;
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(t.bytes), c.code.size()), c.code) << c.name;
    EXPECT_EQ(t.map.trampoline_length, c.code.size()) << c.name << ": nothing after the code";
    // The patch overwrites the padding as well, but only up to byte 5.
    EXPECT_EQ(t.map.copied_length, c.code.size() + c.padding.size()) << c.name << ": the padding is patched over";
  }
}

TEST(Trampoline, Padding_ShortJumpAwayIsWidenedAndNeedsNoJumpBack) {
  const struct {
    std::string_view code;
    uintptr_t destination;
  } cases[] = {
      {"\xEB\x9E\x0F\x1F\x00"sv, AT + 2 - 0x62},  // jmp elsewhere, then a nop
      {"\xEB\x03\xCC\xCC\xCC"sv, AT + 5},         // jmp over the padding to just past the patch
  };
  for (const auto& c : cases) {
    const built t = build(c.code);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.bytes[0], 0xE9);
    // The 2-byte jump is widened to exactly 5 bytes, so it fills the trampoline. In the first case
    // 0x9E is -0x62, counted from the end AT+2. In the second, AT+2+3 is AT+5.
    EXPECT_EQ(OUT + 5 + rel32_at(t.bytes + 1), c.destination);
    EXPECT_EQ(t.map.trampoline_length, 5);
    EXPECT_EQ(t.map.copied_length, 5);
  }
}

TEST(Trampoline, Int3InsideTheCodeIsCopiedLikeAnyInstruction) {
  const built t = build("\xCC\x31\xC0\x31\xD2\xC3"sv);  // int3; xor eax,eax; xor edx,edx; ret
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(t.bytes), 5), "\xCC\x31\xC0\x31\xD2"sv);
  // The 5-byte limit is reached after the xor edx, so the ret is left in place and the trampoline
  // jumps back to AT+5.
  expect_jump_back(t.bytes + 5, AT + 5);
}
