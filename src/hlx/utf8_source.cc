#include "hlx/utf8_source.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

namespace lorvane {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One character read from UTF-8: its code point and its length in bytes;
// length 0 for bytes that are not UTF-8 (a stray continuation byte, a cut
// sequence, an overlong form, a surrogate, past U+10FFFF).
struct Decoded {
  char32_t code_point = 0;
  size_t length = 0;
};

Decoded DecodeOne(std::string_view s, size_t at) {
  const auto b0 = static_cast<uint8_t>(s[at]);
  if (b0 < 0x80) return {b0, 1};
  size_t length;
  char32_t c, min;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (s.size() - at < length) return {};
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<uint8_t>(s[at + k]);
    if ((b & 0xC0) != 0x80) return {};
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  return {c, length};
}

// The byte of each character of a code page's upper half.
class ReverseTable {
 public:
  explicit ReverseTable(CodePage page) {
    for (unsigned b = 0x80; b < 0x100; ++b) {
      bytes_.emplace(CodePoint(page, static_cast<uint8_t>(b)),
                     static_cast<uint8_t>(b));
    }
  }
  std::optional<uint8_t> Find(char32_t c) const {
    auto it = bytes_.find(c);
    if (it == bytes_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::unordered_map<char32_t, uint8_t> bytes_;
};

std::string Hex4(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// Letters of the scripts that the code pages hold (Latin-1, Latin
// Extended-A and -B, Greek, Cyrillic) and the box-drawing and block
// characters of their frames, and every other character of code page 437's
// upper half (the symbols of the products' help files: ■ ° ± · √ ½).
bool ShowsUtf8(char32_t c) {
  static const ReverseTable cp437(CodePage::kCp437);
  return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ||
         (c >= 0x370 && c <= 0x4FF) || (c >= 0x2500 && c <= 0x259F) ||
         (c >= 0xA0 && cp437.Find(c).has_value());
}

}  // namespace

std::string SourceToUtf8(std::string_view bytes, CodePage page) {
  // The UTF-8 of every byte, looked up rather than made again each time.
  std::array<std::string, 256> forms;
  for (unsigned b = 0; b < 256; ++b) {
    if (b < 0x80) {
      forms[b] = std::string(1, static_cast<char>(b));
    } else {
      AppendUtf8(page, static_cast<uint8_t>(b), forms[b]);
    }
  }
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char b : bytes) {
    const auto u = static_cast<uint8_t>(b);
    if (u < 0x80) {
      out += b;
    } else {
      out += forms[u];
    }
  }
  return out;
}

bool Utf8ToSource(std::string_view utf8, CodePage page, std::string* bytes,
                  Utf8SourceError* error) {
  const ReverseTable table(page);
  bytes->clear();
  bytes->reserve(utf8.size());
  size_t at = utf8.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  size_t line = 1;
  while (at < utf8.size()) {
    const Decoded d = DecodeOne(utf8, at);
    if (d.length == 0) {
      char text[8];
      std::snprintf(text, sizeof text, "%02X",
                    static_cast<unsigned>(static_cast<uint8_t>(utf8[at])));
      error->line = line;
      error->message = std::string("the byte ") + text +
                       "h is not UTF-8; a UTF-8 source holds UTF-8 only";
      return false;
    }
    if (d.code_point < 0x80) {
      bytes->push_back(static_cast<char>(d.code_point));
      if (d.code_point == '\n') ++line;
    } else if (std::optional<uint8_t> b = table.Find(d.code_point)) {
      bytes->push_back(static_cast<char>(*b));
    } else {
      error->line = line;
      error->message = "the character " + Hex4(d.code_point) + " '" +
                       std::string(utf8.substr(at, d.length)) +
                       "' is not in code page " +
                       std::string(CodePageName(page));
      return false;
    }
    at += d.length;
  }
  return true;
}

std::string Utf8SourceLine(CodePage page) {
  std::string line(hlx::kUtf8SourceLineStart);
  line += CodePageName(page);
  return line;
}

namespace {

// The first line of `source`, a byte-order mark and the line end left out.
std::string_view FirstLine(std::string_view source) {
  if (source.starts_with(kByteOrderMark)) {
    source.remove_prefix(kByteOrderMark.size());
  }
  return source.substr(0, source.find_first_of("\r\n"));
}

}  // namespace

bool HasUtf8SourceLine(std::string_view source) {
  return hlx::IsUtf8SourceLine(FirstLine(source));
}

std::optional<CodePage> Utf8SourceCodePage(std::string_view source) {
  const std::string_view line = FirstLine(source);
  if (!hlx::IsUtf8SourceLine(line)) return std::nullopt;
  return ParseCodePage(line.substr(hlx::kUtf8SourceLineStart.size()));
}

std::optional<size_t> FirstUtf8Line(std::string_view source) {
  std::optional<size_t> first;
  size_t line = 1;
  for (size_t at = 0; at < source.size();) {
    const auto b = static_cast<uint8_t>(source[at]);
    if (b < 0x80) {
      if (b == '\n') ++line;
      ++at;
      continue;
    }
    const Decoded d = DecodeOne(source, at);
    if (d.length == 0) return std::nullopt;
    if (!first && d.length <= 3 && ShowsUtf8(d.code_point)) first = line;
    at += d.length;
  }
  return first;
}

}  // namespace lorvane
