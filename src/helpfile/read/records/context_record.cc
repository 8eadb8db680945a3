// Context record (rt_contexts): the text records' offsets by screen.
#include <algorithm>

#include "helpfile/read/help_reader.h"

namespace lorvane {

void HelpReader::ReadContextRecord(const RecordInfo& /*record*/) {
  uint16_t count = in_.ReadU16();
  if (count > kMaxContexts) FatalError(FatalKind::kTooManyContexts);
  ContextTable& table = context_table_;
  table.offsets.clear();
  for (uint16_t i = 0; i < count; ++i) table.offsets.push_back(in_.ReadU24());
  // The pairs are rebuilt by the next FindScreen, not here.
  table.sorted_valid = false;
  handler_.Contexts(table.offsets);
}

uint16_t HelpReader::FindScreen(int64_t offset) {
  ContextTable& table = context_table_;
  if (!table.sorted_valid) {
    table.sorted.clear();
    table.sorted.reserve(table.offsets.size());
    for (size_t i = 0; i < table.offsets.size(); ++i) {
      // Sorting pairs orders equal offsets by screen: offsets 500, 300, 500 give (300,1), (500,0),
      // (500,2), so 500 finds screen 0.
      table.sorted.emplace_back(table.offsets[i], static_cast<uint16_t>(i));
    }
    std::sort(table.sorted.begin(), table.sorted.end());
    table.next = 0;
    table.sorted_valid = true;
  }
  // Offsets are compared in their low 32 bits.
  const uint32_t key = static_cast<uint32_t>(offset);
  const auto& sorted = table.sorted;
  size_t at = table.next;
  // The remembered place counts only if it holds the first pair of this offset; a later one would
  // give a higher screen than the lowest.
  if (at >= sorted.size() || sorted[at].first != key ||
      (at > 0 && sorted[at - 1].first == key)) {
    at = static_cast<size_t>(
        std::lower_bound(sorted.begin(), sorted.end(),
                         std::pair<uint32_t, uint16_t>(key, 0)) -
        sorted.begin());
    // A miss leaves the remembered place as it was.
    if (at == sorted.size() || sorted[at].first != key) return kNoScreen;
  }
  // Steps over the other screens of this offset, so that the next lookup starts at a different
  // offset.
  size_t next = at + 1;
  while (next < sorted.size() && sorted[next].first == key) ++next;
  table.next = next;
  return sorted[at].second;
}

}  // namespace lorvane
