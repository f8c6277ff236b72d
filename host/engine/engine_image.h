// The stand-in engine's image: a zero-filled area that covers every fixed offset of build 1.5.6.
#pragma once
#include <cstdint>

namespace qz {
uint8_t* at(uintptr_t offset);  // image base + offset, asserted inside the covered area
void write_jump_stub(uintptr_t offset, const void* destination);
void present(int function, int presentation, const void* destination);
bool unreadable(int function);
}  // namespace qz
