#include "hlx/hlx_lines.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace lorvane::source_reader {

std::string WithBlank(std::string_view word) { return std::string(word) + ' '; }
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view part : parts) s += part;
  return s;
}

// The pieces of the dialect that the reader looks for.
const std::string kStampBlank = WithBlank(hlx::kStamp);
const std::string kSignatureBlank = WithBlank(hlx::kSignature);
const std::string kVersionBlank = WithBlank(hlx::kVersion);
const std::string kCommentBlank = WithBlank(hlx::kComment);
const std::string kFormatComment =
    kCommentBlank + WithBlank(hlx::kFormatVersion);
const std::string kScreenBlank = WithBlank(hlx::kScreen);
const std::string kPageBlank = WithBlank(hlx::kPage);
const std::string kClosing =
    Joined({kCrLf, kCommentBlank, hlx::kClosingWords, kCrLf});
const std::string kScreenOpening = Joined({kCrLf, kCrLf, kScreenBlank});
const std::string kPageOpening = Joined({kCrLf, kCrLf, kPageBlank});
const std::string kOldKeywordsOpening =
    Joined({kCrLf, WithBlank(hlx::kKeyword4)});
const std::string kOldEndScreen = Joined({kCrLf, hlx::kEndScreen, kCrLf});

bool IsAsciiLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether `rest` is the closing line, with or without its line end, and
// nothing after it but blanks, tabs, line ends and the DOS end-of-file
// byte (26): what editors add.
bool IsClosing(std::string_view rest) {
  const std::string_view line =
      std::string_view{kClosing}.substr(0, kClosing.size() - kCrLf.size());
  return rest.starts_with(line) &&
         rest.find_first_not_of(" \t\r\n\x1a", line.size()) ==
             std::string_view::npos;
}

// A line's bytes for a message: cut, with control bytes escaped.
std::string Shown(std::string_view s) {
  constexpr size_t kMost = 40;
  std::string out = "'";
  for (size_t i = 0; i < s.size() && i < kMost; ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 32 || c == 127) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (s.size() > kMost) out += "...";
  return out + "'";
}

// A decimal number, optionally with a minus sign.
bool ParseNumber(std::string_view s, bool allow_negative, long* out) {
  bool negative = false;
  if (allow_negative && !s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 9) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = negative ? -v : v;
  return true;
}

// What is wrong with the number `arg` of `line`, or "" when it is a number
// from `low` to `high`.
std::string NumberProblem(std::string_view line, std::string_view arg, long low,
                          long high, const char* what, long* out) {
  long v = 0;
  *out = low < 0 ? 0 : low;
  if (!ParseNumber(arg, low < 0, &v)) {
    return Shown(line) + ": " + what + " is a number from " +
           std::to_string(low) + " to " + std::to_string(high);
  }
  if (v < low || v > high) {
    return Shown(line) + ": " + what + " " + std::to_string(v) +
           " is out of range (" + std::to_string(low) + " to " +
           std::to_string(high) + ")";
  }
  *out = v;
  return "";
}

// ";KEYWORD4 v AT (l,a-b)", where a and b may be negative.
std::string Keyword4Problem(std::string_view line, std::string_view s,
                            long* value, long* row, long* first, long* last) {
  const size_t at_word = s.find(" AT (");
  if (at_word != std::string_view::npos && s.ends_with(")")) {
    const std::string_view place =
        s.substr(at_word + 5, s.size() - at_word - 6);
    const size_t comma = place.find(',');
    const size_t dash =
        comma == std::string_view::npos ? comma : place.find('-', comma + 2);
    if (comma != std::string_view::npos && dash != std::string_view::npos &&
        ParseNumber(place.substr(comma + 1, dash - comma - 1), true, first) &&
        ParseNumber(place.substr(dash + 1), true, last)) {
      std::string problem = NumberProblem(line, s.substr(0, at_word), 0, 65535,
                                          "the keyword value", value);
      if (problem.empty()) {
        problem = NumberProblem(line, place.substr(0, comma), 0, 255,
                                "the keyword's line", row);
      }
      return problem;
    }
  }
  return Shown(line) + ": expected ';KEYWORD4 value AT (line,first-last)'";
}

// A record of `kind` that grows to `bytes` at its part `what`.
std::string Overflow(const char* kind, size_t bytes, const char* what) {
  return std::string("the ") + kind + " record grows to " +
         std::to_string(bytes) + " bytes at this " + what + ", " +
         std::to_string(bytes - kMaxRecordBody) +
         " more than a record holds (" + std::to_string(kMaxRecordBody) + ")";
}

// What is wrong with a string of the help file, or "".
std::string StringProblem(std::string_view s, const char* what) {
  if (s.size() > kMaxString) {
    return std::string(what) + " is " + std::to_string(s.size()) +
           " characters long; at most " + std::to_string(kMaxString);
  }
  if (s.find('\0') != std::string_view::npos) {
    return std::string(what) +
           " holds a zero byte, which ends a string in a help file";
  }
  return "";
}

// What is wrong with the argument of a directive line, or "".
std::string ArgumentProblem(Item kind, std::string_view line,
                            std::string_view arg) {
  long v = 0, w = 0, x = 0, y = 0;
  switch (kind) {
    case Item::kKeyword:
      return NumberProblem(line, arg, 0, 65535, "a keyword value", &v);
    case Item::kKeyword4:
    case Item::kKeyword4First:
      return Keyword4Problem(line, arg, &v, &w, &x, &y);
    case Item::kHeight:
      return NumberProblem(line, arg, 0, 255, "the height", &v);
    case Item::kWidth:
      return NumberProblem(line, arg, 0, 255, "the width", &v);
    case Item::kLeftMargin:
      return NumberProblem(line, arg, 0, 255, "the left margin", &v);
    case Item::kMainIndex:
    case Item::kEndScreen:
    case Item::kCaseSense:
      return arg.empty() ? ""
                         : Shown(line) + ": nothing may follow the directive";
    case Item::kIndex:
      return arg.size() <= kMaxIndexName
                 ? ""
                 : "the index name is " + std::to_string(arg.size()) +
                       " characters long; at most " +
                       std::to_string(kMaxIndexName);
    case Item::kScreenTag:
    case Item::kDescription:
      return StringProblem(
          arg, kind == Item::kScreenTag ? "the screen tag" : "the description");
    default:
      return "";
  }
}

std::string LoneLf(std::string_view line) {
  return Shown(line) +
         ": the line ends in LF alone; a help source file's lines end in CR LF";
}

// Whether `line` begins with a directive, followed by its end, a blank or a
// tab.
bool StartsWithDirective(std::string_view line) {
  for (const Directive& d : kDirectives) {
    if (line.starts_with(d.word) &&
        (line.size() == d.word.size() || line[d.word.size()] == ' ' ||
         line[d.word.size()] == '\t')) {
      return true;
    }
  }
  return false;
}

// Whether the string argument of an ;INDEX, ;SCREENTAG or ;DESCRIPTION line
// holds a directive of its own.
bool HoldsDirective(Item kind, std::string_view arg) {
  if (kind != Item::kIndex && kind != Item::kScreenTag &&
      kind != Item::kDescription) {
    return false;
  }
  for (size_t k = arg.find(';'); k != std::string_view::npos;
       k = arg.find(';', k + 1)) {
    const std::string_view rest = arg.substr(k);
    for (const Directive& d : kDirectives) {
      if (rest.starts_with(d.word) &&
          (rest.size() == d.word.size() || rest[d.word.size()] == ' ')) {
        return true;
      }
    }
  }
  return false;
}

// The opening line of a screen: ";SCREEN n", ";SCREEN noscreenN" or
// ";PAGE n".
bool ParseOpening(std::string_view line, ScreenKind* kind, uint16_t* number) {
  long v = 0;
  if (line.starts_with(kPageBlank)) {
    *kind = ScreenKind::kPage;
    *number = kNoScreen;
    if (!ParseNumber(line.substr(kPageBlank.size()), false, &v) || v > 65535) {
      return false;
    }
    *number = static_cast<uint16_t>(v);
    return true;
  }
  const std::string_view arg =
      line.substr(std::min(line.size(), kScreenBlank.size()));
  const size_t word = hlx::kNoScreenWord.size();
  if (arg.starts_with(hlx::kNoScreenWord)) {
    *kind = ScreenKind::kNoScreen;
    *number = kNoScreen;
    return arg.size() == word || ParseNumber(arg.substr(word), false, &v);
  }
  *kind = ScreenKind::kScreen;
  *number = kNoScreen;
  if (!ParseNumber(arg, false, &v) || v > 65535) return false;
  *number = static_cast<uint16_t>(v);
  return true;
}

size_t NextRecordsStart(std::string_view src, size_t from) {
  const size_t n = src.size();
  size_t i = from;
#if defined(__SSE2__) || defined(_M_X64)
  // Sixteen places at a time, each with the two bytes after it; the last
  // places are tried one by one below.
  const auto at = [&](size_t k) {
    return _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(src.data() + k));  // NOLINT
  };
  const __m128i semicolon = _mm_set1_epi8(';'), cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n'), a = _mm_set1_epi8('A');
  const __m128i letters = _mm_set1_epi8('Z' - 'A');
  for (; i + 18 <= n; i += 16) {
    const __m128i b0 = at(i), b1 = at(i + 1), b2 = at(i + 2);
    const __m128i capital = _mm_sub_epi8(b1, a);
    const __m128i directive =
        _mm_and_si128(_mm_cmpeq_epi8(b0, semicolon),
                      _mm_cmpeq_epi8(_mm_min_epu8(capital, letters), capital));
    const __m128i line_end = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(b0, cr), _mm_cmpeq_epi8(b1, lf)),
        _mm_or_si128(_mm_cmpeq_epi8(b2, cr), _mm_cmpeq_epi8(b2, semicolon)));
    const auto found = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(directive, line_end)));
    if (found != 0) return i + static_cast<size_t>(std::countr_zero(found));
  }
#endif
  for (; i < n; ++i) {
    const char c = src[i];
    if (c == ';') {
      if (i + 1 < n && src[i + 1] >= 'A' && src[i + 1] <= 'Z') return i;
    } else if (c == '\r') {
      if (i + 2 < n && src[i + 1] == '\n' &&
          (src[i + 2] == '\r' || src[i + 2] == ';')) {
        return i;
      }
    }
  }
  return std::string_view::npos;
}

}  // namespace lorvane::source_reader
