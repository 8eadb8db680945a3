#include "export/page_text.h"

#include <algorithm>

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
  }
}

std::string TextTable::String(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) Append(static_cast<uint8_t>(c), out);
  return out;
}

std::string TextTable::Shown(std::string_view bytes,
                             std::span<const text::LinkSpan> spans,
                             bool link_marks,
                             std::vector<ShownSpan>* shown) const {
  // Every character is at most three bytes of UTF-8.
  std::string out(bytes.size() * 3, '\0');
  char* const first = out.data();
  char* at = first;
  size_t code_points = 0;
  if (shown) shown->assign(spans.size(), {});
  // The spans' ends in text order: the k-th is span k/2's begin or end.
  const size_t ends = shown ? spans.size() * 2 : 0;
  size_t next_end = 0;
  auto mark = [&](size_t pos) {
    for (; next_end < ends; ++next_end) {
      const text::LinkSpan& span = spans[next_end / 2];
      const bool is_end = next_end % 2 == 1;
      if ((is_end ? span.end : span.begin) > pos) break;
      ShownSpan& s = (*shown)[next_end / 2];
      if (!is_end) {
        s.begin = s.end = code_points;
        s.utf8_begin = s.utf8_end = static_cast<size_t>(at - first);
      }
    }
  };
  // A span stands from its first shown character to its last; one that
  // shows none, empty where it begins.
  auto emit = [&](uint8_t byte) {
    const Form& f = forms_[byte];
    if (next_end % 2 == 1) {
      ShownSpan& s = (*shown)[next_end / 2];
      if (!s.shows) {
        s.shows = true;
        s.begin = code_points;
        s.utf8_begin = static_cast<size_t>(at - first);
      }
      s.end = code_points + 1;
      s.utf8_end = static_cast<size_t>(at - first) + f.length;
    }
    at[0] = f.bytes[0];
    at[1] = f.bytes[1];
    at[2] = f.bytes[2];
    at += f.length;
    ++code_points;
  };
  auto no_column = [&](char c) { return text::TakesNoColumn(c, link_marks); };
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find("\r\n", start);
    const bool ended = end != std::string_view::npos;
    if (!ended) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    // A line of one 0x05 and blanks alone opens or closes a code block.
    const bool marker =
        std::count(line.begin(), line.end(), text::kCodeMark) == 1 &&
        line.find_first_not_of(std::string_view(" \x05", 2)) ==
            std::string_view::npos;
    for (size_t i = start; i < end && !marker;) {
      const char c = bytes[i];
      if (c == text::kProductMark) {
        const size_t close = bytes.find(text::kProductMark, i + 1);
        if (close < end) {
          // The word alone: the blanks inside the marks and the bytes that
          // take no column left out.
          size_t word = i + 1, word_end = close;
          while (word < word_end &&
                 (bytes[word] == ' ' || no_column(bytes[word]))) {
            ++word;
          }
          while (word_end > word && (bytes[word_end - 1] == ' ' ||
                                     no_column(bytes[word_end - 1]))) {
            --word_end;
          }
          for (size_t j = i; j <= close; ++j) {
            mark(j);
            if (j >= word && j < word_end && !no_column(bytes[j])) {
              emit(static_cast<uint8_t>(bytes[j]));
            }
          }
          i = close + 1;
          continue;
        }
      }
      mark(i);
      if (!no_column(c)) emit(static_cast<uint8_t>(c));
      ++i;
    }
    mark(end);
    if (!ended) break;
    *at++ = '\n';
    ++code_points;
    start = end + 2;
  }
  mark(bytes.size());
  mark(static_cast<size_t>(-1));
  out.resize(static_cast<size_t>(at - first));
  return out;
}

std::string TitleOf(const html::Screen& screen, CodePage code_page,
                    bool drop_marks) {
  const std::string_view text = screen.pages.front().text;
  // The first empty line after a line with a letter, a digit or a high
  // byte.
  size_t cut = std::string_view::npos;
  bool word = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) break;
    if (end == start && word) {
      cut = start;
      break;
    }
    for (size_t i = start; i < end && !word; ++i) {
      const auto b = static_cast<uint8_t>(text[i]);
      word = (b >= '0' && b <= '9') ||
             ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') || b >= 0x80;
    }
    start = end + 2;
  }
  if (cut != std::string_view::npos) {
    std::string title =
        html::PageTitle(text.substr(0, cut), code_page, drop_marks);
    if (!title.empty()) return title;
  }
  return html::ScreenTitle(screen, code_page, drop_marks);
}

}  // namespace lorvane::exporting
