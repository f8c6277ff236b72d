// The trampoline builder alone, at made-up addresses: the exact bytes it emits.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "hook/relocate.h"

using namespace std::literals;

namespace {
constexpr uintptr_t AT = 0x140001000;
constexpr uintptr_t OUT = AT + 0x12340;

struct built {
  bool ok;
  uint8_t bytes[TRAMPOLINE_CAPACITY];
  code_map map;
};

built build(std::string_view code, uintptr_t out_address = OUT) {
  uint8_t padded[64];
  memset(padded, 0xCC, sizeof padded);
  memcpy(padded, code.data(), code.size());
  built result{};
  result.ok = build_trampoline(padded, sizeof padded, AT, result.bytes, out_address, &result.map);
  return result;
}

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

void expect_jump_back(const uint8_t* p, uintptr_t to) {
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(p), 6), "\xFF\x25\x00\x00\x00\x00"sv);
  EXPECT_EQ(u64_at(p + 6), to);
}
}  // namespace

TEST(Trampoline, WidensShortConditionalJumpAndMapsTheShiftedInstructions) {
  const built t = build("\x31\xC0\x74\x10\x90"sv);  // xor eax,eax; jz +10h; nop
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.bytes[2], 0x0F);
  EXPECT_EQ(t.bytes[3], 0x84);
  EXPECT_EQ(OUT + 8 + rel32_at(t.bytes + 4), AT + 4 + 0x10);
  EXPECT_EQ(t.bytes[8], 0x90);
  expect_jump_back(t.bytes + 9, AT + 5);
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
  EXPECT_EQ(OUT + 9 + rel32_at(t.bytes + 5), AT + 6 + 0x10);
  expect_jump_back(t.bytes + 9, AT + 6);
}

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
    EXPECT_EQ(OUT + c.head + 8 + rel32_at(hop + 4), AT + c.head + 1 + 0x10);
    EXPECT_EQ(t.map.trampoline_offset_of(c.head + 1), static_cast<int>(c.head + 8));
  }
}

TEST(Trampoline, RipRelativeDisplacementFollowsTheMove) {
  const built t = build("\x48\x8D\x05\x10\x00\x00\x00"sv);  // lea rax, [rip+10h]
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(OUT + 7 + rel32_at(t.bytes + 3), AT + 7 + 0x10);
  expect_jump_back(t.bytes + 7, AT + 7);
}

TEST(Trampoline, DisplacementsThatNoLongerFitAreRefused) {
  constexpr uintptr_t FAR_OUT = AT + 0x90000000;  // rel32 reaches only 2 GB
  const std::string_view cases[] = {
      "\x48\x8D\x05\x10\x00\x00\x00"sv,  // lea rax, [rip+10h]
      "\xE8\x10\x00\x00\x00"sv,          // call +10h
      "\x31\xC0\x74\x10\x90"sv,          // jz, widened
      "\xE3\x10\xB8\x01\x00\x00\x00"sv,  // jrcxz, hopping
  };
  for (std::string_view code : cases) EXPECT_FALSE(build(code, FAR_OUT).ok) << code.size();
  for (std::string_view code : cases) EXPECT_TRUE(build(code).ok) << code.size();
}
