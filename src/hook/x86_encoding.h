// The x86-64 encodings the hook module writes, each named once with one writer.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t JMP_REL32_SIZE = 5;   // E9 rel32
constexpr size_t CALL_REL32_SIZE = 5;  // E8 rel32
constexpr size_t JCC_REL32_SIZE = 6;   // 0F 80+cc rel32
constexpr size_t JMP_REL8_SIZE = 2;    // EB rel8
constexpr size_t JMP_ABS_SIZE = 14;    // FF 25 00000000 (jmp [rip+0]), then the 8-byte destination

// Byte by byte, never through memcpy: the patch may be written over memcpy itself.
inline void put_le(uint8_t* out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The rel32 from an instruction of `size` bytes at `at` to `destination`; false when out of reach.
inline bool rel32_between(uintptr_t at, size_t size, uintptr_t destination, int32_t* rel) {
  const intptr_t value = static_cast<intptr_t>(destination - (at + size));
  if (value < INT32_MIN || value > INT32_MAX) return false;
  *rel = static_cast<int32_t>(value);
  return true;
}

// Each writer puts its instruction at out, which will execute at `at`; those taking a
// destination return false (writing nothing) when it is out of rel32 reach.
inline bool write_rel32(uint8_t* out, uintptr_t at, uintptr_t destination, const uint8_t* head, size_t head_size) {
  int32_t rel;
  if (!rel32_between(at, head_size + 4, destination, &rel)) return false;
  for (size_t i = 0; i < head_size; ++i) out[i] = head[i];
  put_le(out + head_size, static_cast<uint32_t>(rel), 4);
  return true;
}

inline bool write_jmp_rel32(uint8_t* out, uintptr_t at, uintptr_t destination) {
  static constexpr uint8_t head[] = {0xE9};
  return write_rel32(out, at, destination, head, sizeof head);
}

inline bool write_call_rel32(uint8_t* out, uintptr_t at, uintptr_t destination) {
  static constexpr uint8_t head[] = {0xE8};
  return write_rel32(out, at, destination, head, sizeof head);
}

// cond: the low nibble of the condition code (4 = jz/je, 5 = jnz/jne, ...).
inline bool write_jcc_rel32(uint8_t* out, uintptr_t at, uintptr_t destination, uint8_t cond) {
  const uint8_t head[] = {0x0F, static_cast<uint8_t>(0x80 | (cond & 0x0F))};
  return write_rel32(out, at, destination, head, sizeof head);
}

// A short jump over `skip` bytes that follow it.
inline void write_jmp_rel8(uint8_t* out, int8_t skip) {
  out[0] = 0xEB;
  out[1] = static_cast<uint8_t>(skip);
}

// Reaches anywhere, so it needs no distance check.
inline void write_jmp_abs(uint8_t* out, uintptr_t destination) {
  static constexpr uint8_t head[] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
  for (size_t i = 0; i < sizeof head; ++i) out[i] = head[i];
  put_le(out + sizeof head, destination, 8);
}
