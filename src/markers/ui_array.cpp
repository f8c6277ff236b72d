// The engine's UI array feeds: the layouts the UI feed detour reads, and their safe reads.
#include "markers/ui_array.h"

#include <cstring>

bool read_ui_array(region_cache& cache, const void* descriptor, size_t max_elements, ui_array* out) {
  uintptr_t begin = 0, end = 0;
  if (!read_field(cache, descriptor, UI_ARRAY_BEGIN, &begin) || !read_field(cache, descriptor, UI_ARRAY_END, &end))
    return false;
  if (!begin || !end || end < begin) return false;
  const size_t count = (end - begin) / UI_ELEMENT_SIZE;
  if (count > max_elements) return false;
  *out = ui_array{begin, count};
  return true;
}

const char* ui_element_object(region_cache& cache, const ui_array& array, size_t index, size_t slot) {
  const char* object = nullptr;
  if (!read_field(cache, array.begin + index * UI_ELEMENT_SIZE, slot, &object)) return nullptr;
  return object;
}

bool read_ui_name(region_cache& cache, const void* name_record, char (&name)[UI_NAME_CAPACITY]) {
  name[0] = '\0';
  const char* text = nullptr;
  if (!name_record || !read_field(cache, name_record, UI_NAME_RECORD_TEXT, &text) || !text) return false;
  const size_t available = readable_prefix(cache, text, UI_NAME_CAPACITY - 1);
  if (!copy_engine_bytes(name, text, available)) return false;
  name[available] = '\0';
  const size_t length = strnlen(name, available);
  // A name that runs into unreadable memory before its end cannot be compared.
  if (length == available && available < UI_NAME_CAPACITY - 1) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (name[i] == '\0') return i > 0;  // an empty name fails, a short one passes
    if (!printable(name[i])) return false;
  }
  return true;
}
