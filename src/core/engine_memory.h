// Engine memory reader: the one way the plug-in reads engine objects, texts and Lua strings.
//
// The engine may free or re-protect what the plug-in looks at at any moment, so a read is
// two steps: a probe that asks the system whether every page is committed and readable
// (never touching the memory, so a guard page keeps its guard), then a copy that cannot
// fault: a fault inside it is caught and reported as "unreadable", like a failed probe.
#pragma once
#include <cstddef>
#include <cstdint>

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

// How many bytes from address on are readable, up to limit (page by page).
size_t readable_prefix(region_cache& cache, const void* address, size_t limit);

// Copies printable ASCII (0x20..0x7E) from an engine text into destination, at most
// capacity - 1 characters and a NUL; the first other byte, the text's NUL included, or an
// unreadable byte ends it. A null or unreadable source gives the empty string.
void guarded_copy(const char* source, char* destination, size_t capacity);
