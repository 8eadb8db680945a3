// The characters that the bytes of a screen's text stand for, and their
// UTF-8 form ready for an HTML page.
#ifndef LORVANE_HTML_CODE_PAGE_H_
#define LORVANE_HTML_CODE_PAGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorvane::html {

// A single-byte code page: the Unicode character of every byte as the DOS
// help viewers show it on screen.
struct CodePage {
  std::string_view name;
  std::array<char16_t, 256> characters;
};

// Code page 437: printable ASCII as itself, 0x80-0xFF the standard mapping,
// 0x01-0x1F and 0x7F the glyphs the code page draws for them (smileys,
// arrows, the house), 0x00 a blank.
const CodePage& Cp437();

// Appends the UTF-8 bytes of `c`.
void AppendUtf8(char32_t c, std::string& out);

// `bytes` in UTF-8, through `code_page`; with `drop_marks`, without the
// 0x02 bytes that mark links.
std::string Decode(std::string_view bytes, const CodePage& code_page,
                   bool drop_marks = false);

// The UTF-8 form of every byte of a code page, HTML-escaped (&, <, > and "),
// so that it stands as it is in text and in attribute values.
class HtmlCharTable {
 public:
  explicit HtmlCharTable(const CodePage& code_page);
  std::string_view operator[](uint8_t byte) const {
    const Entry& e = entries_[byte];
    return std::string_view(e.bytes, e.length);
  }
  const CodePage& code_page() const { return *code_page_; }

 private:
  struct Entry {
    char bytes[7];  // "&quot;" is the longest
    uint8_t length;
  };
  const CodePage* code_page_;
  std::array<Entry, 256> entries_{};
};

}  // namespace lorvane::html

#endif  // LORVANE_HTML_CODE_PAGE_H_
