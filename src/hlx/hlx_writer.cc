/*
 * Turns the parts of a help file into directive lines of help source, written straight to out_ in
 * the order the calls come. The caller therefore fixes the layout, and ReadRecords can read the
 * result back only if the header, keyword and opening lines come in the order its chain checks
 * accept. The one state kept between calls here is old_keywords_, which decides how EndScreen
 * begins.
 */
#include "hlx/hlx_writer.h"

#include "hlx/hlx_dialect.h"
#include "io/hex.h"

namespace lorvane {

void HlxWriter::Directive(std::string_view word) {
  out_.Write(word);
  out_.Put(' ');
}

void HlxWriter::DirectiveLine(std::string_view word, std::string_view text) {
  Directive(word);
  out_.Line(text);
}

// Leaves the line open after a blank: the caller must finish it with the value.
void HlxWriter::FormatComment() {
  Directive(hlx::kComment);
  Directive(hlx::kFormatVersion);
}

void HlxWriter::WriteHeaderBlock(const HlxHeaderBlock& block) {
  const std::string stars(75, '*');
  out_.Line(hlx::kCBegin);
  out_.Line(stars);
  out_.Line("          Borland helpfile " + block.help_file);
  out_.Line("          decompiled with " + block.program + " " + block.version);
  out_.Write("          ");
  out_.Write(hlx::kRebuild);
  out_.Put(' ');
  out_.Write(hlx::kRebuildCommand);
  out_.Line(block.help_file + " " + block.source_name + kHlxExtension);
  out_.Line(stars);
  out_.Line(hlx::kCEnd);
  out_.LineEnd();
}

void HlxWriter::Stamp(std::string_view stamp) {
  DirectiveLine(hlx::kStamp, stamp);
}

void HlxWriter::Signature(std::string_view signature) {
  DirectiveLine(hlx::kSignature, signature);
}

void HlxWriter::Version(uint8_t format_byte, uint8_t version_byte,
                        int32_t format_byte_position) {
  Directive(hlx::kVersion);
  out_.Number(version_byte);
  out_.LineEnd();
  // Where a rebuild gives another FormatVersion byte, the comment names the
  // byte to patch: the FormatVersion byte itself.
  const std::string patch_at =
      HexLong(static_cast<uint32_t>(format_byte_position)) + "h";
  // The byte in the note is the value in hex: 52 is 34h, 51 is 33h. An unlisted byte is printed as
  // a number and gets no patch position.
  switch (format_byte) {
    case kFormatTp70:
      FormatComment();
      out_.Line("52 (TP70)");
      break;
    case kFormatTp60:
      FormatComment();
      out_.Line("51 (TP60)");
      DirectiveLine(hlx::kComment,
                    "patch 34h into 33h on fileposition " + patch_at);
      break;
    case kFormatTasm2:
      FormatComment();
      out_.Line("5 (TASM 2)");
      DirectiveLine(hlx::kComment,
                    "patch 34h into 5h on fileposition " + patch_at);
      break;
    default:
      FormatComment();
      out_.Number(format_byte);
      out_.Line(", can't rebuild with HL.EXE V6.10 !!");
      break;
  }
}

// The order matters: AddToChecks takes a header only if it begins with ;CASESENSE or ;HEIGHT and
// runs on in order to the left margin. Without the option bit no case line is written at all.
void HlxWriter::Header(const HeaderFields& fields) {
  if (fields.options & kCaseSensitive) out_.Line(hlx::kCaseSense);
  Directive(hlx::kHeight);
  out_.Number(fields.height);
  out_.LineEnd();
  Directive(hlx::kWidth);
  out_.Number(fields.width);
  out_.LineEnd();
  Directive(hlx::kLeftMargin);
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
      Directive(hlx::kPage);
      out_.Number(start.number);
      break;
    case ScreenKind::kNoScreen:
      Directive(hlx::kScreen);
      out_.Write(hlx::kNoScreenWord);
      out_.Number(start.offset);
      break;
    case ScreenKind::kScreen:
      Directive(hlx::kScreen);
      out_.Number(start.number);
      break;
  }
  out_.LineEnd();
}

// The line end goes before the first ;KEYWORD4 only; with a count of 0, EndScreen's own is the
// only one.
void HlxWriter::OldKeywordsBegin(unsigned count) {
  old_keywords_ = true;
  if (count > 0) out_.LineEnd();
}

void HlxWriter::OldKeywordEntry(const OldKeyword& keyword) {
  Directive(hlx::kKeyword4);
  out_.Number(keyword.value);
  out_.Write(hlx::kKeyword4At);
  out_.Number(keyword.line);
  out_.Put(',');
  out_.Number(keyword.first_column);
  out_.Put('-');
  out_.Number(keyword.last_column);
  out_.Line(")");
}

// Neither context is written; the call only makes the next EndScreen leave out its leading line
// end.
void HlxWriter::PageLinks(uint16_t /*up_context*/, uint16_t /*down_context*/) {
  old_keywords_ = false;
}

void HlxWriter::Keyword(uint16_t value) {
  Directive(hlx::kKeyword);
  out_.Number(value);
  out_.LineEnd();
}

// ScreenIndexName must come next, since AddToChecks refuses a tag without an index line after it.
void HlxWriter::ScreenTag(std::string_view text) {
  DirectiveLine(hlx::kScreenTag, text);
}

void HlxWriter::ScreenIndexName(std::string_view name) {
  DirectiveLine(hlx::kIndex, name);
}

void HlxWriter::MainIndex() { out_.Line(hlx::kMainIndex); }

void HlxWriter::EndScreen() {
  if (old_keywords_) out_.LineEnd();
  out_.Line(hlx::kEndScreen);
}

void HlxWriter::Description(std::string_view text) {
  DirectiveLine(hlx::kDescription, text);
}

void HlxWriter::EndOfHelpFile() {
  out_.LineEnd();
  DirectiveLine(hlx::kComment, hlx::kClosingWords);
}

}  // namespace lorvane
