// The stand-in engine's image: a zero-filled area that covers every fixed offset of build 1.5.6.
#pragma once
#include <cstdint>

namespace qz {
// The engine's own layout, written down apart from the plug-in's copy on purpose: were
// they shared, a wrong offset in the plug-in would be a wrong offset here too, unseen.
constexpr uintptr_t OFFSET_LUA_GETFIELD = 0xAD496C;
constexpr uintptr_t OFFSET_LUA_TYPE = 0x715E00;
constexpr uintptr_t OFFSET_LUA_PUSHSTRING = 0x7182C4;
constexpr uintptr_t OFFSET_LUA_PCALL = 0x713914;
// Update, CallFunction, ObjFinished, indexed by qz_function.
constexpr uintptr_t HOOKED_OFFSETS[3] = {0xA26B94, 0x7F7114, 0x2CFA994};

uint8_t* at(uintptr_t offset);  // image base + offset, asserted inside the covered area
void write_jump_stub(uintptr_t offset, const void* destination);
void present(int function, int presentation, const void* destination);
bool unreadable(int function);
// Writes the action type's function table into the image and lays out the default action map.
void start_action_map();
}  // namespace qz
