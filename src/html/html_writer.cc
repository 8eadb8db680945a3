#include "html/html_writer.h"

#include "io/hex.h"

namespace lorvane::html {

HtmlWriter& HtmlWriter::Text(std::string_view utf8) {
  for (char c : utf8) {
    switch (c) {
      case '&':
        out_ += "&amp;";
        break;
      case '<':
        out_ += "&lt;";
        break;
      case '>':
        out_ += "&gt;";
        break;
      case '"':
        out_ += "&quot;";
        break;
      default:
        out_ += c;
    }
  }
  return *this;
}

HtmlWriter& HtmlWriter::Bytes(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // Bytes that stand for themselves go over in one piece.
    size_t run = i;
    while (run < bytes.size() &&
           chars_.Plain(static_cast<uint8_t>(bytes[run]))) {
      ++run;
    }
    out_.append(bytes.data() + i, run - i);
    if (run == bytes.size()) break;
    out_ += chars_[static_cast<uint8_t>(bytes[run])];
    i = run + 1;
  }
  return *this;
}

void AppendJsonString(std::string_view utf8, std::string& out) {
  char prev = 0;
  for (char c : utf8) {
    uint8_t b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (b < 0x20) {
      out += "\\u00";
      out += LowerHexByte(b);
    } else if (c == '/' && prev == '<') {
      out += "\\/";
    } else {
      out += c;
    }
    prev = c;
  }
}

}  // namespace lorvane::html
