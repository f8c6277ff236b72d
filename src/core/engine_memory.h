// Engine memory reader: the one way the plug-in reads engine objects, texts and Lua strings.
//
// The engine may free or re-protect what the plug-in looks at at any moment, so a read is
// two steps: a probe that asks the system whether every page is committed and readable
// (never touching the memory, so a guard page keeps its guard), then a copy that cannot
// fault: a fault inside it is caught and reported as "unreadable", like a failed probe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// The last readable region one caller has seen. It answers probes that stay inside it
// without a system call; the copy that follows still catches a region changed since.
// One caller, one thread: never share one between threads or keep it in a global.
struct region_cache {
  uintptr_t begin = 0;
  uintptr_t end = 0;  // empty while begin == end
};

// True when every byte of [address, address + size) lies in committed memory that can be
// read: no PAGE_NOACCESS, no PAGE_GUARD, nothing free or only reserved. A size of 0 is
// readable. Null, wrapping and kernel addresses are not.
bool readable(const void* address, size_t size);
bool readable(region_cache& cache, const void* address, size_t size);

// Copies size bytes; false, with the destination's content undefined, when the source
// faults part-way (freed or re-protected since it was probed).
bool copy_engine_bytes(void* destination, const void* source, size_t size);

// Probe and copy in one: false when the bytes are unreadable either way.
bool read_engine(region_cache& cache, const void* source, void* destination, size_t size);

template <typename T>
bool read_engine_value(region_cache& cache, const void* source, T* out) {
  return read_engine(cache, source, out, sizeof(T));
}

// Reads the field at `offset` of an engine object that may be unreadable by now: the one
// fault-proof field read of the plug-in.
template <typename T>
bool read_field(region_cache& cache, const void* object, size_t offset, T* out) {
  return read_engine_value(cache, static_cast<const char*>(object) + offset, out);
}
template <typename T>
bool read_field(region_cache& cache, uintptr_t object, size_t offset, T* out) {
  return read_field(cache, reinterpret_cast<const void*>(object), offset, out);
}

// The field at `offset` of an object already copied out of engine memory in one piece:
// reads only the copy, never the engine.
template <typename T>
T field_of_copy(const void* copy, size_t offset) {
  T value;
  memcpy(&value, static_cast<const char*>(copy) + offset, sizeof value);
  return value;
}

// An engine pointer worth following: user space above the first 64 KiB, below the top of
// the 47-bit user address space.
constexpr uintptr_t PLAUSIBLE_POINTER_MIN = 0x10001;
constexpr uintptr_t PLAUSIBLE_POINTER_MAX = 0x7FFFFFFFFFFE;
inline bool plausible_pointer(uintptr_t pointer) {
  return pointer >= PLAUSIBLE_POINTER_MIN && pointer <= PLAUSIBLE_POINTER_MAX;
}

// A byte the plug-in passes on from an engine text: printable ASCII, 0x20..0x7E.
inline bool printable(char c) { return c >= 0x20 && c <= 0x7E; }

// How many bytes from address on are readable, up to limit (page by page).
size_t readable_prefix(region_cache& cache, const void* address, size_t limit);

// Copies printable ASCII (0x20..0x7E) from an engine text into destination, at most
// capacity - 1 characters and a NUL; the first other byte, the text's NUL included, or an
// unreadable byte ends it. A null or unreadable source gives the empty string.
void guarded_copy(const char* source, char* destination, size_t capacity);
