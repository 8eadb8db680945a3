// Runs lorvane-build --encoding's reading on one input taken as a UTF-8
// help source file, in the code page that the input's length chooses, and
// checks how it may end: the conversion refuses it at a line of the input
// with a message, or gives bytes that convert back to exactly the input
// (a byte-order mark and composed accents aside), which the source reader then
// reads or refuses at lines of the input. The way there and back from any bytes
// gives the bytes again. Anything else - a crash, a sanitizer report, an error
// past the last line - aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "format/help_handler.h"
#include "hlx/hlx_reader.h"
#include "hlx/utf8_source.h"
#include "io/output_buffer.h"

namespace {

[[noreturn]] void Fail(const char* why, std::string_view detail) {
  std::fprintf(stderr, "UTF-8 source ended badly: %s\n%.*s\n", why,
               static_cast<int>(std::min<size_t>(detail.size(), 2000)),
               detail.data());
  std::abort();
}

size_t LineCount(std::string_view s) {
  size_t lines = 1;
  for (char c : s) lines += c == '\n';
  return lines;
}

// Takes the events and drops them.
class NullHandler : public lorvane::HelpHandler {
 public:
  NullHandler() : buffer_(file_) {}
  lorvane::OutputBuffer& ScreenText() override { return buffer_; }

 private:
  class NullFile : public lorvane::OutputFile {
   public:
    void Write(const char*, size_t) override {}
    void Close() override {}
  };
  NullFile file_;
  lorvane::OutputBuffer buffer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const lorvane::CodePage page =
      lorvane::kAllCodePages[size % lorvane::kAllCodePages.size()];
  const size_t lines = LineCount(input);

  if (std::optional<size_t> line = lorvane::FirstUtf8Line(input)) {
    if (*line < 1 || *line > lines) Fail("UTF-8 shown past the end", input);
  }
  std::string back;
  lorvane::Utf8SourceError error;
  if (!lorvane::Utf8ToSource(lorvane::SourceToUtf8(input, page), page, &back,
                             &error) ||
      back != input) {
    Fail("the way there and back changed the bytes", error.message);
  }

  std::string bytes;
  if (!lorvane::Utf8ToSource(input, page, &bytes, &error)) {
    if (error.line < 1 || error.line > lines || error.message.empty()) {
      Fail("a refusal without its line", error.message);
    }
    return 0;
  }
  std::string_view utf8 = input;
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
  // Exactly the input, unless it composes: a letter and combining marks
  // (U+0300-U+036F, lead bytes CC and CD), or a character that NFC makes
  // another one (U+0387, U+1FFD, U+2126, U+212B) come back as one letter.
  const std::string again = lorvane::SourceToUtf8(bytes, page);
  const bool composes =
      utf8.find_first_of("\xCC\xCD") != std::string_view::npos ||
      utf8.find("\xCE\x87") != std::string_view::npos ||
      utf8.find("\xE1\xBF\xBD") != std::string_view::npos ||
      utf8.find("\xE2\x84\xA6") != std::string_view::npos ||
      utf8.find("\xE2\x84\xAB") != std::string_view::npos;
  if (composes ? again.size() > utf8.size() : again != utf8) {
    Fail("the bytes do not convert back to the input", input);
  }
  if (LineCount(bytes) != LineCount(utf8)) Fail("lines moved", input);
  lorvane::HlxReader reader;
  NullHandler handler;
  if (!reader.Read(bytes, handler)) {
    for (const lorvane::SourceError& e : reader.errors()) {
      if (e.line < 1 || e.line > lines) Fail("error past the end", e.message);
    }
  }
  return 0;
}
