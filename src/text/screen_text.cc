#include "text/screen_text.h"

#include <algorithm>
#include <array>

namespace lorvane::text {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\0'; }

// A line of one 0x05 and blanks alone.
bool IsCodeMarkLine(std::string_view raw) {
  size_t marks = 0;
  for (char c : raw) {
    if (c == kCodeMark) {
      ++marks;
    } else if (c != ' ') {
      return false;
    }
  }
  return marks == 1;
}

// Appends `bytes` to the line's last run when that run has the same
// meaning, else as a new one.
void Append(Line& line, std::string_view bytes, size_t link, bool product) {
  if (line.runs.empty() || line.runs.back().link != link ||
      line.runs.back().product != product) {
    line.runs.push_back({std::string(bytes), link, product});
    return;
  }
  line.runs.back().bytes += bytes;
}

// Appends a run to a line, merged with its last run when they mean the
// same.
void AppendRun(Line& line, const Run& run) {
  if (run.bytes.empty()) return;
  if (!line.runs.empty() && line.runs.back().link == run.link &&
      line.runs.back().product == run.product) {
    line.runs.back().bytes += run.bytes;
  } else {
    line.runs.push_back(run);
  }
}

// Columns [from, to) of a line.
Line Slice(const Line& line, size_t from, size_t to) {
  Line out;
  out.kind = line.kind;
  out.begin = line.begin;
  out.end = line.end;
  size_t at = 0;
  for (const Run& run : line.runs) {
    size_t run_end = at + run.bytes.size();
    size_t a = std::max(at, from), b = std::min(run_end, to);
    if (a < b) {
      AppendRun(out, {run.bytes.substr(a - at, b - a), run.link, run.product});
    }
    at = run_end;
  }
  return out;
}

// Drops the blanks at the end of a line.
void TrimEnd(Line& line) {
  while (!line.runs.empty()) {
    std::string& b = line.runs.back().bytes;
    while (!b.empty() && b.back() == ' ') b.pop_back();
    if (!b.empty()) break;
    line.runs.pop_back();
  }
}

// The bytes of each code page that are frame characters: box drawing and
// block elements.
const std::array<bool, 256>& Frames(CodePage code_page) {
  static const auto all = [] {
    std::array<std::array<bool, 256>, kAllCodePages.size()> tables{};
    for (size_t p = 0; p < kAllCodePages.size(); ++p) {
      for (unsigned b = 0; b < 256; ++b) {
        const char32_t cp =
            CodePoint(kAllCodePages[p], static_cast<uint8_t>(b));
        tables[p][b] = cp >= 0x2500 && cp <= 0x259F;
      }
    }
    return tables;
  }();
  return all[static_cast<size_t>(code_page)];
}

}  // namespace

bool TakesNoColumn(char byte, bool link_marks) {
  return byte == 0x03 || byte == 0x04 || byte == 0x06 || byte == kCodeMark ||
         byte == kProductMark || (link_marks && byte == kLinkMark);
}

std::string Line::Bytes() const {
  std::string out;
  for (const Run& run : runs) out += run.bytes;
  return out;
}

size_t Line::Columns() const {
  size_t n = 0;
  for (const Run& run : runs) n += run.bytes.size();
  return n;
}

std::vector<Line> ReadPage(std::string_view text,
                           std::span<const LinkSpan> spans, bool link_marks) {
  std::vector<Line> lines;
  size_t next_span = 0;
  // The link span that covers byte `pos`; positions asked for only grow.
  auto link_at = [&](size_t pos) {
    while (next_span < spans.size() && spans[next_span].end <= pos) {
      ++next_span;
    }
    return next_span < spans.size() && spans[next_span].begin <= pos ? next_span
                                                                     : kNoLink;
  };
  bool in_code = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    size_t next = end == std::string_view::npos ? text.size() : end + 2;
    if (end == std::string_view::npos) end = text.size();
    Line line;
    line.begin = start;
    line.end = end;
    if (IsCodeMarkLine(text.substr(start, end - start))) {
      line.kind = LineKind::kMarker;
      in_code = !in_code;
      lines.push_back(std::move(line));
      start = next;
      continue;
    }
    line.kind = in_code ? LineKind::kCode : LineKind::kText;
    for (size_t i = start; i < end;) {
      const char c = text[i];
      if (c == kProductMark) {
        size_t close = text.find(kProductMark, i + 1);
        if (close != std::string_view::npos && close < end) {
          // The word alone: the blanks inside the marks and the bytes
          // that take no column left out.
          size_t first = i + 1, last = close;
          while (first < last &&
                 (text[first] == ' ' || TakesNoColumn(text[first], link_marks)))
            ++first;
          while (last > first && (text[last - 1] == ' ' ||
                                  TakesNoColumn(text[last - 1], link_marks)))
            --last;
          for (size_t j = first; j < last; ++j) {
            if (TakesNoColumn(text[j], link_marks)) continue;
            Append(line, text.substr(j, 1), link_at(j), true);
          }
          i = close + 1;
          continue;
        }
        ++i;  // a lone mark
        continue;
      }
      if (TakesNoColumn(c, link_marks)) {
        ++i;
        continue;
      }
      // A stretch of ordinary bytes under one link goes over at once.
      const size_t link = link_at(i);
      size_t stop = i + 1;
      const size_t limit =
          link != kNoLink ? std::min(end, spans[link].end)
          : next_span < spans.size()
              ? std::min(end, std::max(spans[next_span].begin, i + 1))
              : end;
      while (stop < limit && !TakesNoColumn(text[stop], link_marks) &&
             text[stop] != kProductMark) {
        ++stop;
      }
      Append(line, text.substr(i, stop - i), link, false);
      i = stop;
    }
    lines.push_back(std::move(line));
    start = next;
  }
  return lines;
}

bool Joins(const Line& line, CodePage code_page) {
  if (line.kind != LineKind::kText || line.runs.empty()) return false;
  if (IsBlank(line.runs.front().bytes.front())) return false;
  const std::array<bool, 256>& frame = Frames(code_page);
  // Blanks count only between characters: a run of them at the line's end
  // is no table column.
  size_t blanks = 0;
  for (const Run& run : line.runs) {
    for (char c : run.bytes) {
      if (frame[static_cast<uint8_t>(c)]) return false;
      if (IsBlank(c)) {
        ++blanks;
        continue;
      }
      if (blanks >= 3) return false;
      blanks = 0;
    }
  }
  return true;
}

std::vector<Block> Layout(std::span<const Line> lines, CodePage code_page,
                          bool join) {
  std::vector<Block> blocks;
  const size_t n = lines.size();
  auto joins = [&](size_t i) { return join && Joins(lines[i], code_page); };
  for (size_t i = 0; i < n;) {
    Block block;
    block.first_line = i;
    size_t j = i;
    if (lines[i].kind != LineKind::kText) {
      // A code block: its opening marker (none when the page begins
      // inside one), its lines, its closing marker.
      block.kind = BlockKind::kCode;
      if (lines[j].kind == LineKind::kMarker) ++j;
      while (j < n && lines[j].kind == LineKind::kCode) {
        block.lines.push_back(lines[j++]);
      }
      if (j < n && lines[j].kind == LineKind::kMarker) ++j;
    } else if (joins(i)) {
      block.kind = BlockKind::kParagraph;
      Line joined;
      joined.begin = lines[i].begin;
      for (; j < n && lines[j].kind == LineKind::kText && joins(j); ++j) {
        Line part = lines[j];
        TrimEnd(part);
        if (!joined.runs.empty()) {
          // The blank between two lines belongs to a link that goes on
          // over the line end.
          const Run& before = joined.runs.back();
          const Run& after = part.runs.front();
          if (before.link != kNoLink && before.link == after.link) {
            AppendRun(joined, {" ", before.link, before.product});
          } else {
            AppendRun(joined, {" ", kNoLink, false});
          }
        }
        for (const Run& run : part.runs) AppendRun(joined, run);
        joined.end = lines[j].end;
      }
      block.lines.push_back(std::move(joined));
    } else {
      block.kind = BlockKind::kLines;
      for (; j < n && lines[j].kind == LineKind::kText && !joins(j); ++j) {
        block.lines.push_back(lines[j]);
      }
    }
    block.line_count = j - i;
    blocks.push_back(std::move(block));
    i = j;
  }
  return blocks;
}

std::vector<Line> Wrap(const Line& paragraph, size_t width) {
  const std::string s = paragraph.Bytes();
  std::vector<Line> out;
  if (width == 0) width = 1;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t end;
    size_t next;
    if (s.size() - pos <= width) {
      end = next = s.size();
    } else {
      // The last blank that leaves at most `width` columns before it;
      // else the first blank after an overlong word.
      size_t k = s.rfind(' ', pos + width);
      if (k == std::string::npos || k <= pos) k = s.find(' ', pos + width);
      if (k == std::string::npos) k = s.size();
      end = next = k;
    }
    while (end > pos && s[end - 1] == ' ') --end;
    out.push_back(Slice(paragraph, pos, end));
    pos = next;
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  return out;
}

std::vector<std::string> CodeCopyLines(const Block& code) {
  std::vector<std::string> out;
  for (const Line& line : code.lines) {
    std::string bytes = line.Bytes();
    if (!bytes.empty() && bytes.front() == ' ') bytes.erase(0, 1);
    out.push_back(std::move(bytes));
  }
  return out;
}

}  // namespace lorvane::text
