/*
 * Turns the parts of a help file into bytes, each function appending its fields to the ByteWriter
 * in the order the format stores them. Record bodies are written apart from their header, which
 * needs the body's length beforehand. Most functions write what they are given, so values must
 * already fit their fields; the exceptions work something out first, as the index does with shared
 * name beginnings. Old-layout keywords need SetOldKeywordMoves before WriteOldKeywordBody, which
 * copies the moves as they stand.
 */
#include "helpfile/write/record_writer.h"

#include <algorithm>
#include <vector>

namespace lorvane {

void WritePrologue(ByteWriter& out, std::string_view stamp,
                   std::string_view signature, uint8_t format_byte,
                   uint8_t version_byte) {
  out.ZString(stamp)
      .U8(kStampEnd)
      .ZString(signature)
      .U8(format_byte)
      .U8(version_byte);
}

// The length covers the body alone, without these three bytes, and has 16 bits to fit in.
void WriteRecordHeader(ByteWriter& out, uint8_t type, unsigned length) {
  out.U8(type).U16(length);
}

void WriteHeaderBody(ByteWriter& out, const HeaderFields& fields,
                     const CompressionInfo& compression) {
  out.U16(fields.options);
  // The layouts share the options word and the three screen bytes. kHeader9 puts two words between
  // them, making 2 + 4 + 3 = 9 bytes, while kHeader20 puts the compression bytes after them.
  if (fields.layout == HeaderLayout::kHeader9) {
    out.U16(fields.main_index_screen.value_or(0)).U16(0);
  }
  out.U8(fields.height).U8(fields.width).U8(fields.left_margin);
  if (fields.layout == HeaderLayout::kHeader20) {
    WriteCompressionBody(out, compression);
  }
}

void WriteCompressionBody(ByteWriter& out, const CompressionInfo& info) {
  out.Bytes(std::string_view(reinterpret_cast<const char*>(info.bytes.data()),
                             info.bytes.size()));
}

CompressionInfo MakeCompressionInfo(std::string_view code_chars,
                                    uint8_t comp_type) {
  CompressionInfo info;
  info.bytes[0] = comp_type;
  // The codes start at bytes[2], so "ab" sets bytes[2] to 'a' and bytes[3] to 'b'. Stopping at
  // kCodeCharCount keeps a longer string from writing past the codes.
  for (size_t n = 0; n < kCodeCharCount && n < code_chars.size(); ++n) {
    info.bytes[2 + n] = static_cast<uint8_t>(code_chars[n]);
  }
  return info;
}

// The body can hold up to 65535 offsets, each below 2 to the power 24.
void WriteContextBody(ByteWriter& out, std::span<const uint32_t> offsets) {
  out.U16(static_cast<unsigned>(offsets.size()));
  for (uint32_t offset : offsets) out.U24(offset);
}

void WriteOldKeywordBody(ByteWriter& out, uint16_t page_before,
                         uint16_t screen_end,
                         std::span<const StoredOldKeyword> keywords) {
  // The count is a single byte, so a screen can hold at most 255 entries. The head takes 5 bytes
  // and each entry 9: three for its place, four moves and a two-byte value.
  out.U16(page_before)
      .U16(screen_end)
      .U8(static_cast<unsigned>(keywords.size()));
  for (const StoredOldKeyword& k : keywords) {
    out.U8(k.line).U8(k.first_column).U8(k.last_column);
    for (uint8_t m : k.moves) out.U8(m);
    out.U16(k.value);
  }
}

void SetOldKeywordMoves(std::span<StoredOldKeyword> keywords) {
  const size_t n = keywords.size();
  if (n == 0) return;
  // Reading order: by line, then first column; equal places keep their
  // order in the record.
  std::vector<size_t> reading(n);
  // Indices are sorted instead of the entries, because the moves name entries by their place in
  // the record, which must not change.
  for (size_t i = 0; i < n; ++i) reading[i] = i;
  std::stable_sort(reading.begin(), reading.end(), [&](size_t a, size_t b) {
    const StoredOldKeyword& x = keywords[a];
    const StoredOldKeyword& y = keywords[b];
    return x.line != y.line ? x.line < y.line : x.first_column < y.first_column;
  });
  auto number = [](size_t i) { return static_cast<uint8_t>(i + 1); };
  for (size_t r = 0; r < n; ++r) {
    StoredOldKeyword& k = keywords[reading[r]];
    // Adding n before subtracting 1 avoids going below zero: with three entries, r = 0 gives (0 +
    // 3 - 1) % 3 = 2, the last one. A lone entry points to itself.
    k.moves[0] = number(reading[(r + n - 1) % n]);
    k.moves[1] = number(reading[(r + 1) % n]);
  }
  // Above and below: reading order up to the first line that starts a
  // table (two or more entries, one of which begins in a column that a
  // later line uses too), and from that line on column order (first
  // column, then line), cyclic. This is what the readers' own files hold
  // for about 95 to 99 of every 100 entries.
  size_t table = n;  // where in `reading` the table starts
  for (size_t r = 0; r < n && table == n;) {
    size_t e = r;
    while (e < n && keywords[reading[e]].line == keywords[reading[r]].line) {
      ++e;
    }
    if (e - r >= 2) {
      for (size_t a = r; a < e && table == n; ++a) {
        for (size_t b = e; b < n; ++b) {
          if (keywords[reading[b]].first_column ==
              keywords[reading[a]].first_column) {
            table = r;
            break;
          }
        }
      }
    }
    r = e;
  }
  std::vector<size_t> order(reading);
  // In that example the order becomes (1,2), (3,2), (4,2), (3,20), (4,20), so below (3,2) comes
  // (4,2), and below (4,20) the cycle returns to (1,2). Without a table the range is empty and
  // reading order stands.
  std::stable_sort(order.begin() + static_cast<long>(table), order.end(),
                   [&](size_t a, size_t b) {
                     const StoredOldKeyword& x = keywords[a];
                     const StoredOldKeyword& y = keywords[b];
                     return x.first_column != y.first_column
                                ? x.first_column < y.first_column
                                : x.line < y.line;
                   });
  for (size_t r = 0; r < n; ++r) {
    StoredOldKeyword& k = keywords[order[r]];
    k.moves[2] = number(order[(r + n - 1) % n]);
    k.moves[3] = number(order[(r + 1) % n]);
  }
}

void WriteNewKeywordBody(ByteWriter& out, uint16_t up_context,
                         uint16_t down_context,
                         std::span<const uint16_t> keywords) {
  // Unlike the old layout, the count is a full word and each keyword is just its 16-bit value.
  out.U16(up_context)
      .U16(down_context)
      .U16(static_cast<unsigned>(keywords.size()));
  for (uint16_t k : keywords) out.U16(k);
}

void WriteIndexEntry(ByteWriter& out, unsigned taken,
                     std::string_view following, uint16_t screen) {
  out.U8(taken << kTakenOverShift |
         (static_cast<unsigned>(following.size()) & kFollowingMask))
      .Bytes(following)
      .U16(screen);
}

void WriteIndexBody(ByteWriter& out, std::span<const IndexEntry> entries) {
  out.U16(static_cast<unsigned>(entries.size()));
  std::string_view previous;
  for (const IndexEntry& e : entries) {
    // Entries are coded in the order given, since each depends on the name before it. The first
    // has an empty predecessor and is written whole; "opus" after "open" takes over 2 characters
    // and adds "us".
    const unsigned taken = TakenOver(previous, e.name);
    WriteIndexEntry(out, taken, std::string_view{e.name}.substr(taken),
                    e.screen);
    previous = e.name;
  }
}

void WriteTagBody(ByteWriter& out, std::span<const TagEntry> tags) {
  // No count goes ahead of the tags, unlike the index and context bodies, so an empty list writes
  // nothing.
  for (const TagEntry& t : tags) {
    out.U16(t.id)
        .U8(static_cast<unsigned>(std::min(t.text.size(), kMaxString)))
        .ZString(t.text);
  }
}

}  // namespace lorvane
