// Marker record text, as the pak parses it: records joined by ";", five fields each.
#pragma once

// The third field of a record.
constexpr int MARKER_KIND_QUEST = 1;
constexpr int MARKER_KIND_POI = 6;

// x and y with one decimal, the kind, a name or icon, an extra field; the leading %s is
// the separator, "" before the first record and ";" before every later one.
constexpr char MARKER_RECORD_FORMAT[] = "%s%.1f,%.1f,%d,%s,%s";
inline const char* record_separator(int records_so_far) { return records_so_far ? ";" : ""; }
