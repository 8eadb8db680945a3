// The bytes of a help file's text as they stand in an HTML page: the
// character of the code page, in UTF-8, HTML-escaped.
#ifndef LORVANE_HTML_HTML_CHARS_H_
#define LORVANE_HTML_HTML_CHARS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "codepage/code_page.h"
#include "text/link_placement.h"

namespace lorvane::html {

// The byte that opens and closes a link in the new keyword layout.
using text::kLinkMark;

// `bytes` in UTF-8 under `page`; with `drop_marks`, without the link marks.
std::string Decode(std::string_view bytes, CodePage page,
                   bool drop_marks = false);

// The UTF-8 form of every byte under a code page, with &, <, > and "
// escaped, so that it stands as it is in text and in attribute values.
class HtmlCharTable {
 public:
  explicit HtmlCharTable(CodePage page);
  std::string_view operator[](uint8_t byte) const {
    const Entry& e = entries_[byte];
    return std::string_view(e.bytes, e.length);
  }
  // True when the byte stands for itself: printable ASCII that needs no
  // escape.
  bool Plain(uint8_t byte) const { return plain_[byte]; }
  CodePage page() const { return page_; }

 private:
  struct Entry {
    char bytes[7];  // "&quot;" is the longest
    uint8_t length;
  };
  CodePage page_;
  std::array<Entry, 256> entries_{};
  std::array<bool, 256> plain_{};
};

}  // namespace lorvane::html

#endif  // LORVANE_HTML_HTML_CHARS_H_
