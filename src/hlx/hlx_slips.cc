#include <algorithm>

#include "hlx/hlx_reader_impl.h"

namespace lorvane {

// ---------------------------------------------------------------------------
// Slips: lines that read as the source says, but most likely are not what
// its editor meant. Each is a warning at its line.

namespace {

// The letters (and digits) of a word, upper-cased.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return u;
}

// Whether `a` becomes `b` by at most `most` letters added, dropped or
// changed.
bool WithinEdits(std::string_view a, std::string_view b, size_t most) {
  if (a.size() > b.size() + most || b.size() > a.size() + most) return false;
  std::vector<size_t> row(b.size() + 1), next(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      next[j] = std::min({row[j] + 1, next[j - 1] + 1,
                          row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    row.swap(next);
  }
  return row[b.size()] <= most;
}

// The directive that a text line starting with ';' and a word looks like,
// the word being no directive's own; empty when none.
std::string_view LooksLikeDirective(std::string_view line) {
  if (line.size() < 2 || line[0] != ';') return {};
  size_t end = 1;
  while (end < line.size() && (IsAsciiLetter(static_cast<uint8_t>(line[end])) ||
                               (line[end] >= '0' && line[end] <= '9'))) {
    ++end;
  }
  if (end == 1 ||
      (end < line.size() && line[end] != ' ' && line[end] != '\t')) {
    return {};
  }
  const std::string_view word = line.substr(0, end);
  constexpr std::string_view kOpenings[] = {hlx::kScreen, hlx::kPage};
  std::string_view nearest;
  auto consider = [&](std::string_view directive) {
    if (word == directive) return false;  // the directive itself
    const std::string upper = Upper(word);
    // A short word changed in two of its letters is most likely another
    // word; so at most one change below six letters.
    const size_t most = directive.size() - 1 < 6 ? 1 : 2;
    if (upper == directive || WithinEdits(upper, directive, most)) {
      if (nearest.empty()) nearest = directive;
    }
    return true;
  };
  for (const Directive& d : kDirectives) {
    if (!consider(d.word)) return {};
  }
  for (std::string_view o : kOpenings) {
    if (!consider(o)) return {};
  }
  return nearest;
}

}  // namespace

void HlxReader::Impl::Warn(size_t pos, std::string message) {
  if (warnings.size() >= kMaxWarnings) {
    ++more_warnings;
    return;
  }
  warnings.push_back({LineAt(pos), std::move(message)});
}

// The empty lines right before the line at `at`, and where the line before
// them begins (npos: none).
size_t HlxReader::Impl::EmptyLinesBefore(size_t at, size_t* previous) const {
  size_t empty = 0, p = at;
  while (p >= 4 && src.substr(p - 4, 4) == "\r\n\r\n") {
    ++empty;
    p -= 2;
  }
  *previous = std::string_view::npos;
  if (p < 2 || src.substr(p - 2, 2) != kCrLf) return empty;
  const size_t before =
      p - 2 > 0 ? src.rfind(kCrLf, p - 3) : std::string_view::npos;
  *previous = before == std::string_view::npos ? 0 : before + 2;
  return empty;
}

// An opening line after a directive line and other than two empty lines.
void HlxReader::Impl::WarnOpening(size_t at, std::string_view line) {
  size_t previous = 0;
  const size_t empty = EmptyLinesBefore(at, &previous);
  if (previous == std::string_view::npos || empty == 2) return;
  const std::string_view before = src.substr(previous, at - previous);
  if (!StartsWithDirective(before.substr(0, before.find(kCrLf)))) return;
  Warn(at, Shown(line) + " follows " + std::to_string(empty) +
               (empty == 1 ? " empty line" : " empty lines") +
               " after a directive line, where lorvane writes 2: the lines "
               "before it read as screen text");
}

// The links of a page against the ;KEYWORD lines after it (its keyword
// record), which its links (its pairs of 0x02 marks) take one by one in
// order: a link added, or a ;KEYWORD line lost or moved to another page,
// sends the links after it elsewhere and leaves the last without one. (A
// ;KEYWORD line that no link takes is not told: a reader shows nothing of
// it.)
void HlxReader::Impl::WarnLinks() {
  if (slip_page.empty()) return;
  if (const size_t links = slip_marks / 2; links > slip_keywords) {
    Warn(slip_page_at,
         Shown(slip_page) + ": " + std::to_string(links) +
             (links == 1 ? " link" : " links") +
             " (pairs of 0x02 marks) in the page's text, but " +
             std::to_string(slip_keywords) +
             (slip_keywords == 1 ? " ;KEYWORD line" : " ;KEYWORD lines") +
             " after it, which its links take in order: a link added or a "
             ";KEYWORD line lost sends the links after it elsewhere, and the "
             "last lead nowhere");
  }
  slip_page = {};
}

void HlxReader::Impl::CheckSlips(const RawItem& item) {
  if (!old_layout) {
    if (item.kind == Item::kKeyword) {
      ++slip_keywords;
    } else if (item.kind == Item::kEndScreen || item.kind == Item::kComment ||
               item.kind == Item::kText) {
      WarnLinks();
    }
    if (item.kind == Item::kText) {
      slip_page = item.line;
      slip_page_at = item.at;
      slip_keywords = 0;
      slip_marks = static_cast<size_t>(
          std::count(item.arg.begin(), item.arg.end(), '\x02'));
    }
  }
  long v = 0;
  if (item.kind == Item::kWidth && ParseNumber(item.arg, false, &v)) {
    slip_width = v;
  }
  if (item.kind == Item::kKeyword4First || item.kind == Item::kKeyword4) {
    long value = 0, row = 0, first = 0, last = 0;
    if (!Keyword4Problem(item.line, item.arg, &value, &row, &first, &last)
             .empty()) {
      return;
    }
    const std::string_view text = slip_text;
    // The page's lines, as the readers count them from 1.
    long lines = 0, length = -1;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = std::min(text.find(kCrLf, start), text.size());
      if (++lines == row) length = static_cast<long>(end - start);
      start = end + 2;
    }
    if (length < 0 || first > length || last < 1 || first > last) {
      Warn(item.at,
           Shown(item.line) + ": the place lies outside its page (" +
               std::to_string(lines) + (lines == 1 ? " line" : " lines") +
               (length >= 0 ? ", line " + std::to_string(row) + " has " +
                                  std::to_string(length) + " characters"
                            : std::string()) +
               "): the link shows nowhere");
    }
    return;
  }
  if (item.kind != Item::kText) return;
  const std::string_view text = slip_text = item.arg;
  WarnOpening(item.at, item.line);
  const size_t base = static_cast<size_t>(item.arg.data() - src.data());
  for (size_t start = 0; start < text.size();) {
    const size_t crlf = std::min(text.find(kCrLf, start), text.size());
    const std::string_view line = text.substr(start, crlf - start);
    const size_t at = base + start;
    // Two searches for one byte each: find_first_of looks for the set at
    // every byte of the line.
    if (const size_t lone = std::min(line.find('\r'), line.find('\n'));
        lone != std::string_view::npos) {
      Warn(at, Shown(line) + ": a lone " +
                   (line[lone] == '\n' ? "LF (byte 10)" : "CR (byte 13)") +
                   " in the screen's text, which shows as a character; a "
                   "help source file's lines end in CR LF");
    }
    if (!old_layout && line.find('\x01') != std::string_view::npos) {
      Warn(at, Shown(line) +
                   ": a byte 1 in the screen's text; the DOS readers take "
                   "it for the end of a screen, so they may show nothing "
                   "of the screen after it");
    }
    if (slip_width > 0) {
      long shown = 0;
      for (char c : line) shown += c != '\x02' && c != '\x14';
      if (shown > slip_width) {
        Warn(at, "the screen's line is " + std::to_string(shown) +
                     " characters wide, wider than ';WIDTH " +
                     std::to_string(slip_width) + "'");
      }
    }
    if (const std::string_view like = LooksLikeDirective(line); !like.empty()) {
      Warn(at, Shown(line) +
                   " reads as screen text, but looks like the "
                   "directive '" +
                   std::string(like) + "'");
    }
    ScreenKind kind;
    uint16_t number = 0;
    if ((line.starts_with(kScreenBlank) || line.starts_with(kPageBlank)) &&
        ParseOpening(line, &kind, &number)) {
      WarnOpening(at, line);
    }
    start = crlf + 2;
  }
}

}  // namespace lorvane
