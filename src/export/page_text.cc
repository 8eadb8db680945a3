#include "export/page_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "html/site.h"
#include "text/link_placement.h"
#include "text/screen_text.h"

namespace lorvane::exporting {

TextTable::TextTable(CodePage page) : page_(page) {
  for (unsigned b = 0; b < 256; ++b) {
    std::string form;
    AppendUtf8(page, static_cast<uint8_t>(b), form);
    form.copy(forms_[b].bytes, sizeof forms_[b].bytes);
    forms_[b].length = static_cast<uint8_t>(form.size());
    if (b == '"' || b == '\\') form.insert(0, 1, '\\');
    form.copy(json_forms_[b].bytes, sizeof json_forms_[b].bytes);
    json_forms_[b].length = static_cast<uint8_t>(form.size());
    plain_[b] =
        forms_[b].length == 1 && static_cast<uint8_t>(forms_[b].bytes[0]) == b;
  }
  for (unsigned b = 0x20; b < 0x7F; ++b)
    ascii_plain_ = ascii_plain_ && plain_[b];
}

std::string TextTable::String(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  AppendString(bytes, out);
  return out;
}

void TextTable::AppendString(std::string_view bytes, std::string& out) const {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t stop = i;
    while (stop < bytes.size() && plain_[static_cast<uint8_t>(bytes[stop])]) {
      ++stop;
    }
    out.append(bytes.data() + i, stop - i);
    if (stop == bytes.size()) break;
    Append(static_cast<uint8_t>(bytes[stop]), out);
    i = stop + 1;
  }
}

namespace {

// What a byte does in a page's text.
enum ByteClass : uint8_t {
  kShows,     // one column, its character
  kNoColumn,  // nothing (0x03, 0x04, 0x06, a 0x05; 0x02 as a link mark)
  kProduct,   // 0x14: opens a product-name slot or shows nothing
  kMaybeEnd,  // CR: a line end before LF, else its character
};

struct ByteClasses {
  std::array<ByteClass, 256> of{};
};

ByteClasses MakeClasses(bool link_marks) {
  ByteClasses c;
  for (unsigned b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    c.of[b] = byte == text::kProductMark              ? kProduct
              : byte == '\r'                          ? kMaybeEnd
              : text::TakesNoColumn(byte, link_marks) ? kNoColumn
                                                      : kShows;
  }
  return c;
}

const ByteClasses& Classes(bool link_marks) {
  static const ByteClasses with_marks = MakeClasses(true);
  static const ByteClasses without = MakeClasses(false);
  return link_marks ? with_marks : without;
}

// The bytes of `w` that are not printable ASCII (0x20 to 0x7E), with
// `json` a quote or a backslash too: bytes that show as themselves, one
// column each, under every code page. The high bit of each such byte is
// set (and maybe of bytes after the first, in memory order).
uint64_t NotPlainAscii(uint64_t w, bool json) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = 0x8080808080808080;
  const uint64_t below = (w - kOnes * 0x20) & ~w & kHigh;
  const uint64_t above = ((w + kOnes * (0x7F - 0x7E)) | w) & kHigh;
  uint64_t special = 0;
  if (json) {
    const uint64_t quote = w ^ (kOnes * uint64_t{'"'});
    const uint64_t backslash = w ^ (kOnes * uint64_t{'\\'});
    special = ((quote - kOnes) & ~quote & kHigh) |
              ((backslash - kOnes) & ~backslash & kHigh);
  }
  return below | above | special;
}

// True when the line from `at` is one 0x05 among blanks, to its CR LF or
// the end of the text.
bool IsMarkerLine(std::string_view bytes, size_t at) {
  size_t marks = 0;
  for (; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') break;
    if (c == text::kCodeMark) {
      ++marks;
    } else if (c != ' ') {
      return false;
    }
  }
  return marks == 1;
}

}  // namespace

void TextTable::AppendShown(std::string_view bytes,
                            std::span<const text::LinkSpan> spans,
                            bool link_marks, std::string& out,
                            std::vector<ShownSpan>* shown, bool json) const {
  const std::array<Form, 256>& forms = json ? json_forms_ : forms_;
  const std::array<ByteClass, 256>& cls = Classes(link_marks).of;
  const size_t n = bytes.size();
  // Every character is at most three bytes, escaped or not. The text is
  // made in a buffer of the thread's (not cleared first, unlike a string
  // made longer) and appended; the places of `shown` count from `base`.
  thread_local std::unique_ptr<char[]> buffer;
  thread_local size_t buffer_size = 0;
  // (Four bytes more: a character is copied as four.)
  if (buffer_size < n * 3 + 4) {
    buffer_size = std::max(n * 3 + 4, buffer_size * 2);
    buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
  }
  const size_t base = out.size();
  char* at = buffer.get();
  auto place = [&] { return base + static_cast<size_t>(at - buffer.get()); };
  size_t code_points = 0;
  if (shown) shown->assign(spans.size(), {});
  // The spans' ends in text order: the k-th is span k/2's begin or end.
  const size_t ends = shown ? spans.size() * 2 : 0;
  size_t next_end = 0;
  auto end_at = [&](size_t k) {
    return k >= ends    ? static_cast<size_t>(-1)
           : k % 2 == 0 ? spans[k / 2].begin
                        : spans[k / 2].end;
  };
  size_t next_pos = end_at(0);
  ShownSpan* open = nullptr;  // the span that the next shown byte is in
  auto mark = [&](size_t pos) {
    for (; next_pos <= pos; next_pos = end_at(++next_end)) {
      ShownSpan& s = (*shown)[next_end / 2];
      if (next_end % 2 == 0) {
        s.begin = s.end = code_points;
        s.utf8_begin = s.utf8_end = place();
        open = &s;
      } else {
        open = nullptr;
      }
    }
  };
  // A span stands from its first shown character to its last; one that
  // shows none, empty where it begins.
  auto emit = [&](uint8_t byte) {
    const Form& f = forms[byte];
    if (open) {
      if (!open->shows) {
        open->shows = true;
        open->begin = code_points;
        open->utf8_begin = place();
      }
      open->end = code_points + 1;
      open->utf8_end = place() + f.length;
    }
    std::memcpy(at, f.bytes, 4);
    at += f.length;
    ++code_points;
  };
  auto no_column = [&](char c) {
    return cls[static_cast<uint8_t>(c)] == kNoColumn || c == text::kProductMark;
  };
  bool line_start = true;
  for (size_t i = 0; i < n;) {
    if (line_start) {
      line_start = false;
      // A line of one 0x05 and blanks alone opens or closes a code block
      // and shows nothing.
      size_t j = i;
      while (j < n && bytes[j] == ' ') ++j;
      if (j < n && bytes[j] == text::kCodeMark && IsMarkerLine(bytes, i)) {
        while (j < n &&
               !(bytes[j] == '\r' && j + 1 < n && bytes[j + 1] == '\n'))
          ++j;
        i = j;
        if (i >= n) break;
      }
    }
    if (i >= next_pos) mark(i);
    const char c = bytes[i];
    switch (cls[static_cast<uint8_t>(c)]) {
      case kShows: {
        // A stretch of bytes that show, up to the next end of a span.
        const size_t stop = std::min(n, next_pos);
        const char* const from = at;
        size_t j = i;
        for (;;) {
          // Printable ASCII, which is its own UTF-8, eight bytes at a
          // time: up to the first byte of the eight that is not, or the
          // stretch's end. (A character takes room for three bytes, so
          // eight written for fewer fit while eight are read.)
          while (ascii_plain_ && j < stop && j + 8 <= n) {
            uint64_t eight;
            std::memcpy(&eight, bytes.data() + j, 8);
            const uint64_t other = NotPlainAscii(eight, json);
            // (The first byte flagged is one that is not; in memory order
            // that is the lowest on a little-endian machine.)
            size_t plain = 8;
            if (other != 0) {
              plain = std::endian::native == std::endian::little
                          ? static_cast<size_t>(std::countr_zero(other)) / 8
                          : 0;
            }
            plain = std::min(plain, stop - j);
            std::memcpy(at, &eight, 8);
            at += plain;
            j += plain;
            if (plain < 8) break;
          }
          if (j >= stop || cls[static_cast<uint8_t>(bytes[j])] != kShows) break;
          const Form& f = forms[static_cast<uint8_t>(bytes[j])];
          std::memcpy(at, f.bytes, 4);
          at += f.length;
          ++j;
        }
        if (open) {
          if (!open->shows) {
            open->shows = true;
            open->begin = code_points;
            open->utf8_begin = place() - static_cast<size_t>(at - from);
          }
          open->end = code_points + (j - i);
          open->utf8_end = place();
        }
        code_points += j - i;
        i = j;
        break;
      }
      case kNoColumn:
        ++i;
        break;
      case kMaybeEnd:
        if (i + 1 < n && bytes[i + 1] == '\n') {
          if (json) {
            at[0] = '\\';
            at[1] = 'n';
            at += 2;
          } else {
            *at++ = '\n';
          }
          ++code_points;
          i += 2;
          line_start = true;
        } else {
          emit(static_cast<uint8_t>(c));
          ++i;
        }
        break;
      case kProduct: {
        size_t close = bytes.find(text::kProductMark, i + 1);
        const size_t line_end = bytes.find("\r\n", i + 1);
        if (close == std::string_view::npos || close > line_end) {
          ++i;  // a lone mark
          break;
        }
        // The word alone: the blanks inside the marks and the bytes that
        // take no column left out.
        size_t word = i + 1, word_end = close;
        while (word < word_end &&
               (bytes[word] == ' ' || no_column(bytes[word]))) {
          ++word;
        }
        while (word_end > word &&
               (bytes[word_end - 1] == ' ' || no_column(bytes[word_end - 1]))) {
          --word_end;
        }
        for (size_t j = i; j <= close; ++j) {
          if (j >= next_pos) mark(j);
          if (j >= word && j < word_end && !no_column(bytes[j])) {
            emit(static_cast<uint8_t>(bytes[j]));
          }
        }
        i = close + 1;
        break;
      }
    }
  }
  mark(static_cast<size_t>(-2));
  out.append(buffer.get(), static_cast<size_t>(at - buffer.get()));
}

std::string TitleOf(const html::Screen& screen, CodePage code_page,
                    bool drop_marks) {
  const std::string_view text = screen.pages.front().text;
  const size_t n = text.size();
  // Two places after which the text does not change the title, each at a
  // line's start: the first empty line after a line with a letter, a digit
  // or a high byte (a paragraph ends there); and the end of the line where,
  // from the first line with an ASCII letter or digit on (which is in the
  // title's line or after it), more printable ASCII bytes than a title
  // holds have come (the title's line, when it runs on past them, is cut
  // before them). Lines are read one after another, never looking ahead.
  size_t cut = std::string_view::npos;
  bool word = false;
  bool ascii_word = false;
  size_t shown = 0;  // printable ASCII bytes from the first ASCII word on
  for (size_t start = 0; start < n;) {
    // The line's end (its CR LF), and what it holds on the way.
    size_t end = start;
    bool line_word = false;
    bool line_ascii_word = false;
    size_t line_shown = 0;
    for (; end < n; ++end) {
      const auto b = static_cast<uint8_t>(text[end]);
      if (b == '\r' && end + 1 < n && text[end + 1] == '\n') break;
      const bool digit_or_letter =
          (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
      line_word = line_word || digit_or_letter || b >= 0x80;
      line_ascii_word = line_ascii_word || digit_or_letter;
      line_shown += b > ' ' && b < 0x7F ? 1 : 0;
    }
    if (end >= n) break;  // a last line without its line end
    if (end == start && word) {
      cut = start;
      break;
    }
    word = word || line_word;
    ascii_word = ascii_word || line_ascii_word;
    if (ascii_word) shown += line_shown;
    start = end + 2;
    if (shown > html::kMaxTitle) {
      cut = start;
      break;
    }
  }
  if (cut != std::string_view::npos) {
    std::string title =
        html::PageTitle(text.substr(0, cut), code_page, drop_marks);
    if (!title.empty()) return title;
  }
  return html::ScreenTitle(screen, code_page, drop_marks);
}

}  // namespace lorvane::exporting
