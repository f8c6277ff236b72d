// Instruction decoding: the length and the position-dependent parts of one x86-64 instruction.
#pragma once
#include <cstddef>
#include <cstdint>

enum class insn_kind : uint8_t {
  plain,         // copies verbatim
  rip_relative,  // memory operand addressed from RIP (disp32 at disp_offset)
  jmp_rel,       // E9 / EB
  jcc_rel,       // 0F 8x / 7x; condition in cond
  call_rel,      // E8
  rcx_branch,    // jrcxz/jecxz, loop, loope, loopne: rel8 only
  other_rel,     // any other relative form (xbegin): not relocatable
  ret,
  int3,
  nop,           // 90 and the multi-byte forms compilers pad with
  jmp_indirect,  // FF /4 through a register or non-RIP memory: ends the flow like a jmp
};

struct decoded_insn {
  uint8_t length;
  insn_kind kind;
  uint8_t disp_offset;  // rip_relative: offset of the disp32
  uint8_t imm_offset;   // relative branches: offset of the displacement
  uint8_t imm_size;     // 1 or 4
  uint8_t cond;         // jcc_rel: low nibble of the opcode
  uintptr_t target;     // absolute branch target, or the RIP-relative address

  // After this instruction the code does not fall through. int3 is not such an end: a
  // debugger's breakpoint function (cc c3) goes on after it.
  bool ends_flow() const {
    return kind == insn_kind::ret || kind == insn_kind::jmp_rel || kind == insn_kind::jmp_indirect;
  }
  bool is_branch() const {
    return kind == insn_kind::jmp_rel || kind == insn_kind::jcc_rel || kind == insn_kind::rcx_branch ||
           kind == insn_kind::call_rel;
  }
};

// Decodes the instruction at code as if it were located at address. False when the bytes
// are not a valid instruction within available.
bool decode_insn(const uint8_t* code, size_t available, uintptr_t address, decoded_insn* out);
