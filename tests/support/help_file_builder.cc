#include "help_file_builder.h"

namespace lorvane::testing {

Bytes& Bytes::U8(unsigned v) {
  s_.push_back(static_cast<char>(v & 0xFF));
  return *this;
}
Bytes& Bytes::U16(unsigned v) { return U8(v).U8(v >> 8); }
Bytes& Bytes::U24(unsigned v) { return U8(v).U8(v >> 8).U8(v >> 16); }
Bytes& Bytes::Str(std::string_view s) {
  s_.append(s);
  return *this;
}
Bytes& Bytes::Z(std::string_view s) { return Str(s).U8(0); }

HelpFileBuilder& HelpFileBuilder::Prologue(std::string_view stamp,
                                           std::string_view signature,
                                           uint8_t format_version,
                                           uint8_t version_byte) {
  bytes_.Z(stamp).U8(26).Z(signature).U8(format_version).U8(version_byte);
  return *this;
}

HelpFileBuilder& HelpFileBuilder::Record(uint8_t type, const Bytes& body) {
  return RecordWithLength(type, static_cast<unsigned>(body.size()), body);
}

HelpFileBuilder& HelpFileBuilder::RecordWithLength(uint8_t type,
                                                   unsigned length,
                                                   const Bytes& body) {
  bytes_.U8(type).U16(length).Append(body);
  return *this;
}

HelpFileBuilder& HelpFileBuilder::Raw(const Bytes& bytes) {
  bytes_.Append(bytes);
  return *this;
}

Bytes HeaderBody9(unsigned options, unsigned main_index, unsigned height,
                  unsigned width, unsigned left_margin) {
  return Bytes()
      .U16(options)
      .U16(main_index)
      .U16(0)
      .U8(height)
      .U8(width)
      .U8(left_margin);
}

Bytes HeaderBody5(unsigned options, unsigned height, unsigned width,
                  unsigned left_margin) {
  return Bytes().U16(options).U8(height).U8(width).U8(left_margin);
}

Bytes HeaderBody20(unsigned options, unsigned height, unsigned width,
                   unsigned left_margin, const Bytes& compression) {
  return HeaderBody5(options, height, width, left_margin).Append(compression);
}

Bytes CompressionBody(std::string_view code_chars, unsigned comp_type) {
  std::string chars(code_chars.substr(0, 13));
  chars.resize(13, '\0');
  return Bytes().U8(comp_type).U8(0).Str(chars);
}

Bytes ContextBody(const std::vector<uint32_t>& offsets) {
  Bytes b;
  b.U16(static_cast<unsigned>(offsets.size()));
  for (uint32_t o : offsets) b.U24(o);
  return b;
}

Bytes Nibbles(const std::vector<uint8_t>& nibbles) {
  Bytes b;
  for (size_t i = 0; i < nibbles.size(); i += 2) {
    unsigned low = nibbles[i] & 15;
    unsigned high = i + 1 < nibbles.size() ? nibbles[i + 1] & 15 : 0;
    b.U8(low | high << 4);
  }
  return b;
}

Bytes KeywordBody(unsigned up, unsigned down,
                  const std::vector<uint16_t>& keywords) {
  Bytes b;
  b.U16(up).U16(down).U16(static_cast<unsigned>(keywords.size()));
  for (uint16_t k : keywords) b.U16(k);
  return b;
}

Bytes OldKeywordBody(unsigned screen_end, const std::vector<OldKeyword>& keys) {
  Bytes b;
  b.U16(0).U16(screen_end).U8(static_cast<unsigned>(keys.size()));
  for (const OldKeyword& k : keys) {
    b.U8(k.line)
        .U8(k.first_column)
        .U8(k.last_column)
        .U16(0)
        .U16(0)
        .U16(k.value);
  }
  return b;
}

Bytes IndexBody(unsigned count, const std::vector<IndexItem>& items) {
  Bytes b;
  b.U16(count);
  for (const IndexItem& item : items) {
    b.U8(item.taken << 5 | (static_cast<unsigned>(item.following.size()) & 31))
        .Str(item.following)
        .U16(item.screen);
  }
  return b;
}

Bytes IndexBody(const std::vector<IndexItem>& items) {
  return IndexBody(static_cast<unsigned>(items.size()), items);
}

Bytes TagBody(const std::vector<Tag>& tags) {
  Bytes b;
  for (const Tag& t : tags) b.U16(t.id).U8(0).Z(t.text);
  return b;
}

namespace {

// The codes that write `c` once: a line end, a character code or a
// literal byte.
void CodeOf(std::string_view code_chars, char c, std::vector<uint8_t>& out) {
  if (c == '\n') {
    out.push_back(0);
    return;
  }
  size_t at = code_chars.substr(0, 13).find(c);
  if (at != std::string_view::npos) {
    out.push_back(static_cast<uint8_t>(at + 1));
    return;
  }
  uint8_t b = static_cast<uint8_t>(c);
  out.push_back(15);
  out.push_back(b & 15);
  out.push_back(static_cast<uint8_t>(b >> 4));
}

}  // namespace

Bytes EncodeText(std::string_view code_chars, std::string_view text) {
  std::vector<uint8_t> n;
  for (size_t i = 0; i < text.size();) {
    size_t run = 1;
    while (i + run < text.size() && text[i + run] == text[i] && run < 17) {
      ++run;
    }
    if (run >= 2) {
      n.push_back(14);
      n.push_back(static_cast<uint8_t>(run - 2));
      CodeOf(code_chars, text[i], n);
    } else {
      CodeOf(code_chars, text[i], n);
    }
    i += run;
  }
  // An odd count would leave a code 0 (a line end) in the last high half:
  // the dropped literal byte 1 evens it out and writes nothing.
  if (n.size() % 2 != 0) {
    n.push_back(15);
    n.push_back(1);
    n.push_back(0);
  }
  return Nibbles(n);
}

namespace {

bool OldKeywordLayout(uint8_t format_version, uint8_t version_byte) {
  if (format_version == 4 && version_byte == 2) return true;
  return format_version < 5 || format_version == 41;
}

Bytes FrontCodedIndex(const std::vector<IndexName>& names) {
  std::vector<IndexItem> items;
  std::string previous;
  for (const IndexName& n : names) {
    unsigned taken = 0;
    while (taken < 7 && taken < previous.size() && taken < n.name.size() &&
           previous[taken] == n.name[taken]) {
      ++taken;
    }
    items.push_back({taken, n.name.substr(taken), n.screen});
    previous = n.name;
  }
  return IndexBody(items);
}

}  // namespace

std::string BuildHelpFile(const HelpFileContents& contents) {
  const bool old_layout =
      OldKeywordLayout(contents.format_version, contents.version_byte);
  HelpFileBuilder b;
  b.Prologue(contents.stamp, contents.signature, contents.format_version,
             contents.version_byte);
  if (contents.format_version == 2 || contents.format_version == 3) {
    b.Record(kHeader, HeaderBody20(contents.options, contents.height,
                                   contents.width, contents.left_margin,
                                   CompressionBody(contents.code_chars)));
  } else {
    b.Record(kHeader,
             HeaderBody9(contents.options, contents.main_index, contents.height,
                         contents.width, contents.left_margin));
    b.Record(kCompression, CompressionBody(contents.code_chars));
  }
  if (!contents.tags.empty()) b.Record(kTags, TagBody(contents.tags));
  if (!contents.index.empty())
    b.Record(kIndex, FrontCodedIndex(contents.index));

  // The screens' records, laid out once to learn their offsets.
  struct Page {
    Bytes text, keywords;
  };
  std::vector<Page> pages;
  unsigned number = 0;
  for (const ScreenContents& screen : contents.screens) {
    for (size_t j = 0; j < screen.pages.size(); ++j, ++number) {
      bool last = j + 1 == screen.pages.size();
      std::vector<uint16_t> keys;
      if (last) keys = screen.keywords;
      Page page;
      page.text = EncodeText(contents.code_chars, screen.pages[j]);
      if (old_layout) {
        std::vector<OldKeyword> old;
        for (size_t k = 0; k < keys.size(); ++k) {
          old.push_back({static_cast<unsigned>(k + 1), contents.left_margin + 2,
                         contents.left_margin + 9, keys[k]});
        }
        page.keywords = OldKeywordBody(last ? 0 : 1, old);
      } else {
        page.keywords =
            KeywordBody(j == 0 ? 0 : number - 1, last ? 0 : number + 1, keys);
      }
      pages.push_back(page);
    }
  }
  std::vector<uint32_t> offsets;
  size_t at = b.Size() + 3 + 2 + 3 * pages.size();
  for (const Page& p : pages) {
    offsets.push_back(static_cast<uint32_t>(at));
    at += 3 + p.text.size() + 3 + p.keywords.size();
  }
  b.Record(kContexts, ContextBody(offsets));
  for (const Page& p : pages) {
    b.Record(kText, p.text);
    b.Record(kKeywords, p.keywords);
  }
  return b.Build();
}

}  // namespace lorvane::testing
