// Hand-assembled functions in executable scratch memory for the hook tests.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

// Pieces of machine code placed at fixed offsets, so rel8/rel32/disp32 values can be
// worked out by hand from the layout.
struct code_piece {
  uint16_t offset;
  std::string_view bytes;
};

// Scratch memory is never freed: a hook registry entry may still name it, and a freed
// range could be handed out again as a near block.
class code_buffer {
 public:
  explicit code_buffer(size_t size = 0x1000, void* at = nullptr)
      : base_(static_cast<uint8_t*>(VirtualAlloc(at, size, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE))) {
    if (base_) memset(base_, 0xCC, size);
  }
  uint8_t* base() const { return base_; }
  uint8_t* at(size_t offset) const { return base_ + offset; }
  uint8_t* put(size_t offset, std::string_view bytes) const {
    memcpy(base_ + offset, bytes.data(), bytes.size());
    FlushInstructionCache(GetCurrentProcess(), base_ + offset, bytes.size());
    return base_ + offset;
  }
  void put_all(const code_piece* pieces, size_t count) const {
    for (size_t i = 0; i < count; ++i)
      if (!pieces[i].bytes.empty()) put(pieces[i].offset, pieces[i].bytes);
  }

 private:
  uint8_t* base_;
};

using int_fn = int64_t (*)(int64_t);

inline int64_t call(const void* code, int64_t arg = 0) {
  return reinterpret_cast<int_fn>(const_cast<void*>(code))(arg);
}

// Executable memory at least 8 GB from `from`: out of reach of any rel32 from there.
inline code_buffer far_buffer(const void* from, size_t size = 0x1000) {
  const auto origin = reinterpret_cast<uintptr_t>(from);
  constexpr uintptr_t STEP = uintptr_t{8} << 30;
  for (uintptr_t i = 1; i < 64; ++i) {
    code_buffer above(size, reinterpret_cast<void*>((origin + i * STEP) & ~uintptr_t{0xFFFF}));
    if (above.base()) return above;
    if (origin > i * STEP) {
      code_buffer below(size, reinterpret_cast<void*>((origin - i * STEP) & ~uintptr_t{0xFFFF}));
      if (below.base()) return below;
    }
  }
  return code_buffer(0, nullptr);
}

inline uintptr_t distance(const void* a, const void* b) {
  const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x > y ? x - y : y - x;
}

// mov eax, value; ret
inline std::string_view returns(uint32_t value, char (&storage)[6]) {
  storage[0] = '\xB8';
  memcpy(storage + 1, &value, 4);
  storage[5] = '\xC3';
  return {storage, sizeof storage};
}

// A thread sent into the middle of an instruction faults; end the test process at once
// with the fault in the log, instead of waiting on Wine's crash debugger.
inline void fail_fast_on_fault() {
  SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* fault) -> LONG {
    fprintf(stderr, "fault %08lx at %p\n", fault->ExceptionRecord->ExceptionCode,
            fault->ExceptionRecord->ExceptionAddress);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
  });
}
