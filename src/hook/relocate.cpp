// Trampoline building: copies whole instructions covering the patch and fixes what moved.
#include "hook/relocate.h"

#include <cstring>

#include "hook/decode.h"
#include "hook/x86_encoding.h"

namespace {
bool lands_inside(uintptr_t target, uintptr_t begin, size_t length) {
  return target > begin && target < begin + length;
}

// Emits one instruction to run at out_address; returns the bytes written, 0 if it cannot move.
size_t emit(const uint8_t* src, const decoded_insn& insn, uint8_t* out, uintptr_t out_address) {
  const uintptr_t at = out_address;
  switch (insn.kind) {
    case insn_kind::plain:
    case insn_kind::ret:
    case insn_kind::int3:
    case insn_kind::nop:
    case insn_kind::jmp_indirect:
      memcpy(out, src, insn.length);
      return insn.length;
    case insn_kind::rip_relative: {
      int32_t disp;
      if (!rel32_between(at, insn.length, insn.target, &disp)) return 0;
      memcpy(out, src, insn.length);
      put_le(out + insn.disp_offset, static_cast<uint32_t>(disp), 4);
      return insn.length;
    }
    case insn_kind::jmp_rel:
      return write_jmp_rel32(out, at, insn.target) ? JMP_REL32_SIZE : 0;
    case insn_kind::call_rel:
      return write_call_rel32(out, at, insn.target) ? CALL_REL32_SIZE : 0;
    case insn_kind::jcc_rel:
      return write_jcc_rel32(out, at, insn.target, insn.cond) ? JCC_REL32_SIZE : 0;
    case insn_kind::rcx_branch: {
      // These have no rel32 form: branch over a short jmp onto a near jmp.
      // jrcxz/loop +2; jmp +5; jmp rel32 target
      const size_t head = insn.imm_offset;  // prefixes and opcode
      const size_t near_at = head + 1 + JMP_REL8_SIZE;
      if (!write_jmp_rel32(out + near_at, at + near_at, insn.target)) return 0;
      memcpy(out, src, head);
      out[head] = JMP_REL8_SIZE;
      write_jmp_rel8(out + head + 1, JMP_REL32_SIZE);
      return near_at + JMP_REL32_SIZE;
    }
    case insn_kind::other_rel:
      return 0;
  }
  return 0;
}

// Where the padding from `from` that reaches `until` ends, or 0 when something other than
// padding (int3, a nop of any length, a zero byte) comes first. The last piece may run past
// `until`: its tail is left behind, unreachable.
size_t padding_end(const uint8_t* code, size_t available, uintptr_t code_address, size_t from, size_t until) {
  size_t pos = from;
  decoded_insn insn;
  while (pos < until) {
    if (pos >= available) return 0;
    if (code[pos] == 0x00) {
      ++pos;
      continue;
    }
    if (!decode_insn(code + pos, available - pos, code_address + pos, &insn)) return 0;
    if (insn.kind != insn_kind::int3 && insn.kind != insn_kind::nop) return 0;
    pos += insn.length;
  }
  return pos;
}

// A rel8/rel32 branch after the patched bytes, before the function's first ret or int3,
// that comes back into them would land in the middle of the new jump.
bool branches_back_into(const uint8_t* code, size_t available, uintptr_t code_address, size_t patched) {
  const size_t end = available < patched + LOOKAHEAD_BYTES ? available : patched + LOOKAHEAD_BYTES;
  decoded_insn insn;
  for (size_t pos = patched; pos < end; pos += insn.length) {
    if (!decode_insn(code + pos, end - pos, code_address + pos, &insn)) return false;
    if (insn.is_branch() && lands_inside(insn.target, code_address, patched)) return true;
    if (insn.kind == insn_kind::ret || insn.kind == insn_kind::int3) return false;
  }
  return false;
}
}  // namespace

bool build_trampoline(const uint8_t* code, size_t available, uintptr_t code_address, uint8_t* out,
                      uintptr_t out_address, code_map* map) {
  decoded_insn insns[MAX_COPIED_INSTRUCTIONS];
  size_t count = 0;
  size_t copied = 0;
  bool ended = false;  // the code ended before PATCH_SIZE bytes
  while (copied < PATCH_SIZE) {
    decoded_insn& insn = insns[count];
    if (!decode_insn(code + copied, available - copied, code_address + copied, &insn)) return false;
    ++count;
    copied += insn.length;
    if (copied < PATCH_SIZE && insn.ends_flow()) {
      ended = true;
      break;
    }
  }
  const size_t patched = ended ? padding_end(code, available, code_address, copied, PATCH_SIZE) : copied;
  if (patched == 0) return false;
  for (size_t i = 0; i < count; ++i)
    if (insns[i].is_branch() && lands_inside(insns[i].target, code_address, patched)) return false;
  if (branches_back_into(code, available, code_address, patched)) return false;

  uint8_t buffer[TRAMPOLINE_CAPACITY];
  code_map built{};
  size_t src = 0;
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    if (pos + insns[i].length + 7 + JMP_ABS_SIZE > TRAMPOLINE_CAPACITY) return false;
    built.moved[i] = {static_cast<uint8_t>(src), static_cast<uint8_t>(pos)};
    const size_t written = emit(code + src, insns[i], buffer + pos, out_address + pos);
    if (written == 0) return false;
    src += insns[i].length;
    pos += written;
  }
  if (!ended) {
    write_jmp_abs(buffer + pos, code_address + copied);
    pos += JMP_ABS_SIZE;
  }

  built.count = static_cast<uint8_t>(count);
  built.copied_length = static_cast<uint8_t>(patched);
  built.trampoline_length = static_cast<uint8_t>(pos);
  memcpy(out, buffer, pos);
  *map = built;
  return true;
}
