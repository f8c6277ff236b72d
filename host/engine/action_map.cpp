// The stand-in engine's action map and its keyboard input: action objects laid out in
// heap memory as build 1.5.6 has them, and the map opened and closed by their keys.
//
// Each action object starts with the address of its type's function table in the
// engine's image (engine base + 0x3A6B120), names itself at 0x40 and points at 0x48/0x50
// to a list of binding objects, each naming its key at 0x18. The objects share one heap
// allocation, in the order the scenario lists them, with their texts, lists and bindings
// between them, as an engine's allocator leaves them. The allocation starts with a page
// that ends in the marker word of an object since destroyed, whose fields would lie on
// the next page, which is unreadable; and every second action object starts 0x20 bytes
// before a page boundary, so its fields lie on the next page.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_image.h"
#include "qz_host.h"

namespace {
constexpr size_t PAGE = 0x1000;
// Layouts of build 1.5.6, written down here apart from the plug-in's copy.
constexpr uintptr_t ACTION_TYPE_TABLE = 0x3A6B120;
constexpr size_t ACTION_SIZE = 0x60, ACTION_NAME = 0x40, ACTION_LIST_BEGIN = 0x48, ACTION_LIST_END = 0x50;
constexpr size_t BINDING_SIZE = 0x20, BINDING_KEY_NAME = 0x18;
constexpr uint64_t BINDING_TYPE_WORD = 0x00000000B1D1B1D1;  // the binding objects' own first word
constexpr size_t HEAP_CHUNK = 128u << 20;  // one heap region of the large heap
constexpr char MAP_ACTION[] = "open_apse_map_keyboard";
constexpr char CLOSE_ACTION[] = "close";

// The engine's own bindings when a game starts.
constexpr char DEFAULT_ACTIONS[] =
    "move_forward=w,_no_key_;close_window=q;close=escape;jump=space;open_inventory=i,tab;"
    "open_apse_map_keyboard=m;open_apse_map_gamepad=_keybinds_ref_";

struct action {
  std::string name;
  std::vector<std::string> keys;
};

SRWLOCK lock = SRWLOCK_INIT;  // the bindings and the input log: game thread and tests
std::vector<action> actions;
char* arena;
size_t arena_size;
std::vector<char*> heap_chunks;
std::vector<std::string> input_log;

uintptr_t type_marker() { return reinterpret_cast<uintptr_t>(qz::at(ACTION_TYPE_TABLE)); }

// The engine's own key names: more than the plug-in knows (function keys, modifiers).
uint16_t vk_of(const std::string& name) {
  if (name.size() == 1) {
    const char c = name[0];
    return static_cast<uint16_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    const int n = atoi(name.c_str() + 1);
    if (n >= 1 && n <= 12) return static_cast<uint16_t>(0x6F + n);
  }
  static const struct {
    const char* name;
    uint16_t vk;
  } named[] = {{"escape", 0x1B}, {"backspace", 0x08}, {"tab", 0x09},   {"space", 0x20},
               {"enter", 0x0D},  {"return", 0x0D},    {"lshift", 0xA0}, {"lctrl", 0xA2}};
  for (const auto& key : named) {
    if (name == key.name) return key.vk;
  }
  return 0;  // "_no_key_", "_keybinds_ref_", mouse buttons
}

std::vector<action> parse(const char* bindings_text) {
  std::vector<action> out;
  if (!bindings_text) return out;
  std::string text = bindings_text;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const size_t equals = item.find('=');
    action a{item.substr(0, equals), {}};
    if (equals != std::string::npos) {
      const std::string keys = item.substr(equals + 1);
      size_t k = 0;
      while (k <= keys.size() && !keys.empty()) {
        size_t comma = keys.find(',', k);
        if (comma == std::string::npos) comma = keys.size();
        a.keys.push_back(keys.substr(k, comma - k));
        k = comma + 1;
      }
    }
    if (!a.name.empty()) out.push_back(a);
    start = end + 1;
  }
  return out;
}

void release_all() {
  if (arena) VirtualFree(arena, 0, MEM_RELEASE);
  arena = nullptr;
  for (char* chunk : heap_chunks) VirtualFree(chunk, 0, MEM_RELEASE);
  heap_chunks.clear();
}

// Heap regions filled with the words a busy engine leaves: anything but the marker.
bool allocate_heap(int mib) {
  uint64_t word = 0x9E3779B97F4A7C15ull;
  for (size_t left = static_cast<size_t>(mib) << 20; left > 0;) {
    const size_t size = left < HEAP_CHUNK ? left : HEAP_CHUNK;
    auto* chunk = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!chunk) return false;
    heap_chunks.push_back(chunk);
    auto* words = reinterpret_cast<uint64_t*>(chunk);
    for (size_t i = 0; i < size / 8; ++i) {
      word ^= word << 13;
      word ^= word >> 7;
      word ^= word << 17;
      words[i] = word == type_marker() ? 0 : word;
    }
    left -= size;
  }
  return true;
}

// Above every heap chunk, so the search meets the heap first.
char* allocate_arena(size_t size) {
  uintptr_t above = 0;
  for (char* chunk : heap_chunks) {
    MEMORY_BASIC_INFORMATION info;
    VirtualQuery(chunk, &info, sizeof info);
    const uintptr_t end = reinterpret_cast<uintptr_t>(chunk) + info.RegionSize;
    if (end > above) above = end;
  }
  if (above == 0) return static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  constexpr uintptr_t GRANULE = 0x10000;
  for (uintptr_t at = (above + 2 * GRANULE) & ~(GRANULE - 1); at < 0x7FF000000000; at += GRANULE) {
    if (void* p = VirtualAlloc(reinterpret_cast<void*>(at), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))
      return static_cast<char*>(p);
  }
  return nullptr;
}

template <typename T>
void put(char* at, T value) {
  memcpy(at, &value, sizeof value);
}

class bump {
 public:
  explicit bump(char* begin) : at_(begin) {}
  char* take(size_t size, size_t align = 16) {
    at_ = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(at_) + align - 1) & ~(align - 1));
    char* out = at_;
    at_ += size;
    return out;
  }
  char* text(const std::string& s) {
    char* out = take(s.size() + 1, 1);
    memcpy(out, s.c_str(), s.size() + 1);
    return out;
  }
  // The next object starts `before` bytes ahead of a page boundary.
  void straddle(size_t before) {
    const uintptr_t next = (reinterpret_cast<uintptr_t>(at_) + before + PAGE - 1) & ~(PAGE - 1);
    at_ = reinterpret_cast<char*>(next - before);
  }

 private:
  char* at_;
};

size_t arena_bytes(const std::vector<action>& list) {
  size_t bytes = 2 * PAGE;  // the page with the destroyed object, the unreadable page
  for (const action& a : list) {
    bytes += PAGE + ACTION_SIZE + a.name.size() + 32 + a.keys.size() * (8 + BINDING_SIZE + 32);
    for (const std::string& k : a.keys) bytes += k.size();
  }
  return (bytes + PAGE - 1) & ~(PAGE - 1);
}

bool lay_out(const std::vector<action>& list) {
  arena_size = arena_bytes(list);
  arena = allocate_arena(arena_size);
  if (!arena) return false;
  // A destroyed object's marker at the very end of the first page; the page after it
  // is unreadable, as memory between two of an allocator's blocks can be.
  put(arena + PAGE - 8, type_marker());
  DWORD old;
  VirtualProtect(arena + PAGE, PAGE, PAGE_NOACCESS, &old);
  bump cursor(arena + 2 * PAGE);
  for (size_t i = 0; i < list.size(); ++i) {
    const action& a = list[i];
    if (i % 2 == 1) cursor.straddle(0x20);
    char* object = cursor.take(ACTION_SIZE);
    put(object, type_marker());
    put(object + ACTION_NAME, cursor.text(a.name));
    char** elements = reinterpret_cast<char**>(cursor.take(a.keys.size() * 8 + 8, 8));
    for (size_t k = 0; k < a.keys.size(); ++k) {
      char* binding = cursor.take(BINDING_SIZE);
      put(binding, BINDING_TYPE_WORD);
      put(binding + BINDING_KEY_NAME, cursor.text(a.keys[k]));
      elements[k] = binding;
    }
    put(object + ACTION_LIST_BEGIN, elements);
    put(object + ACTION_LIST_END, elements + a.keys.size());
  }
  return true;
}

bool bound(const char* action_name, uint16_t vk) {
  for (const action& a : actions) {
    if (a.name != action_name) continue;
    for (const std::string& key : a.keys) {
      if (vk_of(key) == vk) return true;
    }
  }
  return false;
}

// Something for the function table's slots to point at.
void action_fire() {}
void action_release() {}
}  // namespace

namespace qz {
void start_action_map() {
  // The action type's function table in the image, as a compiler leaves it.
  const void* slots[2] = {reinterpret_cast<const void*>(action_fire), reinterpret_cast<const void*>(action_release)};
  memcpy(at(ACTION_TYPE_TABLE), slots, sizeof slots);
  qz_action_map(DEFAULT_ACTIONS, 0);
}
}  // namespace qz

QZ_EXPORT int qz_action_map(const char* bindings_text, int heap_mib_before) {
  AcquireSRWLockExclusive(&lock);
  release_all();
  actions = parse(bindings_text);
  bool ok = allocate_heap(heap_mib_before);
  if (ok && !actions.empty()) ok = lay_out(actions);
  ReleaseSRWLockExclusive(&lock);
  return ok ? 0 : 1;
}

QZ_EXPORT uint64_t qz_action_map_address() { return reinterpret_cast<uintptr_t>(arena); }

QZ_EXPORT void qz_key_message(unsigned message, uint64_t vk, int64_t lparam, int source, uint64_t time) {
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  const char* acted = "";
  AcquireSRWLockExclusive(&lock);
  if (down && vk != 0) {
    if (!qz_ui_map_open() && bound(MAP_ACTION, static_cast<uint16_t>(vk))) {
      qz_ui_show("map");
      acted = "open_map";
    } else if (qz_ui_map_open() && bound(CLOSE_ACTION, static_cast<uint16_t>(vk))) {
      qz_ui_show(nullptr);
      acted = "close_map";
    }
  }
  static const char* const sources[] = {"posted", "injected", "hardware"};
  char line[160];
  snprintf(line, sizeof line, "%s %02llx %08llx %s %llu %lld %s", down ? "down" : "up", static_cast<unsigned long long>(vk),
           static_cast<unsigned long long>(static_cast<uint32_t>(lparam)), sources[source < 0 || source > 2 ? 0 : source],
           static_cast<unsigned long long>(time), static_cast<long long>(qz_frame_number()), acted);
  input_log.push_back(line);
  ReleaseSRWLockExclusive(&lock);
}

QZ_EXPORT int qz_key_log(char* out, int capacity) {
  AcquireSRWLockExclusive(&lock);
  std::string all;
  for (const std::string& line : input_log) all += line + "\n";
  ReleaseSRWLockExclusive(&lock);
  snprintf(out, static_cast<size_t>(capacity), "%s", all.c_str());
  return static_cast<int>(all.size());
}
