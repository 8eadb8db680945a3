#include "replay.h"

#include <string>

#include "io/output_buffer.h"

namespace lorvane::testing {

void Replay(const HelpFileContents& contents, HelpHandler& h) {
  const uint8_t held =
      HeldFormatVersion(contents.format_version, contents.version_byte);
  const bool old_layout = UsesOldKeywordLayout(held);
  h.Stamp(contents.stamp);
  h.Signature(contents.signature);
  h.Version(contents.format_version, contents.version_byte,
            static_cast<int32_t>(contents.stamp.size() + 2 +
                                 contents.signature.size() + 1));
  HeaderFields header;
  header.layout = HeaderLayoutFor(held, 9);
  header.options = static_cast<uint16_t>(contents.options);
  header.height = static_cast<uint8_t>(contents.height);
  header.width = static_cast<uint8_t>(contents.width);
  header.left_margin = static_cast<uint8_t>(contents.left_margin);
  if (header.layout == HeaderLayout::kHeader9) {
    header.main_index_screen = static_cast<uint16_t>(contents.main_index);
  }
  h.Header(header);

  for (const Tag& tag : contents.tags) {
    if (tag.id == kDescriptionTag) h.Description(tag.text);
  }
  std::vector<TagEntry> tags;
  for (const Tag& tag : contents.tags) {
    tags.push_back({static_cast<uint16_t>(tag.id), tag.text});
  }
  h.TagList(tags);
  std::vector<IndexEntry> index;
  for (const IndexName& n : contents.index) {
    index.push_back({static_cast<uint16_t>(index.size()), n.name,
                     static_cast<uint16_t>(n.screen)});
  }
  if (!index.empty()) h.IndexList(index);

  std::vector<uint32_t> offsets;
  uint32_t offset = 1000;
  for (const ScreenContents& screen : contents.screens) {
    for (size_t j = 0; j < screen.pages.size(); ++j) {
      offsets.push_back(offset);
      offset += 100;
    }
  }
  h.Contexts(offsets);

  uint16_t number = 0;
  for (const ScreenContents& screen : contents.screens) {
    for (size_t j = 0; j < screen.pages.size(); ++j, ++number) {
      const bool last = j + 1 == screen.pages.size();
      h.TextRecord();
      ScreenStart start;
      start.kind =
          j > 0 && !old_layout ? ScreenKind::kPage : ScreenKind::kScreen;
      start.number = number;
      start.offset = static_cast<int32_t>(offsets[number]);
      h.ScreenOpening(start);
      OutputBuffer& out = h.ScreenText();
      for (char c : screen.pages[j]) {
        if (c == '\n') {
          out.LineEnd();
        } else {
          out.Put(c);
        }
      }
      h.ScreenTextEnd();
      const std::vector<uint16_t> keys =
          last ? screen.keywords : std::vector<uint16_t>{};
      if (old_layout) {
        h.OldKeywordsBegin(static_cast<unsigned>(keys.size()));
        for (size_t k = 0; k < keys.size(); ++k) {
          h.OldKeywordEntry({static_cast<uint8_t>(k + 1), 2, 9, keys[k]});
        }
        if (last) h.EndScreen();
        continue;
      }
      h.PageLinks(j == 0 ? 0 : static_cast<uint16_t>(number - 1),
                  last ? 0 : static_cast<uint16_t>(number + 1));
      for (uint16_t k : keys) h.Keyword(k);
      for (const IndexName& n : contents.index) {
        if (n.screen == number) h.ScreenIndexName(n.name);
      }
      if (number == contents.main_index) h.MainIndex();
      if (last) h.EndScreen();
    }
  }
  h.EndOfHelpFile();
}

}  // namespace lorvane::testing
