// Instruction decoding: Zydis reduced to what relocation needs.
#include "hook/decode.h"

#include <Zydis/Zydis.h>

namespace {
// The sixteen Jcc mnemonics, whose condition is the low nibble of their opcode in both the 7x and
// 0F 8x forms.
bool is_conditional_jump(ZydisMnemonic m) {
  switch (m) {
    case ZYDIS_MNEMONIC_JB: case ZYDIS_MNEMONIC_JBE: case ZYDIS_MNEMONIC_JL: case ZYDIS_MNEMONIC_JLE:
    case ZYDIS_MNEMONIC_JNB: case ZYDIS_MNEMONIC_JNBE: case ZYDIS_MNEMONIC_JNL: case ZYDIS_MNEMONIC_JNLE:
    case ZYDIS_MNEMONIC_JNO: case ZYDIS_MNEMONIC_JNP: case ZYDIS_MNEMONIC_JNS: case ZYDIS_MNEMONIC_JNZ:
    case ZYDIS_MNEMONIC_JO: case ZYDIS_MNEMONIC_JP: case ZYDIS_MNEMONIC_JS: case ZYDIS_MNEMONIC_JZ:
      return true;
    default:
      return false;
  }
}

// These have only a rel8 form, so they cannot be widened as jmp and jcc are.
bool is_rcx_branch(ZydisMnemonic m) {
  return m == ZYDIS_MNEMONIC_JRCXZ || m == ZYDIS_MNEMONIC_JECXZ || m == ZYDIS_MNEMONIC_LOOP ||
         m == ZYDIS_MNEMONIC_LOOPE || m == ZYDIS_MNEMONIC_LOOPNE;
}

// Any relative mnemonic not matched here, xbegin for one, falls to other_rel.
insn_kind relative_kind(ZydisMnemonic m) {
  if (m == ZYDIS_MNEMONIC_JMP) return insn_kind::jmp_rel;
  if (m == ZYDIS_MNEMONIC_CALL) return insn_kind::call_rel;
  if (is_conditional_jump(m)) return insn_kind::jcc_rel;
  if (is_rcx_branch(m)) return insn_kind::rcx_branch;
  return insn_kind::other_rel;
}

bool has_rip_operand(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands) {
  for (uint8_t i = 0; i < insn.operand_count; ++i)
    if (operands[i].type == ZYDIS_OPERAND_TYPE_MEMORY && operands[i].mem.base == ZYDIS_REGISTER_RIP) return true;
  return false;
}
}  // namespace

bool decode_insn(const uint8_t* code, size_t available, uintptr_t address, decoded_insn* out) {
  ZydisDecoder decoder;
  if (ZYAN_FAILED(ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64))) return false;
  ZydisDecodedInstruction insn;
  ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
  // Fails when the instruction would run past `available`, so the caller's cap on readable bytes
  // is honoured.
  if (ZYAN_FAILED(ZydisDecoderDecodeFull(&decoder, code, available, &insn, operands))) return false;

  *out = decoded_insn{};
  out->length = insn.length;
  // Displacements count from the next instruction: a 5-byte jmp at 0x1000 with rel32 0x20 goes to
  // 0x1005 + 0x20 = 0x1025.
  const uintptr_t next = address + insn.length;
  if (insn.attributes & ZYDIS_ATTRIB_IS_RELATIVE) {
    // A RIP-relative memory operand also sets the relative attribute, so it is checked before the
    // instruction is taken for a branch.
    if (has_rip_operand(insn, operands)) {
      out->kind = insn_kind::rip_relative;
      out->disp_offset = insn.raw.disp.offset;
      out->target = next + static_cast<intptr_t>(insn.raw.disp.value);
      return true;
    }
    out->kind = relative_kind(insn.mnemonic);
    out->imm_offset = insn.raw.imm[0].offset;
    // Zydis gives the size in bits, so this is 1 or 4.
    out->imm_size = insn.raw.imm[0].size / 8;
    // 74 (jz rel8) and 0F 84 (jz rel32) both give 4.
    out->cond = insn.opcode & 0x0F;
    out->target = next + static_cast<intptr_t>(insn.raw.imm[0].value.s);
    return true;
  }
  // A jmp reaching here is not relative and has no RIP operand, so it is indirect.
  if (insn.mnemonic == ZYDIS_MNEMONIC_RET) out->kind = insn_kind::ret;
  else if (insn.mnemonic == ZYDIS_MNEMONIC_INT3) out->kind = insn_kind::int3;
  else if (insn.mnemonic == ZYDIS_MNEMONIC_NOP) out->kind = insn_kind::nop;
  else if (insn.mnemonic == ZYDIS_MNEMONIC_JMP) out->kind = insn_kind::jmp_indirect;
  else out->kind = insn_kind::plain;
  return true;
}
