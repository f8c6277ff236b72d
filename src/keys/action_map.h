// The engine's action map: the layouts of build 1.5.6's action and binding objects, the
// key-name table, and the search that reads the map and close keys out of them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/engine_memory.h"

// Every action object starts with this engine address (its type's function table).
constexpr uintptr_t ACTION_VTABLE_OFFSET = 0x3A6B120;

// Action object.
constexpr size_t ACTION_NAME = 0x40;        // pointer to the NUL-terminated action name
constexpr size_t ACTION_BINDINGS_BEGIN = 0x48;  // first element of the binding list
constexpr size_t ACTION_BINDINGS_END = 0x50;    // just past its last element
// Binding list: contiguous 8-byte pointers to binding objects.
constexpr size_t BINDING_ELEMENT_SIZE = 8;
// Binding object.
constexpr size_t BINDING_KEY_NAME = 0x18;  // pointer to the NUL-terminated key name

// Probe sizes before each object is read, as the search has them.
constexpr size_t ACTION_NAME_PROBE = 24;
constexpr size_t BINDING_OBJECT_PROBE = 32;
constexpr size_t KEY_NAME_PROBE = 4;
constexpr size_t ACTION_NAME_CAPACITY = 40;  // at most 39 characters are compared
constexpr size_t KEY_NAME_CAPACITY = 28;     // at most 27 characters
constexpr size_t BINDINGS_EXAMINED = 8;      // only the first eight bindings of an action count

// The region walk: where it starts and ends, which regions it reads, and in what steps.
constexpr uintptr_t SEARCH_START = 0x10000;
constexpr uintptr_t SEARCH_LAST = 0x7FEFFFFFFFFF;  // a next address above this ends the walk
// Larger regions are passed over: the engine's action objects live in ordinary heap
// regions, and a huge one (a texture or a reservation) would cost the most to read.
constexpr size_t SEARCH_REGION_LIMIT = 256u << 20;
constexpr size_t SEARCH_PAGE = 4096;

constexpr char MAP_ACTION_NAME[] = "open_apse_map_keyboard";
constexpr char CLOSE_ACTION_NAME[] = "close";
// An action name is copied cut to ACTION_NAME_CAPACITY - 1 characters before it is compared.
static_assert(sizeof MAP_ACTION_NAME < ACTION_NAME_CAPACITY && sizeof CLOSE_ACTION_NAME < ACTION_NAME_CAPACITY,
              "a longer engine name cut to the capacity must not pass for an action name");

// The virtual-key code a key name stands for, or 0 when the table has none for it
// ("_no_key_", "_keybinds_ref_", the empty name, function keys, modifiers, mouse buttons).
uint16_t key_for_name(const char* name);

// Reads one action object's first usable binding (of its first eight) into *key, logs
// "<label> key = 0x.." and returns true; false, *key untouched, when none gives a key.
bool read_action_binding(const void* action, uint16_t* key, const char* label);

// What the walk found: a value, written by nobody else.
struct action_search {
  bool map_settled = false;    // the map action gave map_key, or was found when its key was known already
  bool close_settled = false;  // the close action gave close_key
  uint16_t map_key = 0;        // 0 unless a map action's binding was read
  uint16_t close_key = 0;      // 0 unless close_settled
  // For the benchmark: what the walk read.
  uint64_t pages_read = 0;
  uint64_t regions_read = 0;
  uintptr_t stopped_at = 0;  // the address the walk had reached when it ended
};

// The whole walk over the process's memory for action objects whose first word is
// type_marker, until the map and the close action have each given a key; with
// map_key_known, finding the map action settles it without reading its bindings. Logs one
// line per key read and nothing else, writes no global, reads only through the
// engine-memory reader and takes no lock but the log's.
action_search search_action_map(uintptr_t type_marker, bool map_key_known = false);
