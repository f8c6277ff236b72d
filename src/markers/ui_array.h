// The engine's UI array feeds: the layouts the UI feed detour reads, and their safe reads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/engine_memory.h"

// An array descriptor: begin, then one past the end; 16-byte elements.
constexpr size_t UI_ARRAY_BEGIN = 0x0;
constexpr size_t UI_ARRAY_END = 0x8;
constexpr size_t UI_ELEMENT_SIZE = 16;
constexpr size_t UI_ELEMENT_FIRST = 0x0;   // compass markers keep their object here
constexpr size_t UI_ELEMENT_SECOND = 0x8;  // points of interest and quest markers here

// A name record: its first 8 bytes point to the NUL-terminated array name.
constexpr size_t UI_NAME_RECORD_TEXT = 0x0;
// Longer than every name the plug-in compares; a longer name matches none of them.
constexpr size_t UI_NAME_CAPACITY = 32;

// Longer compass and point-of-interest batches are taken for malformed and left alone.
constexpr size_t UI_FEED_MAX_ELEMENTS = 4000;

struct ui_array {
  uintptr_t begin;
  size_t count;
};

// Reads an array descriptor. False when it is unreadable, null at either end, reversed,
// or longer than max_elements: the caller then changes nothing.
bool read_ui_array(region_cache& cache, const void* descriptor, size_t max_elements, ui_array* out);

// The object pointer of element `index` stored at `slot` (UI_ELEMENT_FIRST or _SECOND);
// null when the element cannot be read.
const char* ui_element_object(region_cache& cache, const ui_array& array, size_t index, size_t slot);

// The array name from a name record, as raw bytes (at most UI_NAME_CAPACITY - 1 and a NUL).
// False when the name fails screening: a null record or name pointer, an empty name, or a
// byte outside 0x20..0x7E among its first four before its end.
bool read_ui_name(region_cache& cache, const void* name_record, char (&name)[UI_NAME_CAPACITY]);
