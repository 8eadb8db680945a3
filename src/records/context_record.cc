// Context record (rt_contexts):
//   0        u16  count, at most 16000
//   2 + 3i   u24  file offset of the text record of screen i
#include <algorithm>

#include "helpfile/help_reader.h"

namespace lorvane {

void HelpReader::ReadContextRecord(const RecordInfo& /*record*/) {
  uint16_t count = ReadU16();
  if (count > ContextTable::kMaxEntries) {
    FatalError("too much context entries");
  }
  ContextTable& table = state_.context_table;
  table.offsets.clear();
  for (uint16_t i = 0; i < count; ++i) table.offsets.push_back(ReadU24());
  table.sorted_valid = false;
}

uint16_t HelpReader::FindScreen(int64_t offset) {
  ContextTable& table = state_.context_table;
  if (!table.sorted_valid) {
    table.sorted.clear();
    table.sorted.reserve(table.offsets.size());
    for (size_t i = 0; i < table.offsets.size(); ++i) {
      table.sorted.emplace_back(table.offsets[i], static_cast<uint16_t>(i));
    }
    std::sort(table.sorted.begin(), table.sorted.end());
    table.sorted_valid = true;
  }
  // Offsets are compared in their low 32 bits.
  uint32_t key = static_cast<uint32_t>(offset);
  auto it = std::lower_bound(table.sorted.begin(), table.sorted.end(),
                             std::pair<uint32_t, uint16_t>(key, 0));
  if (it == table.sorted.end() || it->first != key) return kNoScreen;
  return it->second;
}

}  // namespace lorvane
