// The stand-in engine's image: a zero-filled area that covers every fixed offset of build 1.5.6.
#include "engine_image.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "qz_host.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {
// Zero-initialised, so the file stays small while the image reaches past the highest offset.
constexpr size_t AREA_SIZE = 0x3A80000;
alignas(4096) uint8_t image_area[AREA_SIZE];

// The first instruction each hookable function has in build 1.5.6.
constexpr uint8_t ORIGINAL_PROLOGUES[3][5] = {
    {0x48, 0x89, 0x5C, 0x24, 0x18}, {0x48, 0x89, 0x5C, 0x24, 0x08}, {0x48, 0x89, 0x54, 0x24, 0x10}};
constexpr uint8_t MISMATCH_PROLOGUE[5] = {0x48, 0x89, 0x5C, 0x24, 0x10};
// Where another mod's relay sits, within the same page as the function.
constexpr uintptr_t FOREIGN_RELAY_DISTANCE = 0x200;
bool page_unreadable[3];

uintptr_t page_of(uintptr_t offset) { return offset & ~uintptr_t{0xFFF}; }

void make_writable(uintptr_t offset, DWORD protection) {
  DWORD old = 0;
  VirtualProtect(qz::at(page_of(offset)), 4096, protection, &old);
}

// jmp [rip+0] followed by the absolute destination.
size_t put_absolute_jump(uint8_t* at, const void* destination) {
  static constexpr uint8_t jmp_rip[6] = {0xFF, 0x25, 0, 0, 0, 0};
  memcpy(at, jmp_rip, 6);
  memcpy(at + 6, &destination, 8);
  return 14;
}
}  // namespace

namespace qz {
uint8_t* at(uintptr_t offset) {
  // Through an integer: the address lies in image_area, not in the DOS header the symbol names.
  auto* address = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(&__ImageBase) + offset);
  if (address < image_area || address + 16 > image_area + AREA_SIZE) abort();  // layout broke: say so loudly
  return address;
}

void write_jump_stub(uintptr_t offset, const void* destination) {
  make_writable(offset, PAGE_EXECUTE_READWRITE);
  put_absolute_jump(at(offset), destination);
  make_writable(offset, PAGE_EXECUTE_READ);
  FlushInstructionCache(GetCurrentProcess(), at(offset), 14);
}

void present(int function, int presentation, const void* destination) {
  const uintptr_t offset = HOOKED_OFFSETS[function];
  make_writable(offset, PAGE_EXECUTE_READWRITE);
  uint8_t* code = at(offset);
  memset(code, 0xCC, 32);
  switch (presentation) {
    case QZ_PRESENT_MISMATCH:
      memcpy(code, MISMATCH_PROLOGUE, 5);
      put_absolute_jump(code + 5, destination);
      break;
    case QZ_PRESENT_JMP_REL32: {
      uint8_t* relay = code + FOREIGN_RELAY_DISTANCE;
      put_absolute_jump(relay, destination);
      const int32_t rel = static_cast<int32_t>(relay - (code + 5));
      code[0] = 0xE9;
      memcpy(code + 1, &rel, 4);
      break;
    }
    case QZ_PRESENT_JMP_SHORT:
      // Another mod's two-byte jump over the rest of the original first instruction, as a
      // patch leaves it: code, not padding, so the jump cannot be moved.
      memcpy(code, ORIGINAL_PROLOGUES[function], 5);
      code[0] = 0xEB;
      code[1] = 0x03;
      put_absolute_jump(code + 5, destination);
      break;
    case QZ_PRESENT_JMP_INDIRECT:
      put_absolute_jump(code, destination);
      break;
    default:
      memcpy(code, ORIGINAL_PROLOGUES[function], 5);
      put_absolute_jump(code + 5, destination);
      break;
  }
  page_unreadable[function] = presentation == QZ_PRESENT_UNREADABLE;
  make_writable(offset, page_unreadable[function] ? PAGE_NOACCESS : PAGE_EXECUTE_READ);
  FlushInstructionCache(GetCurrentProcess(), code, 32);
}

bool unreadable(int function) { return page_unreadable[function]; }
}  // namespace qz
