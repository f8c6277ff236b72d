// Engine-shaped action objects for the key-search tests: action and binding objects laid
// out in memory of their own (VirtualAlloc), as build 1.5.6 has them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/key_files.h"
#include "engine_pages.h"
#include "keys/action_map.h"
#include "keys/keybind_thread.h"
#include "temp_folder.h"

namespace keys_test {
using engine_pages::PAGE;

// A type marker of the tests' own: only the objects built here start with it.
inline uintptr_t test_marker() {
  static const uintptr_t marker = 0x00007FF600000000ull + (static_cast<uintptr_t>(GetCurrentProcessId()) << 12) + 0x120;
  return marker;
}

// One allocation; objects and texts are placed in it one after another.
class Arena : public engine_pages::Pages {
 public:
  explicit Arena(size_t size = 16 * PAGE, DWORD protection = PAGE_READWRITE) : Pages(size), protection_(protection) {}

  // The protection given at construction, applied once everything is written.
  void seal() { protect_all(protection_); }
  // A binding object naming `key`.
  char* binding(const std::string& key) {
    char* object = take(0x20);
    put(object + BINDING_KEY_NAME, text(key));
    return object;
  }
  // An action object named `name` whose binding list holds one binding per key.
  char* action(const std::string& name, std::initializer_list<const char*> keys) {
    char* object = take(0x60);
    put(object, test_marker());
    put(object + ACTION_NAME, text(name));
    auto** list = reinterpret_cast<char**>(take(keys.size() * 8 + 8, 8));
    size_t i = 0;
    for (const char* key : keys) list[i++] = binding(key);
    set_list(object, list, list + keys.size());
    return object;
  }
  static void set_list(char* action, void* begin, void* end) {
    put(action + ACTION_BINDINGS_BEGIN, begin);
    put(action + ACTION_BINDINGS_END, end);
  }
  template <typename T>
  static void put(char* at, T value) {
    engine_pages::put(at, value);
  }

 private:
  DWORD protection_;
};

// The globals this Part reads and writes, at their values at load; the log in a folder of its own.
class KeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TempFolder::point_log_into(folder_.path());
    map_key = DEFAULT_MAP_KEY;
    map_key_from_config.store(0);
    keybinds = Keybinds{};
    keybinds_ready.store(0);
  }
  TempFolder folder_;
};
}  // namespace keys_test
