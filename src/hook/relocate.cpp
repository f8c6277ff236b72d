// Trampoline building: copies whole instructions covering the patch and fixes what moved.
#include "hook/relocate.h"

#include <cstring>

#include "hook/decode.h"

namespace {
bool fits_rel32(intptr_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

void put_rel32(uint8_t* at, intptr_t value) {
  const int32_t v = static_cast<int32_t>(value);
  memcpy(at, &v, sizeof v);
}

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
    case insn_kind::jmp_indirect:
      memcpy(out, src, insn.length);
      return insn.length;
    case insn_kind::rip_relative: {
      const intptr_t disp = static_cast<intptr_t>(insn.target - (at + insn.length));
      if (!fits_rel32(disp)) return 0;
      memcpy(out, src, insn.length);
      put_rel32(out + insn.disp_offset, disp);
      return insn.length;
    }
    case insn_kind::jmp_rel:
    case insn_kind::call_rel: {
      const intptr_t rel = static_cast<intptr_t>(insn.target - (at + 5));
      if (!fits_rel32(rel)) return 0;
      out[0] = insn.kind == insn_kind::jmp_rel ? 0xE9 : 0xE8;
      put_rel32(out + 1, rel);
      return 5;
    }
    case insn_kind::jcc_rel: {
      const intptr_t rel = static_cast<intptr_t>(insn.target - (at + 6));
      if (!fits_rel32(rel)) return 0;
      out[0] = 0x0F;
      out[1] = static_cast<uint8_t>(0x80 | insn.cond);
      put_rel32(out + 2, rel);
      return 6;
    }
    case insn_kind::rcx_branch: {
      // These have no rel32 form: branch over a short jmp onto a near jmp.
      // jrcxz/loop +2; jmp +5; jmp rel32 target
      const size_t head = insn.imm_offset;  // prefixes and opcode
      const size_t size = head + 1 + 2 + 5;
      const intptr_t rel = static_cast<intptr_t>(insn.target - (at + size));
      if (!fits_rel32(rel)) return 0;
      memcpy(out, src, head);
      out[head] = 0x02;
      out[head + 1] = 0xEB;
      out[head + 2] = 0x05;
      out[head + 3] = 0xE9;
      put_rel32(out + head + 4, rel);
      return size;
    }
    case insn_kind::other_rel:
      return 0;
  }
  return 0;
}

// A rel8/rel32 branch after the copied bytes, before the function's first ret, that comes
// back into them would land in the middle of the new jump.
bool branches_back_into(const uint8_t* code, size_t available, uintptr_t code_address, size_t copied) {
  const size_t end = available < copied + LOOKAHEAD_BYTES ? available : copied + LOOKAHEAD_BYTES;
  decoded_insn insn;
  for (size_t pos = copied; pos < end; pos += insn.length) {
    if (!decode_insn(code + pos, end - pos, code_address + pos, &insn)) return false;
    if (insn.is_branch() && lands_inside(insn.target, code_address, copied)) return true;
    if (insn.kind == insn_kind::ret || insn.kind == insn_kind::int3) return false;
  }
  return false;
}
}  // namespace

void write_abs_jump(uint8_t* out, uintptr_t destination) {
  static constexpr uint8_t jmp_rip[6] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
  memcpy(out, jmp_rip, sizeof jmp_rip);
  memcpy(out + sizeof jmp_rip, &destination, sizeof destination);
}

bool build_trampoline(const uint8_t* code, size_t available, uintptr_t code_address, uint8_t* out,
                      uintptr_t out_address, code_map* map) {
  decoded_insn insns[MAX_COPIED_INSTRUCTIONS];
  size_t count = 0;
  size_t copied = 0;
  while (copied < PATCH_SIZE) {
    decoded_insn& insn = insns[count];
    if (!decode_insn(code + copied, available - copied, code_address + copied, &insn)) return false;
    ++count;
    copied += insn.length;
    if (copied < PATCH_SIZE && insn.ends_flow()) return false;
  }
  for (size_t i = 0; i < count; ++i)
    if (insns[i].is_branch() && lands_inside(insns[i].target, code_address, copied)) return false;
  if (branches_back_into(code, available, code_address, copied)) return false;

  uint8_t buffer[TRAMPOLINE_CAPACITY];
  code_map built{};
  size_t src = 0;
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    if (pos + insns[i].length + 7 + ABS_JUMP_SIZE > TRAMPOLINE_CAPACITY) return false;
    built.moved[i] = {static_cast<uint8_t>(src), static_cast<uint8_t>(pos)};
    const size_t written = emit(code + src, insns[i], buffer + pos, out_address + pos);
    if (written == 0) return false;
    src += insns[i].length;
    pos += written;
  }
  write_abs_jump(buffer + pos, code_address + copied);
  pos += ABS_JUMP_SIZE;

  built.count = static_cast<uint8_t>(count);
  built.copied_length = static_cast<uint8_t>(copied);
  built.trampoline_length = static_cast<uint8_t>(pos);
  memcpy(out, buffer, pos);
  *map = built;
  return true;
}
