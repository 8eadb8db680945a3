#include "text/screen_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

// Writes a line's runs over those it held, whose bytes keep their room;
// the runs left over go when it is done.
class RunWriter {
 public:
  explicit RunWriter(Line& line) : line_(line) {}
  RunWriter(const RunWriter&) = delete;
  RunWriter& operator=(const RunWriter&) = delete;
  ~RunWriter() {
    if (line_.runs.size() > used_) line_.runs.resize(used_);
  }
  // Appends `bytes` to the last run when it has the same meaning, else as
  // a new one.
  void Append(std::string_view bytes, size_t link, bool product) {
    if (used_ > 0) {
      Run& last = line_.runs[used_ - 1];
      if (last.link == link && last.product == product) {
        last.bytes += bytes;
        return;
      }
    }
    if (used_ < line_.runs.size()) {
      Run& run = line_.runs[used_];
      run.bytes.assign(bytes);
      run.link = link;
      run.product = product;
    } else {
      line_.runs.push_back({std::string(bytes), link, product});
    }
    ++used_;
  }

 private:
  Line& line_;
  size_t used_ = 0;
};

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

// What a byte is to Joins(), by code page: 0 a character, 1 a blank, 2 a
// frame character (box drawing and block elements).
const std::array<uint8_t, 256>& JoinClasses(CodePage code_page) {
  static const auto all = [] {
    std::array<std::array<uint8_t, 256>, kAllCodePages.size()> tables{};
    for (size_t p = 0; p < kAllCodePages.size(); ++p) {
      for (unsigned b = 0; b < 256; ++b) {
        const char32_t cp =
            CodePoint(kAllCodePages[p], static_cast<uint8_t>(b));
        tables[p][b] = cp >= 0x2500 && cp <= 0x259F ? 2 : 0;
      }
      tables[p][' '] = 1;
      tables[p][0] = 1;
    }
    return tables;
  }();
  return all[static_cast<size_t>(code_page)];
}

// The bytes that end a stretch of ordinary bytes in ReadPage(): those that
// take no column and the product mark; [1] with link marks.
constexpr std::array<std::array<bool, 256>, 2> kStretchEnds = [] {
  std::array<std::array<bool, 256>, 2> t{};
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned m = 0; m < 2; ++m) {
      const char c = static_cast<char>(b);
      t[m][b] = c == 0x03 || c == 0x04 || c == 0x06 || c == kCodeMark ||
                c == kProductMark || (m == 1 && c == kLinkMark);
    }
  }
  return t;
}();

constexpr uint64_t kEveryByte = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

// Whether none of the eight bytes from `at` is below 0x20.
bool NoControlByte(const char* at) {
  uint64_t w;
  std::memcpy(&w, at, 8);
  return ((w - kEveryByte * 0x20) & ~w & kHighBits) == 0;
}

// Joins()'s scan of eight bytes without a byte of the upper half (so
// without a frame character), `blanks` the blanks just before them: false
// when a character follows three blanks or more, else true with `blanks`
// those at their end. Bytes in memory order, the first the lowest (a
// little-endian machine's load).
bool EightJoin(uint64_t w, size_t& blanks) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  // The high bit of each byte that is zero, exact for bytes below 0x80.
  auto zero = [](uint64_t x) { return ~(x + kLow7) & kHighBits; };
  const uint64_t blank = zero(w) | zero(w ^ (kEveryByte * uint64_t{' '}));
  const uint64_t character = ~blank & kHighBits;
  // The blanks before this eight, up to three, as the bytes before it.
  const uint64_t before = blanks >= 3   ? 0x8080800000000000
                          : blanks == 2 ? 0x8080000000000000
                          : blanks == 1 ? 0x8000000000000000
                                        : 0;
  const uint64_t one = (blank << 8) | (before >> 56);
  const uint64_t two = (blank << 16) | (before >> 48);
  const uint64_t three = (blank << 24) | (before >> 40);
  if ((character & one & two & three) != 0) return false;
  if (character == 0) {
    blanks += 8;
  } else {
    // The blanks after the last character.
    blanks = static_cast<size_t>(std::countl_zero(character)) / 8;
  }
  return true;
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

size_t ReadPage(std::string_view text, std::span<const LinkSpan> spans,
                bool link_marks, std::vector<Line>& lines) {
  size_t count = 0;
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
    if (count == lines.size()) lines.emplace_back();
    Line& line = lines[count++];
    line.begin = start;
    line.end = end;
    RunWriter runs(line);
    if (IsCodeMarkLine(text.substr(start, end - start))) {
      line.kind = LineKind::kMarker;
      in_code = !in_code;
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
            runs.Append(text.substr(j, 1), link_at(j), true);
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
      const std::array<bool, 256>& ends = kStretchEnds[link_marks ? 1 : 0];
      // Eight at a time while none is a control byte, which all those that
      // end a stretch are.
      while (stop + 8 <= limit && NoControlByte(text.data() + stop)) stop += 8;
      while (stop < limit && !ends[static_cast<uint8_t>(text[stop])]) ++stop;
      runs.Append(text.substr(i, stop - i), link, false);
      i = stop;
    }
    start = next;
  }
  return count;
}

std::vector<Line> ReadPage(std::string_view text,
                           std::span<const LinkSpan> spans, bool link_marks) {
  std::vector<Line> lines;
  lines.reserve(
      static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  lines.resize(ReadPage(text, spans, link_marks, lines));
  return lines;
}

bool Joins(const Line& line, CodePage code_page) {
  if (line.kind != LineKind::kText || line.runs.empty()) return false;
  if (IsBlank(line.runs.front().bytes.front())) return false;
  const std::array<uint8_t, 256>& classes = JoinClasses(code_page);
  // Blanks count only between characters: a run of them at the line's end
  // is no table column.
  size_t blanks = 0;
  for (const Run& run : line.runs) {
    const std::string& bytes = run.bytes;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if constexpr (std::endian::native == std::endian::little) {
        // Eight at a time where none is of the upper half.
        if (i + 8 <= bytes.size()) {
          uint64_t eight;
          std::memcpy(&eight, bytes.data() + i, 8);
          if ((eight & kHighBits) == 0) {
            if (!EightJoin(eight, blanks)) return false;
            i += 7;
            continue;
          }
        }
      }
      const uint8_t k = classes[static_cast<uint8_t>(bytes[i])];
      if (k == 1) {
        ++blanks;
        continue;
      }
      if (k == 2 || blanks >= 3) return false;
      blanks = 0;
    }
  }
  return true;
}

namespace {

// Layout() into `blocks`; the lines of kLines and kCode blocks copied in
// only with `copy`.
void LayoutBlocks(std::span<const Line> lines, CodePage code_page, bool join,
                  bool copy, std::vector<Block>& blocks) {
  blocks.clear();
  const size_t n = lines.size();
  // Whether each line joins, worked out once.
  std::vector<bool> joins(n, false);
  if (join) {
    for (size_t i = 0; i < n; ++i) joins[i] = Joins(lines[i], code_page);
  }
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
        if (copy) block.lines.push_back(lines[j]);
        ++j;
      }
      if (j < n && lines[j].kind == LineKind::kMarker) ++j;
    } else if (joins[i]) {
      block.kind = BlockKind::kParagraph;
      Line joined;
      joined.begin = lines[i].begin;
      size_t bytes = 0;
      for (size_t k = i; k < n && lines[k].kind == LineKind::kText && joins[k];
           ++k) {
        bytes += lines[k].Columns() + 1;
      }
      for (; j < n && lines[j].kind == LineKind::kText && joins[j]; ++j) {
        const std::vector<Run>& runs = lines[j].runs;
        // The runs without the blanks at the line's end (a line that joins
        // starts with a character that is no blank, so its first run
        // stays).
        size_t last = runs.size();
        size_t keep = 0;
        while (last > 0) {
          const std::string& b = runs[last - 1].bytes;
          const size_t end = b.find_last_not_of(' ');
          if (end != std::string::npos) {
            keep = end + 1;
            break;
          }
          --last;
        }
        if (!joined.runs.empty() && last > 0) {
          // The blank between two lines belongs to a link that goes on
          // over the line end.
          const Run& before = joined.runs.back();
          const Run& after = runs.front();
          if (before.link != kNoLink && before.link == after.link) {
            AppendRun(joined, {" ", before.link, before.product});
          } else {
            AppendRun(joined, {" ", kNoLink, false});
          }
        }
        for (size_t r = 0; r < last; ++r) {
          const Run& run = runs[r];
          std::string_view b = run.bytes;
          if (r + 1 == last) b = b.substr(0, keep);
          if (b.empty()) continue;
          Append(joined, b, run.link, run.product);
          // A run just begun as the first: room for the whole paragraph,
          // which is one run most of the time.
          if (joined.runs.size() == 1 &&
              joined.runs[0].bytes.size() == b.size()) {
            joined.runs[0].bytes.reserve(bytes);
          }
        }
        joined.end = lines[j].end;
      }
      block.lines.push_back(std::move(joined));
    } else {
      block.kind = BlockKind::kLines;
      for (; j < n && lines[j].kind == LineKind::kText && !joins[j]; ++j) {
        if (copy) block.lines.push_back(lines[j]);
      }
    }
    block.line_count = j - i;
    blocks.push_back(std::move(block));
    i = j;
  }
}

}  // namespace

std::vector<Block> Layout(std::span<const Line> lines, CodePage code_page,
                          bool join) {
  std::vector<Block> blocks;
  LayoutBlocks(lines, code_page, join, true, blocks);
  return blocks;
}

void LayoutInPlace(std::span<const Line> lines, CodePage code_page, bool join,
                   std::vector<Block>& blocks) {
  LayoutBlocks(lines, code_page, join, false, blocks);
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
