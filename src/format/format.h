// The on-disk help-file format, shared by the reader, the writer, the test
// support and the fuzzers: record types, record layouts and their limits, the
// FormatVersion rules, the nibble code and the fatal messages. Nothing else
// in the tree spells out a layout size, a limit or a message.
//
// Numbers of more than one byte are little-endian; positions are signed
// 32-bit byte counts from the start of the file.
//
// A help file is a prologue and then records up to the end of the file:
//
//   prologue   stamp (zero-terminated), the byte 26, signature
//              (zero-terminated), FormatVersion u8, version byte u8
//   record     type u8, body length u16, body
#ifndef LORVANE_FORMAT_FORMAT_H_
#define LORVANE_FORMAT_FORMAT_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorvane {

// ---------------------------------------------------------------------------
// Prologue

// The byte between the stamp and the signature.
inline constexpr uint8_t kStampEnd = 26;
// Strings (stamp, signature, tag texts) keep at most this many characters.
inline constexpr size_t kMaxString = 255;

// The FormatVersion byte of format 4 with version byte 2 is held as 41: the
// header record of the newer formats with the keyword records of the older.
inline constexpr uint8_t kFormat41 = 41;
// Formats 0 and 1 have no readable header record.
inline constexpr uint8_t kFirstReadableFormat = 2;
// The format versions named by the help compiler's own releases.
inline constexpr uint8_t kFormatTasm2 = 5;
inline constexpr uint8_t kFormatTp60 = 51;
inline constexpr uint8_t kFormatTp70 = 52;

// The FormatVersion that the rest of the file is read by.
constexpr uint8_t HeldFormatVersion(uint8_t format_byte, uint8_t version_byte) {
  return format_byte == 4 && version_byte == 2 ? kFormat41 : format_byte;
}

// The old keyword layout (";KEYWORD4", places on the screen) is that of the
// formats below 5 and of 41; every other format has the new one.
constexpr bool UsesOldKeywordLayout(uint8_t held_format) {
  return held_format < 5 || held_format == kFormat41;
}

// ---------------------------------------------------------------------------
// Records

inline constexpr size_t kRecordHeaderSize = 3;  // type u8, length u16
inline constexpr size_t kMaxRecordBody = 65535;

enum class RecordType : uint8_t {
  rt_header = 0,
  rt_contexts = 1,
  rt_text = 2,
  rt_keywords = 3,
  rt_index = 4,
  rt_compression = 5,
  rt_tags = 6,
};
// Types from 7 up have no handler: nothing of their body is read.
inline constexpr unsigned kRecordTypeCount = 7;

// Screen number that stands for no screen (the -1 of a failed lookup).
inline constexpr uint16_t kNoScreen = 0xFFFF;

// Compression info, 15 bytes: the compression record's whole body, and part
// of the 20-byte header record.
//   0  u8       comptype, ct_nibble
//   1  u8       not used
//   2  13 x u8  CodeChars: byte 1 + n is the character of nibble code n
inline constexpr uint8_t ct_nibble = 2;
inline constexpr size_t kCodeCharCount = 13;
struct CompressionInfo {
  static constexpr size_t kSize = 15;
  std::array<uint8_t, kSize> bytes{};
  uint8_t comp_type() const { return bytes[0]; }
  // The character of nibble code `code`, 1 to 13.
  uint8_t CodeChar(unsigned code) const { return bytes[1 + code]; }
};

// Header record (rt_header); the layout follows the held FormatVersion.
//   kHeader20 (formats 2, 3):
//     0 u16 options   2 u8 height   3 u8 width   4 u8 left margin
//     5 15 bytes CompressionInfo
//   kHeader5 (format 4):
//     0 u16 options   2 u8 height   3 u8 width   4 u8 left margin
//   kHeader9 (every other format, 41 included):
//     0 u16 options   2 u16 main-index screen
//     4 u16 the longest text record body in the file (the readers size
//           their topic buffer by it; the decompiler does not use it)
//     6 u8 height     7 u8 width    8 u8 left margin
// Every format-4 file that the readers accept has the 9-byte layout, which
// is what the writer gives format 4.
enum class HeaderLayout : uint8_t { kHeader20, kHeader5, kHeader9 };
inline constexpr size_t kHeader20Size = 20;
inline constexpr size_t kHeader5Size = 5;
inline constexpr size_t kHeader9Size = 9;
// Options: the bit of value 4 makes the help file case-sensitive.
inline constexpr uint16_t kCaseSensitive = 4;

// Real format-4 files come with both header layouts: there the record's
// length tells which one it holds (9 bytes: the 9-byte layout).
constexpr HeaderLayout HeaderLayoutFor(uint8_t held_format,
                                       uint16_t record_length) {
  if (held_format == 2 || held_format == 3) return HeaderLayout::kHeader20;
  if (held_format == 4 && record_length != kHeader9Size) {
    return HeaderLayout::kHeader5;
  }
  return HeaderLayout::kHeader9;
}
// The layout a writer gives a header record: format 4 takes the 9-byte
// layout, which is the one its readers accept.
constexpr HeaderLayout WrittenHeaderLayout(uint8_t held_format) {
  return held_format == 2 || held_format == 3 ? HeaderLayout::kHeader20
                                              : HeaderLayout::kHeader9;
}
// The screen that the help files of the old keyword layout name as their
// main index (the readers' index key opens it).
inline constexpr uint16_t kOldMainIndexScreen = 100;
constexpr size_t HeaderSize(HeaderLayout layout) {
  return layout == HeaderLayout::kHeader20  ? kHeader20Size
         : layout == HeaderLayout::kHeader5 ? kHeader5Size
                                            : kHeader9Size;
}

// Context record (rt_contexts): the file offsets of the text records, by
// screen number.
//   0 u16 count (at most kMaxContexts)   2 count x u24 offsets
inline constexpr size_t kMaxContexts = 16000;
inline constexpr size_t kContextEntrySize = 3;
// The largest offset a context entry can hold, which marks a screen number
// that leads to no text; so a text record starts at kMaxTextOffset at the
// latest. Several numbers may lead to one text.
inline constexpr uint32_t kMaxContextOffset = 0xFFFFFF;
inline constexpr uint32_t kNoTextOffset = kMaxContextOffset;
inline constexpr uint32_t kMaxTextOffset = kNoTextOffset - 1;

// Text record (rt_text): the body is the packed text of one screen or page
// in the nibble code below; its length is the body's only length. In the
// new keyword layout a text ends with the literal byte 1 (the end mark the
// readers stop at, which the decompiler drops), then at most one nibble
// that fills the last byte.

// Keyword record (rt_keywords), old layout; one follows every text record:
//   0 u16 the page before: the screen number of the text record before,
//         0 on a screen's first page (the decompiler does not use it)
//   2 u16 screen-end word: 0 when the screen ends, else the screen number
//         of the page that follows
//   4 u8  keyword count, then that many entries of 9 bytes:
//     0 u8 line   1 u8 first column   2 u8 last column
//     3 4 x u8 where the arrow keys move the selection, as 1-based entry
//         numbers: the previous and next entry, the entry above and below
//         (the decompiler does not use them)
//     7 u16 keyword value
inline constexpr size_t kOldKeywordHeadSize = 5;
inline constexpr size_t kOldKeywordEntrySize = 9;
inline constexpr size_t kMaxOldKeywords = 255;
// New layout:
//   0 u16 UpContext   2 u16 DownContext   4 u16 keyword count
//   6     the keyword values, u16 each; a count of 32768 or more, taken as
//         signed, reads none
inline constexpr size_t kNewKeywordHeadSize = 6;
inline constexpr size_t kMaxNewKeywords = 32767;

// Index record (rt_index):
//   0 u16 entry count; counts from 1 to 32768 read that many entries
//   2     entries, each:
//     0 u8  lengths: bits 7-5 characters taken over from the previous name,
//           bits 4-0 characters that follow
//     1     the following characters
//     +     u16 screen number
inline constexpr size_t kMaxIndexName = 32;
inline constexpr unsigned kMaxTakenOver = 7;
inline constexpr unsigned kMaxFollowing = 31;
inline constexpr size_t kMaxIndexEntries = 32768;
inline constexpr unsigned kTakenOverShift = 5;
inline constexpr uint8_t kFollowingMask = 31;

// The bytes of an index record beside its entries' own characters: the
// count, and each entry's lengths byte and screen number.
inline constexpr size_t kIndexCountSize = 2;
inline constexpr size_t kIndexEntryFixedSize = 3;

// How many leading characters `name` takes over from `previous`, the name
// before it in an index record.
constexpr unsigned TakenOver(std::string_view previous, std::string_view name) {
  const size_t most =
      std::min({size_t{kMaxTakenOver}, previous.size(), name.size()});
  unsigned taken = 0;
  while (taken < most && previous[taken] == name[taken]) ++taken;
  return taken;
}
// Whether `name` can follow `previous` in an index record.
constexpr bool IndexNameFits(std::string_view previous, std::string_view name) {
  return name.size() <= kMaxIndexName &&
         name.size() - TakenOver(previous, name) <= kMaxFollowing;
}

struct IndexEntry {
  uint16_t number = 0;  // sequence number within its record
  std::string name;     // at most kMaxIndexName characters
  uint16_t screen = 0;
};

// Tag record (rt_tags): tags up to the end of the record, each:
//   0 u16 id: kDescriptionTag for the help file's description, else the
//         number of an index entry
//   2 u8  the text's length (at most 255; the decompiler does not use it)
//   3     text, zero-terminated
inline constexpr uint16_t kDescriptionTag = 0xFFFF;
// The bytes of a tag beside its text: the id, the length and the zero.
inline constexpr size_t kTagFixedSize = 4;
struct TagEntry {
  uint16_t id = 0;
  std::string text;  // at most kMaxString characters
};

// ---------------------------------------------------------------------------
// The nibble code of packed screen text. Each body byte holds two codes, the
// low half first:
//
//   0       NC_LineEnd: a line end
//   1..13   CodeChars[code]
//   14      NC_RepChar: count k, code c, and for c = 15 a byte; writes what c
//           gives k + 2 times (a c of 14 is refused)
//   15      NC_Literal: a byte, low half then high half; the lone byte 1 is
//           dropped, a repeated one is written
inline constexpr uint8_t NC_LineEnd = 0;
inline constexpr uint8_t NC_FirstChar = 1;
inline constexpr uint8_t NC_LastChar = 13;
inline constexpr uint8_t NC_RepChar = 14;
inline constexpr uint8_t NC_Literal = 15;
inline constexpr unsigned kMinRepeat = 2;
inline constexpr unsigned kMaxRepeat = 17;
// The byte that a lone literal cannot carry.
inline constexpr uint8_t kDroppedLiteral = 1;

// ---------------------------------------------------------------------------
// The rules a help file can break, each with its report.
enum class FatalKind : uint8_t {
  kNoStampEnd,       // the byte after the stamp is not kStampEnd
  kBadRecord,        // a body not consumed exactly as its length says
  kOldFormat,        // a header record in format 0 or 1
  kNotNibble,        // a compression record whose comptype is not ct_nibble
  kTooManyContexts,  // a context record of more than kMaxContexts entries
  kBadDownContext,   // a text record that is not the announced next page
  kBadUpContext,     // a keyword record whose UpContext is not the screen
                     // before
  kNestedRepeat,     // a repeat code inside a repeat
};
inline constexpr size_t kFatalKindCount = 8;

inline constexpr std::array<std::string_view, kFatalKindCount> kFatalMessages =
    {
        "$1a after stamp expected",       "bad record",
        "can't handle this old format!",  "comptype ct_nibble expected",
        "too much context entries",       "bad page numbering (DownContext)",
        "bad page numbering (UpContext)", "NC_RepChar nested",
};
constexpr std::string_view FatalMessage(FatalKind kind) {
  return kFatalMessages[static_cast<size_t>(kind)];
}

}  // namespace lorvane

#endif  // LORVANE_FORMAT_FORMAT_H_
