// The quest table read and set as a whole, for properties that compare it before and after.
#pragma once
#include <vector>

#include "markers/quest_records.h"

namespace feed_test {
inline std::vector<QuestMarkerRecord> quest_table_records() {
  return {quest_records, quest_records + quest_count};
}
inline void set_quest_table_records(const std::vector<QuestMarkerRecord>& records) {
  quest_count = 0;
  for (const QuestMarkerRecord& record : records)
    if (quest_count < QUEST_RECORD_CAPACITY) quest_records[quest_count++] = record;
}
}  // namespace feed_test
