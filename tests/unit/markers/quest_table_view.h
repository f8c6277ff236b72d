// The quest table read and set as a whole, for properties that compare it before and after.
#pragma once
#include <vector>

#include "markers/quest_records.h"

namespace feed_test {
inline std::vector<QuestMarkerRecord> quest_table_records() {
  quest_table_access held;
  return {held.table.records, held.table.records + held.table.count};
}
inline void set_quest_table_records(const std::vector<QuestMarkerRecord>& records) {
  quest_table_access held;
  held.table.count = 0;
  for (const QuestMarkerRecord& record : records)
    if (held.table.count < QUEST_RECORD_CAPACITY) held.table.records[held.table.count++] = record;
}
}  // namespace feed_test
