// Keyword record (rt_keywords): closes the screen read last. Two layouts,
// chosen by FormatVersion.
//
// Old layout (FormatVersion below 5, and 41):
//   0 u16 not used   2 u16 screen-end word (0: the screen ends)
//   4 u8  keyword count, then that many entries of 9 bytes:
//     0 u8 line   1 u8 first column   2 u8 last column   3 4 bytes not used
//     7 u16 keyword value
//
// New layout (every other FormatVersion):
//   0 u16 UpContext   2 u16 DownContext   4 u16 keyword count
//   6     the keyword values, u16 each
#include <algorithm>

#include "helpfile/help_reader.h"

namespace lorvane {
namespace {

bool UsesOldLayout(uint8_t format_version) {
  return format_version < 5 || format_version == 41;
}

}  // namespace

void HelpReader::ReadKeywordRecord(const RecordInfo& /*record*/) {
  ReaderState& s = state_;
  if (UsesOldLayout(s.format_version)) {
    ReadU16();
    uint16_t screen_end = ReadU16();
    uint8_t count = ReadU8();
    if (count > 0) {
      out_.LineEnd();
      for (unsigned i = 0; i < count; ++i) {
        uint8_t entry[9];
        ReadExact(entry, sizeof entry);
        uint16_t value = static_cast<uint16_t>(entry[7] | entry[8] << 8);
        out_.Write(";KEYWORD4 ");
        out_.Number(value);
        out_.Write(" AT (");
        out_.Number(entry[0]);
        out_.Put(',');
        out_.Number(int{entry[1]} - s.left_margin);
        out_.Put('-');
        out_.Number(int{entry[2]} - s.left_margin);
        out_.Line(")");
      }
    }
    if (screen_end == 0) {
      out_.LineEnd();
      out_.Line(";ENDSCREEN");
    }
    return;
  }

  s.up_context = ReadU16();
  s.down_context = ReadU16();
  s.keyword_count = ReadU16();
  if (s.up_context != 0 && s.up_context != s.previous_screen) {
    FatalError("bad page numbering (UpContext)");
  }
  // The count is signed: 32768 and above read no keyword.
  int16_t count = static_cast<int16_t>(s.keyword_count);
  for (int i = 0; i < count; ++i) {
    out_.Write(";KEYWORD ");
    out_.Number(ReadU16());
    out_.LineEnd();
  }
  WriteIndexLines(s.current_screen);
  if (s.current_screen == s.main_index_screen) out_.Line(";MAININDEX");
  if (s.down_context == 0) out_.Line(";ENDSCREEN");
}

// The index entries of `screen`, in index-list order, each as an ";INDEX"
// line; before the first of them that has a tag, one ";SCREENTAG" line with
// that tag (of several tags of its number, the one read last). Both lists
// are indexed once after they change, so a keyword record costs time in
// proportion to its own lines.
void HelpReader::WriteIndexLines(uint16_t screen) {
  IndexList& index = state_.index_list;
  if (!index.lookup_valid) {
    // Entry positions ordered by (screen, position in the list).
    index.order.resize(index.entries.size());
    for (uint32_t i = 0; i < index.order.size(); ++i) index.order[i] = i;
    std::stable_sort(index.order.begin(), index.order.end(),
                     [&index](uint32_t a, uint32_t b) {
                       return index.entries[a].screen < index.entries[b].screen;
                     });
    index.lookup_valid = true;
  }
  TagList& tags = state_.tag_list;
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

  auto first = std::partition_point(index.order.begin(), index.order.end(),
                                    [&index, screen](uint32_t i) {
                                      return index.entries[i].screen < screen;
                                    });
  bool tag_written = false;
  for (auto it = first;
       it != index.order.end() && index.entries[*it].screen == screen; ++it) {
    const IndexEntry& e = index.entries[*it];
    if (!tag_written) {
      auto t = std::lower_bound(
          tags.latest.begin(), tags.latest.end(), e.number,
          [](const auto& tag, uint16_t id) { return tag.first < id; });
      if (t != tags.latest.end() && t->first == e.number) {
        out_.Write(";SCREENTAG ");
        out_.Line(tags.entries[t->second].text);
        tag_written = true;
      }
    }
    out_.Write(";INDEX ");
    out_.Line(e.name);
  }
}

}  // namespace lorvane
