#include "help_file_builder.h"

#include "format/format.h"
#include "helpfile/write/byte_writer.h"
#include "helpfile/write/nibble_packer.h"
#include "helpfile/write/record_writer.h"

namespace lorvane::testing {

Bytes& Bytes::U8(unsigned v) {
  ByteWriter(s_).U8(v);
  return *this;
}
Bytes& Bytes::U16(unsigned v) {
  ByteWriter(s_).U16(v);
  return *this;
}
Bytes& Bytes::U24(unsigned v) {
  ByteWriter(s_).U24(v);
  return *this;
}
Bytes& Bytes::Str(std::string_view s) {
  s_.append(s);
  return *this;
}
Bytes& Bytes::Z(std::string_view s) {
  ByteWriter(s_).ZString(s);
  return *this;
}

HelpFileBuilder& HelpFileBuilder::Prologue(std::string_view stamp,
                                           std::string_view signature,
                                           uint8_t format_version,
                                           uint8_t version_byte) {
  std::string bytes;
  ByteWriter out(bytes);
  WritePrologue(out, stamp, signature, format_version, version_byte);
  bytes_.Str(bytes);
  return *this;
}

HelpFileBuilder& HelpFileBuilder::Record(uint8_t type, const Bytes& body) {
  return RecordWithLength(type, static_cast<unsigned>(body.size()), body);
}

HelpFileBuilder& HelpFileBuilder::RecordWithLength(uint8_t type,
                                                   unsigned length,
                                                   const Bytes& body) {
  std::string bytes;
  ByteWriter out(bytes);
  WriteRecordHeader(out, type, length);
  bytes_.Str(bytes).Append(body);
  return *this;
}

HelpFileBuilder& HelpFileBuilder::Raw(const Bytes& bytes) {
  bytes_.Append(bytes);
  return *this;
}

namespace {

// Runs `write` on a ByteWriter and returns what it wrote.
template <typename F>
Bytes Written(F write) {
  std::string bytes;
  ByteWriter out(bytes);
  write(out);
  return Bytes().Str(bytes);
}

HeaderFields Fields(HeaderLayout layout, unsigned options, unsigned height,
                    unsigned width, unsigned left_margin) {
  HeaderFields f;
  f.layout = layout;
  f.options = static_cast<uint16_t>(options);
  f.height = static_cast<uint8_t>(height);
  f.width = static_cast<uint8_t>(width);
  f.left_margin = static_cast<uint8_t>(left_margin);
  return f;
}

}  // namespace

Bytes HeaderBody9(unsigned options, unsigned main_index, unsigned height,
                  unsigned width, unsigned left_margin) {
  HeaderFields f =
      Fields(HeaderLayout::kHeader9, options, height, width, left_margin);
  f.main_index_screen = static_cast<uint16_t>(main_index);
  return Written([&](ByteWriter& out) { WriteHeaderBody(out, f, {}); });
}

Bytes HeaderBody5(unsigned options, unsigned height, unsigned width,
                  unsigned left_margin) {
  const HeaderFields f =
      Fields(HeaderLayout::kHeader5, options, height, width, left_margin);
  return Written([&](ByteWriter& out) { WriteHeaderBody(out, f, {}); });
}

Bytes HeaderBody20(unsigned options, unsigned height, unsigned width,
                   unsigned left_margin, const Bytes& compression) {
  // The compression part as given, whatever its size.
  return HeaderBody5(options, height, width, left_margin).Append(compression);
}

Bytes CompressionBody(std::string_view code_chars, unsigned comp_type) {
  const CompressionInfo info =
      MakeCompressionInfo(code_chars, static_cast<uint8_t>(comp_type));
  return Written([&](ByteWriter& out) { WriteCompressionBody(out, info); });
}

Bytes ContextBody(const std::vector<uint32_t>& offsets) {
  return Written([&](ByteWriter& out) { WriteContextBody(out, offsets); });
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
  return Written([&](ByteWriter& out) {
    WriteNewKeywordBody(out, static_cast<uint16_t>(up),
                        static_cast<uint16_t>(down), keywords);
  });
}

Bytes OldKeywordBody(unsigned screen_end, const std::vector<OldKeyword>& keys) {
  std::vector<StoredOldKeyword> entries;
  for (const OldKeyword& k : keys) {
    entries.push_back(
        {static_cast<uint8_t>(k.line), static_cast<uint8_t>(k.first_column),
         static_cast<uint8_t>(k.last_column), static_cast<uint16_t>(k.value)});
  }
  return Written([&](ByteWriter& out) {
    WriteOldKeywordBody(out, 0, static_cast<uint16_t>(screen_end), entries);
  });
}

Bytes IndexBody(unsigned count, const std::vector<IndexItem>& items) {
  return Written([&](ByteWriter& out) {
    out.U16(count);
    for (const IndexItem& item : items) {
      WriteIndexEntry(out, item.taken, item.following,
                      static_cast<uint16_t>(item.screen));
    }
  });
}

Bytes IndexBody(const std::vector<IndexItem>& items) {
  return IndexBody(static_cast<unsigned>(items.size()), items);
}

Bytes TagBody(const std::vector<Tag>& tags) {
  std::vector<TagEntry> entries;
  for (const Tag& t : tags)
    entries.push_back({static_cast<uint16_t>(t.id), t.text});
  return Written([&](ByteWriter& out) { WriteTagBody(out, entries); });
}

Bytes EncodeText(std::string_view code_chars, std::string_view text) {
  // The builder's texts end their lines in '\n'; the packer's in CR LF.
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  NibblePacker packer(MakeCompressionInfo(code_chars));
  std::string packed;
  packer.Pack(crlf, packed);
  return Bytes().Str(packed);
}

std::string BuildHelpFile(const HelpFileContents& contents) {
  const bool old_layout = UsesOldKeywordLayout(
      HeldFormatVersion(contents.format_version, contents.version_byte));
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
  if (!contents.index.empty()) {
    std::vector<IndexEntry> entries;
    for (const IndexName& n : contents.index) {
      entries.push_back({static_cast<uint16_t>(entries.size()), n.name,
                         static_cast<uint16_t>(n.screen)});
    }
    b.Record(kIndex,
             Written([&](ByteWriter& out) { WriteIndexBody(out, entries); }));
  }
  // The screens' records, laid out once to learn their offsets.
  struct Page {
    Bytes text, keywords;
    bool in_context;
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
      } else if (screen.in_context) {
        page.keywords =
            KeywordBody(j == 0 ? 0 : number - 1, last ? 0 : number + 1, keys);
      } else {
        // Pages that the context table does not hold are numbered 65535.
        page.keywords =
            KeywordBody(j == 0 ? 0 : 0xFFFF, last ? 0 : 0xFFFF, keys);
      }
      page.in_context = screen.in_context;
      pages.push_back(page);
    }
  }
  std::vector<uint32_t> offsets;
  size_t at = b.Size() + 3 + 2 + 3 * pages.size();
  for (const Page& p : pages) {
    offsets.push_back(p.in_context ? static_cast<uint32_t>(at) : 0);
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
