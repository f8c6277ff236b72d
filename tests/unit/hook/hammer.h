// Targets called at full speed while hooks are enabled, and the tally of their answers.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

// push rbx; push rsi; push rdi; push rbp; mov eax,value; pop rbp; pop rdi; pop rsi; pop rbx; ret.
// Four 1-byte instructions make a calling thread likely to be frozen inside the copied bytes.
constexpr size_t PUSHES_THEN_MOV_SIZE = 14;
inline size_t write_pushes_then_mov(uint8_t* out, uint32_t value) {
  memcpy(out, "\x53\x56\x57\x55\xB8", 5);
  memcpy(out + 5, &value, 4);
  memcpy(out + 9, "\x5D\x5F\x5E\x5B\xC3", 5);
  return PUSHES_THEN_MOV_SIZE;
}

// One per calling thread, on its own cache lines: shared counters would make the threads
// spend their time in contended increments instead of in the targets.
template <size_t TARGETS>
struct alignas(64) call_counts {
  std::atomic<uint64_t> originals[TARGETS];
  std::atomic<uint64_t> detoured[TARGETS];
  std::atomic<uint64_t> wrong;
};

// Only its own thread writes a counter: no locked increment needed.
inline void bump(std::atomic<uint64_t>& counter) {
  counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
