// The pieces of a help file, the counterpart of what the reader reads: the
// prologue, the record header and the body of every record kind in every
// layout. Each appends to a ByteWriter; the layouts are those of
// format/format.h.
#ifndef LORVANE_WRITE_RECORD_WRITER_H_
#define LORVANE_WRITE_RECORD_WRITER_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/format.h"
#include "format/help_handler.h"
#include "helpfile/write/byte_writer.h"

namespace lorvane {

// Stamp, the byte kStampEnd, signature, FormatVersion byte, version byte.
void WritePrologue(ByteWriter& out, std::string_view stamp,
                   std::string_view signature, uint8_t format_byte,
                   uint8_t version_byte);

// Type and body length; the body follows.
void WriteRecordHeader(ByteWriter& out, uint8_t type, unsigned length);
inline void WriteRecordHeader(ByteWriter& out, RecordType type,
                              unsigned length) {
  WriteRecordHeader(out, static_cast<uint8_t>(type), length);
}

// rt_header in `fields.layout`: kHeader20 carries `compression`, kHeader9
// the main-index screen (0 when unset) and 0 for the longest text body,
// which the help-file writer fills in once its texts are written.
void WriteHeaderBody(ByteWriter& out, const HeaderFields& fields,
                     const CompressionInfo& compression);
// rt_compression.
void WriteCompressionBody(ByteWriter& out, const CompressionInfo& info);
// A CompressionInfo of comptype `comp_type` whose code n is the character
// code_chars[n - 1]; missing characters are 0, extra ones ignored.
CompressionInfo MakeCompressionInfo(std::string_view code_chars,
                                    uint8_t comp_type = ct_nibble);

// rt_contexts: the count and the offsets, 24 bits each.
void WriteContextBody(ByteWriter& out, std::span<const uint32_t> offsets);

// rt_keywords, old layout. The entry's columns are the stored bytes (the
// reader shows them less the left margin); `moves` are the 1-based numbers
// of the entries that the arrow keys move to (previous, next, above,
// below), as SetOldKeywordMoves gives them.
struct StoredOldKeyword {
  uint8_t line = 0;
  uint8_t first_column = 0;
  uint8_t last_column = 0;
  uint16_t value = 0;
  std::array<uint8_t, 4> moves{};
};
// `page_before` and `screen_end` are the head's two words: the screen
// number of the page before (0 on a first page) and 0 when the screen ends,
// else the screen number of the page after.
void WriteOldKeywordBody(ByteWriter& out, uint16_t page_before,
                         uint16_t screen_end,
                         std::span<const StoredOldKeyword> keywords);
// Sets the moves of each entry: previous and next in reading order (line,
// then first column), cyclic; above and below in reading order before the
// screen's first table and in column order from there on (see the
// definition).
void SetOldKeywordMoves(std::span<StoredOldKeyword> keywords);
// rt_keywords, new layout.
void WriteNewKeywordBody(ByteWriter& out, uint16_t up_context,
                         uint16_t down_context,
                         std::span<const uint16_t> keywords);

// rt_index: the count and the entries, each name front-coded against the
// one before (as many leading characters taken over as match, at most
// kMaxTakenOver). Names longer than kMaxIndexName, and names that would
// need more than kMaxFollowing characters of their own, are the caller's to
// refuse: see IndexNameFits.
void WriteIndexBody(ByteWriter& out, std::span<const IndexEntry> entries);
// (TakenOver and IndexNameFits are the format's: format/format.h.)
// One entry as given: the lengths byte from `taken` and the size of
// `following` (its low 5 bits), then `following` whole and the screen.
void WriteIndexEntry(ByteWriter& out, unsigned taken,
                     std::string_view following, uint16_t screen);

// rt_tags: id, the text's length (at most 255), the text and its zero
// byte, for each tag.
void WriteTagBody(ByteWriter& out, std::span<const TagEntry> tags);

}  // namespace lorvane

#endif  // LORVANE_WRITE_RECORD_WRITER_H_
