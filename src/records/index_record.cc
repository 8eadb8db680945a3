// Index record (rt_index):
//   0  u16  entry count
//   2       entries, each:
//     0  u8   lengths: bits 7-5 characters taken over from the previous
//             name, bits 4-0 characters that follow
//     1       the following characters
//     +  u16  screen number
#include "helpfile/help_reader.h"

namespace lorvane {
namespace {

constexpr size_t kMaxNameLength = 32;

}  // namespace

void HelpReader::ReadIndexRecord(const RecordInfo& /*record*/) {
  uint16_t count = ReadU16();
  IndexList list;
  // The loop bound is count - 1 as a signed 16-bit number: counts from 1 to
  // 32768 read that many entries, 0 and those above 32768 read none.
  int16_t bound = static_cast<int16_t>(static_cast<uint16_t>(count - 1));
  std::string previous;
  for (int32_t i = 0; i <= bound; ++i) {
    uint8_t lengths = ReadU8();
    size_t taken = lengths >> 5;
    size_t following = lengths & 31;
    IndexEntry entry;
    entry.name = previous.substr(0, std::min(taken, previous.size()));
    for (size_t j = 0; j < following; ++j) {
      char c = static_cast<char>(ReadU8());
      if (entry.name.size() < kMaxNameLength) entry.name.push_back(c);
    }
    entry.screen = ReadU16();
    entry.number = static_cast<uint16_t>(i);
    previous = entry.name;
    list.entries.push_back(std::move(entry));
  }
  list.lookup_valid = false;
  state_.index_list = std::move(list);
}

}  // namespace lorvane
