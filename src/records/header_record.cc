// Header record (rt_header). Its layout depends on FormatVersion:
//
//   FormatVersion 2 and 3, 20 bytes:
//     0 u16 options   2 u8 height   3 u8 width   4 u8 left margin
//     5 15 bytes CompressionInfo
//   FormatVersion 4, 5 bytes (9 bytes: the layout below, by its length):
//     0 u16 options   2 u8 height   3 u8 width   4 u8 left margin
//   every other FormatVersion, 41 included, 9 bytes:
//     0 u16 options   2 u16 main-index screen   4 u16 not used
//     6 u8 height     7 u8 width    8 u8 left margin
//
// Options bit 4 means the help file is case-sensitive.
//
// Compression record (rt_compression): a CompressionInfo, 15 bytes.
#include "helpfile/help_reader.h"

namespace lorvane {
namespace {

constexpr uint16_t kCaseSensitive = 4;

}  // namespace

void HelpReader::ReadHeaderRecord(const RecordInfo& record) {
  ReaderState& s = state_;
  if (s.format_version < 2) FatalError("can't handle this old format!");

  uint16_t options = ReadU16();
  uint8_t height, width, left_margin;
  if (s.format_version == 2 || s.format_version == 3) {
    height = ReadU8();
    width = ReadU8();
    left_margin = ReadU8();
    CompressionInfo info;
    ReadExact(info.bytes.data(), info.bytes.size());
    s.compression = info;
  } else if (s.format_version == 4 && record.header.length != 9) {
    // Real format-4 files come with both header layouts; the record's own
    // length tells which one it holds.
    height = ReadU8();
    width = ReadU8();
    left_margin = ReadU8();
  } else {
    s.main_index_screen = ReadU16();
    ReadU16();
    height = ReadU8();
    width = ReadU8();
    left_margin = ReadU8();
  }
  s.left_margin = left_margin;

  if (options & kCaseSensitive) out_.Line(";CASESENSE");
  out_.Write(";HEIGHT ");
  out_.Number(height);
  out_.LineEnd();
  out_.Write(";WIDTH ");
  out_.Number(width);
  out_.LineEnd();
  out_.Write(";LMARGIN ");
  out_.Number(left_margin);
  out_.LineEnd();
}

}  // namespace lorvane
