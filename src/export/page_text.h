// The text of a help file in UTF-8 as the export writes it: each byte the
// character of the code page's table, a line end (CR LF) a line feed, and
// in the new keyword layout the link marks left out.
#ifndef LORVANE_EXPORT_PAGE_TEXT_H_
#define LORVANE_EXPORT_PAGE_TEXT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/code_page.h"
#include "html/help_contents.h"

namespace lorvane::exporting {

class TextTable {
 public:
  explicit TextTable(CodePage page);
  // A string of the help file (a stamp, a name, a tag): every byte its
  // character.
  std::string String(std::string_view bytes) const;
  // A page's text; with `drop_marks`, the 0x02 link marks left out.
  // `positions`, when given, gets for every byte of `bytes` (and for its
  // end) the number of code points of the text before it.
  std::string Page(std::string_view bytes, bool drop_marks,
                   std::vector<size_t>* positions = nullptr) const;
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
};

// The site's title of `screen` (html::ScreenTitle), found in the first
// paragraphs of its first page alone when they hold it: the title is the
// first line with a word, and the lines before an empty line lay out the
// same whatever follows it, so a long page is not laid out whole for it.
std::string TitleOf(const html::Screen& screen, CodePage code_page,
                    bool drop_marks);

}  // namespace lorvane::exporting

#endif  // LORVANE_EXPORT_PAGE_TEXT_H_
