/*
 * Checks decode_insn on hand-written x86-64 bytes decoded as if placed at AT. Each case checks the
 * length, the kind that relocation must rewrite and, where there is one, the absolute address
 * named. Targets count from the end of the whole instruction.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "hook/decode.h"

using namespace std::literals;

namespace {
// Nothing runs here, so each expected target is simply AT plus length plus displacement.
constexpr uintptr_t AT = 0x140001000;

struct decode_case {
  const char* name;
  std::string_view bytes;
  uint8_t length;
  insn_kind kind;
  uintptr_t target;  // branch target or RIP-relative address; 0 when none
};

// Worked example: the cmp is 83 3D, then disp32 F0 FF FF FF (-0x10), then imm8 2A. It ends at
// AT+7, so its operand is AT+7-0x10. EB FE jumps back to AT itself.
const decode_case cases[] = {
    {"LeaRipRelative", "\x48\x8D\x05\x10\x00\x00\x00"sv, 7, insn_kind::rip_relative, AT + 7 + 0x10},
    {"CmpRipRelativeWithImmediate", "\x83\x3D\xF0\xFF\xFF\xFF\x2A"sv, 7, insn_kind::rip_relative, AT + 7 - 0x10},
    {"ShortConditionalJump", "\x74\x10"sv, 2, insn_kind::jcc_rel, AT + 2 + 0x10},
    {"NearConditionalJumpBackwards", "\x0F\x85\xF0\xFF\xFF\xFF"sv, 6, insn_kind::jcc_rel, AT + 6 - 0x10},
    {"ShortJump", "\xEB\xFE"sv, 2, insn_kind::jmp_rel, AT},
    {"NearCall", "\xE8\x00\x01\x00\x00"sv, 5, insn_kind::call_rel, AT + 5 + 0x100},
    {"Jrcxz", "\xE3\x05"sv, 2, insn_kind::rcx_branch, AT + 2 + 5},
    {"JecxzWithAddressSizePrefix", "\x67\xE3\x05"sv, 3, insn_kind::rcx_branch, AT + 3 + 5},
    {"Loopne", "\xE0\x05"sv, 2, insn_kind::rcx_branch, AT + 2 + 5},
    {"Xbegin", "\xC7\xF8\x00\x00\x00\x00"sv, 6, insn_kind::other_rel, AT + 6},
    {"IndirectJumpThroughRipSlot", "\xFF\x25\x00\x00\x00\x00"sv, 6, insn_kind::rip_relative, AT + 6},
    {"IndirectJumpThroughRegister", "\xFF\xE0"sv, 2, insn_kind::jmp_indirect, 0},
    {"Ret", "\xC3"sv, 1, insn_kind::ret, 0},
    {"Int3", "\xCC"sv, 1, insn_kind::int3, 0},
    {"EnginePrologue", "\x48\x89\x5C\x24\x18"sv, 5, insn_kind::plain, 0},
    {"StackRelativeLoadIsNotRipRelative", "\x48\x8B\x44\x24\x08"sv, 5, insn_kind::plain, 0},
};
}  // namespace

TEST(Decode, ClassifiesWhatRelocationMustRewrite) {
  for (const decode_case& c : cases) {
    decoded_insn insn;
    ASSERT_TRUE(decode_insn(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), AT, &insn)) << c.name;
    EXPECT_EQ(insn.length, c.length) << c.name;
    EXPECT_EQ(insn.kind, c.kind) << c.name;
    // Cases with an expected target of 0 skip this check.
    if (c.target) EXPECT_EQ(insn.target, c.target) << c.name;
  }
}

TEST(Decode, LocatesTheDisplacementBeforeATrailingImmediate) {
  const auto bytes = "\x83\x3D\x11\x22\x33\x44\x2A"sv;  // cmp dword [rip+x], 2Ah
  decoded_insn insn;
  ASSERT_TRUE(decode_insn(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), AT, &insn));
  // The opcode 83 and the ModRM byte 3D come first, so the displacement starts at byte 2 and 2A
  // follows at byte 6.
  EXPECT_EQ(insn.disp_offset, 2);
}

TEST(Decode, TruncatedInstructionIsRejected) {
  const auto bytes = "\x48\x8D\x05\x10"sv;
  decoded_insn insn;
  // The lea needs seven bytes but only four are given, so decoding must fail.
  EXPECT_FALSE(decode_insn(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), AT, &insn));
}
