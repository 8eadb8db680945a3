#include "text/link_placement.h"

#include <algorithm>

namespace lorvane::text {

std::vector<LinkSpan> PlaceMarkedLinks(std::span<const std::string_view> pages,
                                       size_t keyword_count) {
  std::vector<LinkSpan> spans;
  size_t next_keyword = 0;
  bool open = false;
  LinkSpan current;
  for (size_t p = 0; p < pages.size(); ++p) {
    std::string_view text = pages[p];
    if (open) {
      // A span carried over from the page before goes on at this page's
      // start.
      current.page = p;
      current.begin = 0;
    }
    for (size_t at = text.find(kLinkMark); at != std::string_view::npos;
         at = text.find(kLinkMark, at + 1)) {
      if (!open) {
        current.page = p;
        current.begin = at + 1;
        current.keyword =
            next_keyword < keyword_count ? next_keyword : kNoKeyword;
        ++next_keyword;
        open = true;
      } else {
        current.end = at;
        if (current.end > current.begin) spans.push_back(current);
        open = false;
      }
    }
    if (open) {
      current.end = text.size();
      if (current.end > current.begin) spans.push_back(current);
    }
  }
  return spans;
}

std::vector<LinkSpan> PlaceOldLinks(std::string_view text,
                                    std::span<const OldKeyword> keywords) {
  // Where each line starts and ends (without its CR LF).
  std::vector<std::pair<size_t, size_t>> lines;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) {
      if (start < text.size()) lines.emplace_back(start, text.size());
      break;
    }
    lines.emplace_back(start, end);
    start = end + 2;
  }
  std::vector<LinkSpan> spans;
  for (size_t k = 0; k < keywords.size(); ++k) {
    const OldKeyword& kw = keywords[k];
    if (kw.line < 1 || kw.line > lines.size()) continue;
    auto [line_start, line_end] = lines[kw.line - 1];
    long length = static_cast<long>(line_end - line_start);
    long first = std::max(kw.first_column, 1);
    long last = std::min<long>(kw.last_column, length);
    if (first > last) continue;
    spans.push_back({0, line_start + static_cast<size_t>(first - 1),
                     line_start + static_cast<size_t>(last), k});
  }
  std::stable_sort(
      spans.begin(), spans.end(),
      [](const LinkSpan& a, const LinkSpan& b) { return a.begin < b.begin; });
  // Of two overlapping ranges the one that begins first wins.
  std::vector<LinkSpan> placed;
  for (const LinkSpan& s : spans) {
    if (!placed.empty() && s.begin < placed.back().end) continue;
    placed.push_back(s);
  }
  return placed;
}

}  // namespace lorvane::text
