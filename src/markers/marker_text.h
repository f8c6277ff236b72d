// Marker record text, as the pak parses it: records joined by ";", five fields each.
#pragma once
#include <cstddef>

// The third field of a record.
constexpr int MARKER_KIND_QUEST = 1;
constexpr int MARKER_KIND_POI = 6;

// Appends one record, "x,y,kind,name,extra", to the text of `length` characters held in
// text[0, capacity), with ";" before it unless it is the first. x and y are written with
// one decimal after a full stop whatever locale the shared C runtime has been set to by
// any module of the game, rounded from their exact value with ties to even, as "%.1f"
// rounds in the "C" locale (0.25 gives 0.2, 0.75 gives 0.8). Returns the new length, or 0
// with the text unchanged when the record does not fit whole with its NUL.
size_t append_marker_record(char* text, size_t length, size_t capacity, int records_so_far, float x, float y,
                            int kind, const char* name, const char* extra);
