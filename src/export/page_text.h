// The text of a help file in UTF-8 as the export writes it: what the
// readers show of each byte, through the code page's table, a line end
// (CR LF) a line feed.
#ifndef LORVANE_EXPORT_PAGE_TEXT_H_
#define LORVANE_EXPORT_PAGE_TEXT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/code_page.h"
#include "html/help_contents.h"
#include "text/link_placement.h"

namespace lorvane::exporting {

// Where a link span stands in a page's text as TextTable::Shown gives it:
// [begin, end) in code points and in the UTF-8 bytes of the text, from its
// first shown character to its last (a line feed between them included);
// a span that shows no character is empty where it begins.
struct ShownSpan {
  bool shows = false;
  size_t begin = 0;
  size_t end = 0;
  size_t utf8_begin = 0;
  size_t utf8_end = 0;
};

class TextTable {
 public:
  explicit TextTable(CodePage page);
  // A string of the help file (a stamp, a name, a tag): every byte its
  // character.
  std::string String(std::string_view bytes) const;
  // String() appended to `out`.
  void AppendString(std::string_view bytes, std::string& out) const;
  // A page's text as the readers show it: the formatting codes handled as
  // the screen-text model reads them (text::ReadPage): with `link_marks`
  // the 0x02 marks left out, a product-name slot (0x14 ... 0x14) its word
  // alone, a sample-code block's marker line (one 0x05) empty, 0x03, 0x04,
  // 0x06 and a 0x05 or 0x14 elsewhere nothing; every other byte its
  // character; CR LF a line feed. `spans` are the page's link spans in text
  // order; `shown`, when given, gets each span's place in the text.
  std::string Shown(std::string_view bytes,
                    std::span<const text::LinkSpan> spans, bool link_marks,
                    std::vector<ShownSpan>* shown = nullptr) const {
    std::string out;
    AppendShown(bytes, spans, link_marks, out, shown);
    return out;
  }
  // Shown() appended to `out`; with `json`, as the inside of a JSON string
  // (a quote, a backslash and the line feed escaped; nothing else needs
  // it). The UTF-8 places of `shown` are offsets in `out`.
  void AppendShown(std::string_view bytes,
                   std::span<const text::LinkSpan> spans, bool link_marks,
                   std::string& out, std::vector<ShownSpan>* shown,
                   bool json = false) const;
  // Appends the character of one byte.
  void AppendChar(uint8_t byte, std::string& out) const { Append(byte, out); }
  CodePage page() const { return page_; }

 private:
  // The UTF-8 of every byte (at most three bytes under these tables).
  struct Form {
    char bytes[4];
    uint8_t length;
  };
  void Append(uint8_t byte, std::string& out) const {
    const Form& f = forms_[byte];
    out.append(f.bytes, f.length);
  }
  CodePage page_;
  std::array<Form, 256> forms_{};
  std::array<Form, 256> json_forms_{};  // '"' and '\\' escaped
  std::array<bool, 256> plain_{};       // the byte is its own UTF-8
  bool ascii_plain_ = true;             // so is all printable ASCII
};

// The site's title of `screen` (html::ScreenTitle), found in the first
// paragraphs of its first page alone when they hold it: the title is the
// first line with a word, and the lines before an empty line lay out the
// same whatever follows it, so a long page is not laid out whole for it.
std::string TitleOf(const html::Screen& screen, CodePage code_page,
                    bool drop_marks);

}  // namespace lorvane::exporting

#endif  // LORVANE_EXPORT_PAGE_TEXT_H_
