// Marker record text, as the pak parses it: records joined by ";", five fields each.
#include "markers/marker_text.h"

#include <charconv>
#include <cstring>

namespace {
// Each writer puts its part at `at` and returns the end of it, or null when the part does
// not fit before `end` (or `at` is null already, so a record is written as one chain).
char* put_text(char* at, char* end, const char* text) {
  if (!at) return nullptr;
  const size_t n = strlen(text);
  if (static_cast<size_t>(end - at) < n) return nullptr;
  memcpy(at, text, n);
  return at + n;
}

// std::to_chars never consults the locale (printf's "%.1f" takes the decimal point from
// it), and every float is exactly a double, so the rounding starts from the exact value.
char* put_decimal(char* at, char* end, float value) {
  if (!at) return nullptr;
  const std::to_chars_result written = std::to_chars(at, end, static_cast<double>(value), std::chars_format::fixed, 1);
  return written.ec == std::errc{} ? written.ptr : nullptr;
}

char* put_integer(char* at, char* end, int value) {
  if (!at) return nullptr;
  const std::to_chars_result written = std::to_chars(at, end, value);
  return written.ec == std::errc{} ? written.ptr : nullptr;
}
}  // namespace

size_t append_marker_record(char* text, size_t length, size_t capacity, int records_so_far, float x, float y,
                            int kind, const char* name, const char* extra) {
  if (capacity == 0 || length >= capacity) return 0;
  char* const start = text + length;
  char* const end = text + capacity - 1;  // the NUL's place
  char* at = records_so_far ? put_text(start, end, ";") : start;
  at = put_decimal(at, end, x);
  at = put_text(at, end, ",");
  at = put_decimal(at, end, y);
  at = put_text(at, end, ",");
  at = put_integer(at, end, kind);
  at = put_text(at, end, ",");
  at = put_text(at, end, name);
  at = put_text(at, end, ",");
  at = put_text(at, end, extra);
  if (!at) {
    *start = '\0';  // a record cut part-way is taken back whole
    return 0;
  }
  *at = '\0';
  return static_cast<size_t>(at - text);
}
