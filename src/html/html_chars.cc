#include "html/html_chars.h"

#include <cstring>

namespace lorvane::html {

std::string Decode(std::string_view bytes, CodePage page, bool drop_marks) {
  std::string out;
  for (char c : bytes) {
    if (drop_marks && c == kLinkMark) continue;
    AppendUtf8(page, static_cast<uint8_t>(c), out);
  }
  return out;
}

HtmlCharTable::HtmlCharTable(CodePage page) : page_(page) {
  for (unsigned b = 0; b < 256; ++b) {
    std::string s;
    switch (b) {
      case '&':
        s = "&amp;";
        break;
      case '<':
        s = "&lt;";
        break;
      case '>':
        s = "&gt;";
        break;
      case '"':
        s = "&quot;";
        break;
      default:
        AppendUtf8(page, static_cast<uint8_t>(b), s);
    }
    plain_[b] = s.size() == 1 && s[0] == static_cast<char>(b);
    std::memcpy(entries_[b].bytes, s.data(), s.size());
    entries_[b].length = static_cast<uint8_t>(s.size());
  }
}

}  // namespace lorvane::html
