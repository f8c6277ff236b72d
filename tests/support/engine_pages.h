// Engine-shaped memory for unit tests: whole pages of their own, filled one object after
// another, and made unreadable in the ways an engine's memory can be.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace engine_pages {
constexpr size_t PAGE = 0x1000;

// How engine memory stops being readable while something still points at it.
enum class Unreadable { no_access, guard, released };

template <typename T>
void put(char* at, T value) {
  memcpy(at, &value, sizeof value);
}

// One allocation of whole pages, committed read-write and zeroed, released with the object.
class Pages {
 public:
  explicit Pages(size_t bytes = PAGE)
      : base_(static_cast<char*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))),
        at_(base_),
        size_(bytes) {}
  ~Pages() { release(); }
  Pages(Pages&& other) noexcept : base_(other.base_), at_(other.at_), size_(other.size_) { other.base_ = nullptr; }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;

  char* base() const { return base_; }
  size_t size() const { return size_; }
  char* page(size_t index) const { return base_ + index * PAGE; }

  // `count` pages from page `first` get another protection.
  bool protect(size_t first, size_t count, DWORD protection) {
    DWORD old;
    return VirtualProtect(page(first), count * PAGE, protection, &old) != 0;
  }
  bool protect_all(DWORD protection) { return protect(0, size_ / PAGE + (size_ % PAGE != 0), protection); }

  // The whole allocation made unreadable; released memory keeps its address for the caller.
  char* make_unreadable(Unreadable how) {
    char* at = base_;
    switch (how) {
      case Unreadable::no_access: protect_all(PAGE_NOACCESS); break;
      case Unreadable::guard: protect_all(PAGE_READWRITE | PAGE_GUARD); break;
      case Unreadable::released: release(); break;
    }
    return at;
  }
  void release() {
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
    base_ = nullptr;
  }

  // The next `bytes` after what was taken before, starting at a multiple of `align`.
  char* take(size_t bytes, size_t align = 16) {
    at_ = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(at_) + align - 1) & ~(align - 1));
    char* out = at_;
    at_ += bytes;
    return out;
  }
  void skip_to(char* at) { at_ = at; }
  size_t used() const { return static_cast<size_t>(at_ - base_); }
  const char* text(const std::string& value, size_t align = 1) {
    char* out = take(value.size() + 1, align);
    memcpy(out, value.c_str(), value.size() + 1);
    return out;
  }

 private:
  char* base_;
  char* at_;
  size_t size_;
};
}  // namespace engine_pages
