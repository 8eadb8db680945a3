// Index record (rt_index): front-coded names and their screens.
#include <algorithm>
#include <string>

#include "helpfile/read/help_reader.h"

namespace lorvane {

void HelpReader::ReadIndexRecord(const RecordInfo& /*record*/) {
  uint16_t count = in_.ReadU16();
  IndexList list;
  // The loop bound is count - 1 as a signed 16-bit number: counts from 1 to
  // kMaxIndexEntries read that many entries, 0 and those above read none.
  int16_t bound = static_cast<int16_t>(static_cast<uint16_t>(count - 1));
  std::string previous;
  for (int32_t i = 0; i <= bound; ++i) {
    uint8_t lengths = in_.ReadU8();
    size_t taken = lengths >> kTakenOverShift;
    size_t following = lengths & kFollowingMask;
    IndexEntry entry;
    entry.name = previous.substr(0, std::min(taken, previous.size()));
    for (size_t j = 0; j < following; ++j) {
      char c = static_cast<char>(in_.ReadU8());
      if (entry.name.size() < kMaxIndexName) entry.name.push_back(c);
    }
    entry.screen = in_.ReadU16();
    entry.number = static_cast<uint16_t>(i);
    previous = entry.name;
    list.entries.push_back(std::move(entry));
  }
  list.lookup_valid = false;
  index_list_ = std::move(list);
  handler_.IndexList(index_list_.entries);
}

}  // namespace lorvane
