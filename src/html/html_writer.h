// Builds the text of one generated file. Every text from the help file goes
// through an escaping call (Text, Attribute, Bytes), so no byte of the help
// file can open a tag or end an attribute; Raw is for the page templates.
#ifndef LORVANE_HTML_HTML_WRITER_H_
#define LORVANE_HTML_HTML_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "html/html_chars.h"

namespace lorvane::html {

class HtmlWriter {
 public:
  explicit HtmlWriter(const HtmlCharTable& chars) : chars_(chars) {}

  // Template text, written as it is.
  HtmlWriter& Raw(std::string_view s) {
    out_ += s;
    return *this;
  }
  // UTF-8 text, with &, <, > and " escaped: good in text and in attribute
  // values.
  HtmlWriter& Text(std::string_view utf8);
  // Bytes of the help file through the code page, escaped.
  HtmlWriter& Bytes(std::string_view bytes);
  HtmlWriter& Byte(uint8_t b) {
    out_ += chars_[b];
    return *this;
  }
  HtmlWriter& Number(int64_t v) {
    out_ += std::to_string(v);
    return *this;
  }

  const std::string& str() const { return out_; }
  std::string& str() { return out_; }
  size_t size() const { return out_.size(); }
  void clear() { out_.clear(); }
  const HtmlCharTable& chars() const { return chars_; }

 private:
  const HtmlCharTable& chars_;
  std::string out_;
};

// Appends `utf8` as a JSON string body (no quotes): ", \ and control
// characters escaped, and "</" written as "<\/" so that the text can never
// end a script element.
void AppendJsonString(std::string_view utf8, std::string& out);

}  // namespace lorvane::html

#endif  // LORVANE_HTML_HTML_WRITER_H_
