#include "source/hlx_writer.h"

#include "io/hex.h"

namespace lorvane {

void HlxWriter::WriteHeaderBlock(const HlxHeaderBlock& block) {
  const std::string stars(75, '*');
  out_.Line(";CBEGIN");
  out_.Line(stars);
  out_.Line("          Borland helpfile " + block.help_file);
  out_.Line("          decompiled with " + block.program + " " + block.version);
  out_.Line("          rebuild: HL.EXE -e100 -p -i -o" + block.help_file + " " +
            block.source_name + kHlxExtension);
  out_.Line(stars);
  out_.Line(";CEND");
  out_.LineEnd();
}

void HlxWriter::Stamp(std::string_view stamp) {
  out_.Write(";STAMP ");
  out_.Line(stamp);
}

void HlxWriter::Signature(std::string_view signature) {
  out_.Write(";SIGNATURE ");
  out_.Line(signature);
}

void HlxWriter::Version(uint8_t format_byte, uint8_t version_byte,
                        int32_t format_byte_position) {
  out_.Write(";VERSION ");
  out_.Number(version_byte);
  out_.LineEnd();
  // Where a rebuild gives another FormatVersion byte, the comment names the
  // byte to patch: the FormatVersion byte itself.
  const std::string patch_at =
      HexLong(static_cast<uint32_t>(format_byte_position)) + "h";
  switch (format_byte) {
    case kFormatTp70:
      out_.Line(";COMMENT FormatVersion 52 (TP70)");
      break;
    case kFormatTp60:
      out_.Line(";COMMENT FormatVersion 51 (TP60)");
      out_.Line(";COMMENT patch 34h into 33h on fileposition " + patch_at);
      break;
    case kFormatTasm2:
      out_.Line(";COMMENT FormatVersion 5 (TASM 2)");
      out_.Line(";COMMENT patch 34h into 5h on fileposition " + patch_at);
      break;
    default:
      out_.Write(";COMMENT FormatVersion ");
      out_.Number(format_byte);
      out_.Line(", can't rebuild with HL.EXE V6.10 !!");
      break;
  }
}

void HlxWriter::Header(const HeaderFields& fields) {
  if (fields.options & kCaseSensitive) out_.Line(";CASESENSE");
  out_.Write(";HEIGHT ");
  out_.Number(fields.height);
  out_.LineEnd();
  out_.Write(";WIDTH ");
  out_.Number(fields.width);
  out_.LineEnd();
  out_.Write(";LMARGIN ");
  out_.Number(fields.left_margin);
  out_.LineEnd();
}

void HlxWriter::TextRecord() {
  out_.LineEnd();
  out_.LineEnd();
}

void HlxWriter::ScreenOpening(const ScreenStart& start) {
  switch (start.kind) {
    case ScreenKind::kPage:
      out_.Write(";PAGE ");
      out_.Number(start.number);
      break;
    case ScreenKind::kNoScreen:
      out_.Write(";SCREEN noscreen");
      out_.Number(start.offset);
      break;
    case ScreenKind::kScreen:
      out_.Write(";SCREEN ");
      out_.Number(start.number);
      break;
  }
  out_.LineEnd();
}

void HlxWriter::OldKeywordsBegin(unsigned count) {
  old_keywords_ = true;
  if (count > 0) out_.LineEnd();
}

void HlxWriter::OldKeywordEntry(const OldKeyword& keyword) {
  out_.Write(";KEYWORD4 ");
  out_.Number(keyword.value);
  out_.Write(" AT (");
  out_.Number(keyword.line);
  out_.Put(',');
  out_.Number(keyword.first_column);
  out_.Put('-');
  out_.Number(keyword.last_column);
  out_.Line(")");
}

void HlxWriter::PageLinks(uint16_t /*up_context*/, uint16_t /*down_context*/) {
  old_keywords_ = false;
}

void HlxWriter::Keyword(uint16_t value) {
  out_.Write(";KEYWORD ");
  out_.Number(value);
  out_.LineEnd();
}

void HlxWriter::ScreenTag(std::string_view text) {
  out_.Write(";SCREENTAG ");
  out_.Line(text);
}

void HlxWriter::ScreenIndexName(std::string_view name) {
  out_.Write(";INDEX ");
  out_.Line(name);
}

void HlxWriter::MainIndex() { out_.Line(";MAININDEX"); }

void HlxWriter::EndScreen() {
  if (old_keywords_) out_.LineEnd();
  out_.Line(";ENDSCREEN");
}

void HlxWriter::Description(std::string_view text) {
  out_.Write(";DESCRIPTION ");
  out_.Line(text);
}

void HlxWriter::EndOfHelpFile() {
  out_.LineEnd();
  out_.Line(";COMMENT thats all, folks");
}

}  // namespace lorvane
