#include "hlx/utf8_source.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <utility>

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

struct Composition {
  char32_t letter, mark, composed;
};

// A letter and a combining mark that follows it, and the letter they make
// (canonical composition, as NFC makes it), for every letter that one of
// the code pages holds; sorted by letter and mark. Made from the Unicode
// character database's decompositions of the tables' characters.
constexpr Composition kCompositions[] = {
    {0x0041, 0x0300, 0x00C0}, {0x0041, 0x0301, 0x00C1},
    {0x0041, 0x0302, 0x00C2}, {0x0041, 0x0303, 0x00C3},
    {0x0041, 0x0306, 0x0102}, {0x0041, 0x0308, 0x00C4},
    {0x0041, 0x030A, 0x00C5}, {0x0041, 0x0328, 0x0104},
    {0x0043, 0x0301, 0x0106}, {0x0043, 0x030C, 0x010C},
    {0x0043, 0x0327, 0x00C7}, {0x0044, 0x030C, 0x010E},
    {0x0045, 0x0300, 0x00C8}, {0x0045, 0x0301, 0x00C9},
    {0x0045, 0x0302, 0x00CA}, {0x0045, 0x0308, 0x00CB},
    {0x0045, 0x030C, 0x011A}, {0x0045, 0x0328, 0x0118},
    {0x0049, 0x0300, 0x00CC}, {0x0049, 0x0301, 0x00CD},
    {0x0049, 0x0302, 0x00CE}, {0x0049, 0x0308, 0x00CF},
    {0x004C, 0x0301, 0x0139}, {0x004C, 0x030C, 0x013D},
    {0x004E, 0x0301, 0x0143}, {0x004E, 0x0303, 0x00D1},
    {0x004E, 0x030C, 0x0147}, {0x004F, 0x0300, 0x00D2},
    {0x004F, 0x0301, 0x00D3}, {0x004F, 0x0302, 0x00D4},
    {0x004F, 0x0303, 0x00D5}, {0x004F, 0x0308, 0x00D6},
    {0x004F, 0x030B, 0x0150}, {0x0052, 0x0301, 0x0154},
    {0x0052, 0x030C, 0x0158}, {0x0053, 0x0301, 0x015A},
    {0x0053, 0x030C, 0x0160}, {0x0053, 0x0327, 0x015E},
    {0x0054, 0x030C, 0x0164}, {0x0054, 0x0327, 0x0162},
    {0x0055, 0x0300, 0x00D9}, {0x0055, 0x0301, 0x00DA},
    {0x0055, 0x0302, 0x00DB}, {0x0055, 0x0308, 0x00DC},
    {0x0055, 0x030A, 0x016E}, {0x0055, 0x030B, 0x0170},
    {0x0059, 0x0301, 0x00DD}, {0x005A, 0x0301, 0x0179},
    {0x005A, 0x0307, 0x017B}, {0x005A, 0x030C, 0x017D},
    {0x0061, 0x0300, 0x00E0}, {0x0061, 0x0301, 0x00E1},
    {0x0061, 0x0302, 0x00E2}, {0x0061, 0x0303, 0x00E3},
    {0x0061, 0x0306, 0x0103}, {0x0061, 0x0308, 0x00E4},
    {0x0061, 0x030A, 0x00E5}, {0x0061, 0x0328, 0x0105},
    {0x0063, 0x0301, 0x0107}, {0x0063, 0x030C, 0x010D},
    {0x0063, 0x0327, 0x00E7}, {0x0064, 0x030C, 0x010F},
    {0x0065, 0x0300, 0x00E8}, {0x0065, 0x0301, 0x00E9},
    {0x0065, 0x0302, 0x00EA}, {0x0065, 0x0308, 0x00EB},
    {0x0065, 0x030C, 0x011B}, {0x0065, 0x0328, 0x0119},
    {0x0069, 0x0300, 0x00EC}, {0x0069, 0x0301, 0x00ED},
    {0x0069, 0x0302, 0x00EE}, {0x0069, 0x0308, 0x00EF},
    {0x006C, 0x0301, 0x013A}, {0x006C, 0x030C, 0x013E},
    {0x006E, 0x0301, 0x0144}, {0x006E, 0x0303, 0x00F1},
    {0x006E, 0x030C, 0x0148}, {0x006F, 0x0300, 0x00F2},
    {0x006F, 0x0301, 0x00F3}, {0x006F, 0x0302, 0x00F4},
    {0x006F, 0x0303, 0x00F5}, {0x006F, 0x0308, 0x00F6},
    {0x006F, 0x030B, 0x0151}, {0x0072, 0x0301, 0x0155},
    {0x0072, 0x030C, 0x0159}, {0x0073, 0x0301, 0x015B},
    {0x0073, 0x030C, 0x0161}, {0x0073, 0x0327, 0x015F},
    {0x0074, 0x030C, 0x0165}, {0x0074, 0x0327, 0x0163},
    {0x0075, 0x0300, 0x00F9}, {0x0075, 0x0301, 0x00FA},
    {0x0075, 0x0302, 0x00FB}, {0x0075, 0x0308, 0x00FC},
    {0x0075, 0x030A, 0x016F}, {0x0075, 0x030B, 0x0171},
    {0x0079, 0x0301, 0x00FD}, {0x0079, 0x0308, 0x00FF},
    {0x007A, 0x0301, 0x017A}, {0x007A, 0x0307, 0x017C},
    {0x007A, 0x030C, 0x017E}, {0x0406, 0x0308, 0x0407},
    {0x0415, 0x0308, 0x0401}, {0x0418, 0x0306, 0x0419},
    {0x0423, 0x0306, 0x040E}, {0x0435, 0x0308, 0x0451},
    {0x0438, 0x0306, 0x0439}, {0x0443, 0x0306, 0x045E},
    {0x0456, 0x0308, 0x0457},
};
// Characters that NFC makes into another one that a code page holds.
constexpr std::pair<char32_t, char32_t> kSingletons[] = {
    {0x0387, 0x00B7}, {0x1FFD, 0x00B4}, {0x2126, 0x03A9}, {0x212B, 0x00C5}};

// The letter that `letter` and a combining `mark` after it make, or 0.
char32_t Compose(char32_t letter, char32_t mark) {
  const Composition key{letter, mark, 0};
  const auto less = [](const Composition& a, const Composition& b) {
    return a.letter != b.letter ? a.letter < b.letter : a.mark < b.mark;
  };
  const auto it = std::lower_bound(std::begin(kCompositions),
                                   std::end(kCompositions), key, less);
  return it != std::end(kCompositions) && it->letter == letter &&
                 it->mark == mark
             ? it->composed
             : 0;
}

// A character as NFC has it, where that is another one.
char32_t Singleton(char32_t c) {
  for (const auto& [from, to] : kSingletons) {
    if (from == c) return to;
  }
  return c;
}

}  // namespace

std::string SourceToUtf8(std::string_view bytes, CodePage page) {
  // The UTF-8 of every byte of the upper half, looked up rather than made
  // again each time (at most three bytes under these tables).
  struct Form {
    char bytes[4];
    size_t length;
  };
  std::array<Form, 128> forms{};
  for (unsigned b = 0x80; b < 0x100; ++b) {
    std::string form;
    AppendUtf8(page, static_cast<uint8_t>(b), form);
    Form& f = forms[b - 0x80];
    f.length = form.copy(f.bytes, sizeof f.bytes);
  }
  // ASCII is its own UTF-8: eight bytes at a time while none has its high
  // bit set.
  constexpr uint64_t kHighBits = 0x8080808080808080;
  auto all_ascii = [&](size_t at) {
    uint64_t eight;
    std::memcpy(&eight, bytes.data() + at, 8);
    return (eight & kHighBits) == 0;
  };
  const size_t n = bytes.size();
  // The size first, so that the text is made in place, once.
  size_t size = 0;
  for (size_t i = 0; i < n;) {
    if (i + 8 <= n && all_ascii(i)) {
      size += 8;
      i += 8;
      continue;
    }
    const auto u = static_cast<uint8_t>(bytes[i++]);
    size += u < 0x80 ? 1 : forms[u - 0x80].length;
  }
  std::string out(size, '\0');
  char* at = out.data();
  for (size_t i = 0; i < n;) {
    if (i + 8 <= n && all_ascii(i)) {
      std::memcpy(at, bytes.data() + i, 8);
      at += 8;
      i += 8;
      continue;
    }
    const auto u = static_cast<uint8_t>(bytes[i++]);
    if (u < 0x80) {
      *at++ = static_cast<char>(u);
    } else {
      const Form& f = forms[u - 0x80];
      std::memcpy(at, f.bytes, f.length);
      at += f.length;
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
    // A letter with combining marks after it (an editor's decomposed
    // accent) is the letter they make, as NFC composes it.
    char32_t c = d.code_point >= 0x80 ? Singleton(d.code_point) : d.code_point;
    size_t length = d.length;
    while (at + length + 1 < utf8.size() &&
           (utf8[at + length] == '\xCC' || utf8[at + length] == '\xCD')) {
      const Decoded mark = DecodeOne(utf8, at + length);
      const char32_t composed =
          mark.length == 0 ? 0 : Compose(c, mark.code_point);
      if (composed == 0) break;
      c = composed;
      length += mark.length;
    }
    if (c < 0x80) {
      bytes->push_back(static_cast<char>(c));
      if (c == '\n') ++line;
    } else if (std::optional<uint8_t> b = table.Find(c)) {
      bytes->push_back(static_cast<char>(*b));
    } else {
      error->line = line;
      error->message = "the character " + Hex4(c) + " '" +
                       std::string(utf8.substr(at, length)) +
                       "' is not in code page " +
                       std::string(CodePageName(page));
      return false;
    }
    at += length;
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
  size_t at = 0;
  // The comment block that lorvane writes first (;CBEGIN to ;CEND) names
  // the help file by the bytes of its path, UTF-8 on most systems today (a
  // name with accents), whatever the source's own text is: not looked at.
  const std::string begin = std::string(hlx::kCBegin) + "\r\n";
  const std::string end = "\r\n" + std::string(hlx::kCEnd) + "\r\n";
  if (source.starts_with(begin)) {
    if (const size_t found = source.find(end);
        found != std::string_view::npos) {
      at = found + end.size();
      for (size_t i = 0; i < at; ++i) line += source[i] == '\n';
    }
  }
  for (; at < source.size();) {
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
