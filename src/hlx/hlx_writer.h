// The help source file (.hlx) writer: a HelpHandler that turns what a help
// file says into the directive lines that rebuild it, each line ended by
// CR LF. Every directive text lives here.
#ifndef LORVANE_SOURCE_HLX_WRITER_H_
#define LORVANE_SOURCE_HLX_WRITER_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/help_handler.h"
#include "io/output_buffer.h"

namespace lorvane {

// The file extension of a help source file.
inline constexpr char kHlxExtension[] = ".hlx";

// The names in the comment block that heads a help source file.
struct HlxHeaderBlock {
  std::string help_file;    // name and extension of the help file
  std::string source_name;  // the help source file's name, without extension
  std::string program;      // name and extension of the program that wrote it
  std::string version;      // that program's version text
};

class HlxWriter : public HelpHandler {
 public:
  explicit HlxWriter(OutputBuffer& out) : out_(out) {}

  // The comment block with the command line that rebuilds the help file,
  // and an empty line; written before the first event.
  void WriteHeaderBlock(const HlxHeaderBlock& block);

  void Stamp(std::string_view stamp) override;
  void Signature(std::string_view signature) override;
  void Version(uint8_t format_byte, uint8_t version_byte,
               int32_t format_byte_position) override;
  void Header(const HeaderFields& fields) override;
  void TextRecord() override;
  void ScreenOpening(const ScreenStart& start) override;
  OutputBuffer& ScreenText() override { return out_; }
  void OldKeywordsBegin(unsigned count) override;
  void OldKeywordEntry(const OldKeyword& keyword) override;
  void PageLinks(uint16_t up_context, uint16_t down_context) override;
  void Keyword(uint16_t value) override;
  void ScreenTag(std::string_view text) override;
  void ScreenIndexName(std::string_view name) override;
  void MainIndex() override;
  void EndScreen() override;
  void Description(std::string_view text) override;
  void EndOfHelpFile() override;

 private:
  // A directive's word and the blank before its value.
  void Directive(std::string_view word);
  // A directive line: the word, a blank, `text` and the line end.
  void DirectiveLine(std::string_view word, std::string_view text);
  // ";COMMENT FormatVersion " before the format's number.
  void FormatComment();

  OutputBuffer& out_;
  // Whether the screen's keywords came in the old layout: there an empty
  // line comes before the line that ends the screen.
  bool old_keywords_ = false;
};

}  // namespace lorvane

#endif  // LORVANE_SOURCE_HLX_WRITER_H_
