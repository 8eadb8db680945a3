// Keyword record (rt_keywords): closes the screen read last. Its layout
// follows the held FormatVersion.
#include <algorithm>
#include <string_view>

#include "helpfile/read/help_reader.h"

namespace lorvane {

void HelpReader::ReadKeywordRecord(const RecordInfo& /*record*/) {
  if (UsesOldKeywordLayout(format_version_)) {
    in_.ReadU16();
    uint16_t screen_end = in_.ReadU16();
    uint8_t count = in_.ReadU8();
    handler_.OldKeywordsBegin(count);
    for (unsigned i = 0; i < count; ++i) {
      // The place and the four moves, then the value.
      uint8_t entry[kOldKeywordEntrySize - 2];
      in_.ReadExact(entry, sizeof entry);
      OldKeyword keyword;
      keyword.line = entry[0];
      keyword.first_column = int{entry[1]} - left_margin_;
      keyword.last_column = int{entry[2]} - left_margin_;
      keyword.value = in_.ReadU16();
      handler_.OldKeywordEntry(keyword);
    }
    if (screen_end == 0) handler_.EndScreen();
    return;
  }

  up_context_ = in_.ReadU16();
  down_context_ = in_.ReadU16();
  uint16_t keyword_count = in_.ReadU16();
  if (up_context_ != 0 && up_context_ != previous_screen_) {
    FatalError(FatalKind::kBadUpContext);
  }
  handler_.PageLinks(up_context_, down_context_);
  // The count is signed: from kMaxNewKeywords + 1 up it reads no keyword.
  int16_t count = static_cast<int16_t>(keyword_count);
  for (int i = 0; i < count; ++i) handler_.Keyword(in_.ReadU16());
  ReportIndexNames(current_screen_);
  if (current_screen_ == main_index_screen_) handler_.MainIndex();
  if (down_context_ == 0) handler_.EndScreen();
}

// The index entries of `screen`, in index-list order; before the first of
// them that has a tag, that tag (of several tags of its number, the one read
// last). Both lists are indexed once after they change, so a keyword record
// costs time in proportion to its own names.
void HelpReader::ReportIndexNames(uint16_t screen) {
  IndexList& index = index_list_;
  if (!index.lookup_valid) {
    index.order.resize(index.entries.size());
    for (uint32_t i = 0; i < index.order.size(); ++i) {
      index.order[i] = uint32_t{index.entries[i].screen} << 16 | i;
    }
    std::sort(index.order.begin(), index.order.end());
    index.names.clear();
    index.names_end.clear();
    index.names_end.reserve(index.order.size());
    for (const uint32_t key : index.order) {
      index.names += index.entries[key & 0xFFFF].name;
      index.names_end.push_back(static_cast<uint32_t>(index.names.size()));
    }
    index.next = 0;
    index.lookup_valid = true;
  }
  TagList& tags = tag_list_;
  if (!tags.lookup_valid) {
    // For each id, the position of its last tag in the file.
    tags.latest.clear();
    for (uint32_t i = 0; i < tags.entries.size(); ++i) {
      tags.latest.emplace_back(tags.entries[i].id, i);
    }
    std::sort(tags.latest.begin(), tags.latest.end(),
              [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first < b.first
                                          : a.second > b.second;
              });
    tags.latest.erase(std::unique(tags.latest.begin(), tags.latest.end(),
                                  [](const auto& a, const auto& b) {
                                    return a.first == b.first;
                                  }),
                      tags.latest.end());
    tags.lookup_valid = true;
  }

  const uint32_t key = uint32_t{screen} << 16;
  const std::vector<uint32_t>& order = index.order;
  auto first = order.begin() + static_cast<std::ptrdiff_t>(index.next);
  if ((first != order.end() && *first < key) ||
      (first != order.begin() && first[-1] >= key)) {
    first = std::lower_bound(order.begin(), order.end(), key);
  }
  bool tag_reported = false;
  auto it = first;
  for (; it != order.end() && (*it >> 16) == screen; ++it) {
    if (!tag_reported && !tags.latest.empty()) {
      // An entry's number is its position in the list.
      const auto number = static_cast<uint16_t>(*it & 0xFFFF);
      auto t = std::lower_bound(
          tags.latest.begin(), tags.latest.end(), number,
          [](const auto& tag, uint16_t id) { return tag.first < id; });
      if (t != tags.latest.end() && t->first == number) {
        handler_.ScreenTag(tags.entries[t->second].text);
        tag_reported = true;
      }
    }
    const size_t at = static_cast<size_t>(it - order.begin());
    const size_t begin = at == 0 ? 0 : index.names_end[at - 1];
    handler_.ScreenIndexName(std::string_view{index.names}.substr(
        begin, index.names_end[at] - begin));
  }
  index.next = static_cast<size_t>(it - order.begin());
}

}  // namespace lorvane
