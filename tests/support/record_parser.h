// Marker record text read the way the pak splits it: records on ";", fields on ",".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace record_text {
struct Record {
  int64_t x_tenths = 0, y_tenths = 0;  // the numbers in tenths, as written
  int kind = 0;
  std::string name, extra;
};

struct Parsed {
  bool well_formed = true;
  std::string problem;  // the first thing wrong, when not well-formed
  std::vector<Record> records;
};

// "-12.3" as tenths; false unless it is an optional "-", digits, ".", one digit.
inline bool parse_tenths(const std::string& field, int64_t* tenths) {
  size_t at = field[0] == '-' ? 1 : 0;
  const size_t point = field.find('.');
  if (point == std::string::npos || point == at || point + 2 != field.size()) return false;
  int64_t value = 0;
  for (size_t i = at; i < field.size(); ++i) {
    if (i == point) continue;
    if (field[i] < '0' || field[i] > '9' || value > INT64_MAX / 10 - 10) return false;
    value = value * 10 + (field[i] - '0');
  }
  *tenths = at ? -value : value;
  return true;
}

inline std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// An empty text holds no record; otherwise every part between ";" must be a whole record.
inline Parsed parse(const std::string& text) {
  Parsed parsed;
  if (text.empty()) return parsed;
  for (const std::string& part : split(text, ';')) {
    const std::vector<std::string> fields = split(part, ',');
    Record record;
    std::string problem;
    if (fields.size() != 5) {
      problem = "a record of " + std::to_string(fields.size()) + " fields";
    } else if (!parse_tenths(fields[0], &record.x_tenths) || !parse_tenths(fields[1], &record.y_tenths)) {
      problem = "a position that is no number with one decimal";
    } else if (fields[2].empty() || fields[2].find_first_not_of("0123456789") != std::string::npos) {
      problem = "a kind that is no number";
    } else {
      record.kind = std::stoi(fields[2]);
      record.name = fields[3];
      record.extra = fields[4];
    }
    if (!problem.empty()) {
      parsed.well_formed = false;
      parsed.problem = problem + " in \"" + part + "\"";
      return parsed;
    }
    parsed.records.push_back(record);
  }
  return parsed;
}
}  // namespace record_text
