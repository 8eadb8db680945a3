#include "export/markdown_writer.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/page_text.h"
#include "export/screen_pieces.h"
#include "html/site.h"
#include "text/link_placement.h"
#include "text/screen_text.h"

namespace lorvane::exporting {
namespace {

// The ASCII characters that Escaped() escapes: 1 anywhere, 2 at the start
// of a line.
constexpr std::array<uint8_t, 128> kMarkup = [] {
  std::array<uint8_t, 128> m{};
  for (char c : std::string_view("\\`*_[]<>&|~!")) {
    m[static_cast<unsigned char>(c)] = 1;
  }
  for (char c : std::string_view("#+-=:")) m[static_cast<unsigned char>(c)] = 2;
  return m;
}();

uint8_t Markup(char c) {
  const auto u = static_cast<uint8_t>(c);
  return u < 0x80 ? kMarkup[u] : 0;
}

// Appends `utf8` with the characters escaped that would make Markdown of
// their own: those that mark up anywhere, and at the start of a line (the
// first that is not a blank) those that open a heading, a list, a quote or
// a setext underline.
void Escaped(std::string_view utf8, std::string& out) {
  if (utf8.empty()) return;
  size_t back = out.size();
  while (back > 0 && out[back - 1] == ' ') --back;
  const bool line_start = back == 0 || out[back - 1] == '\n';
  size_t i = 0;
  if (line_start) {
    while (i < utf8.size() && utf8[i] == ' ') out += utf8[i++];
    if (i == utf8.size()) return;
    // "1." and "1)" open an ordered list.
    size_t d = i;
    while (d < utf8.size() && utf8[d] >= '0' && utf8[d] <= '9') ++d;
    if (d > i && d < utf8.size() && (utf8[d] == '.' || utf8[d] == ')')) {
      out.append(utf8.substr(i, d - i));
      out += '\\';
      i = d;
    } else {
      if (Markup(utf8[i]) != 0) out += '\\';
      out += utf8[i++];
    }
  }
  // The rest: only the characters that mark up anywhere matter, and the
  // others go over in stretches.
  size_t plain = i;
  for (; i < utf8.size(); ++i) {
    if (Markup(utf8[i]) != 1) continue;
    out.append(utf8.substr(plain, i - plain));
    out += '\\';
    plain = i;
  }
  out.append(utf8.substr(plain));
}

// Appends `utf8` as the text of a heading: escaped as a line of its own,
// and a run of '#' at its end after a blank escaped too, since a heading
// line drops such a run as its closing sequence ("Using C #").
void EscapedHeading(std::string_view utf8, std::string& out) {
  std::string line;
  Escaped(utf8, line);
  size_t run = line.size();
  while (run > 0 && line[run - 1] == '#') --run;
  if (run < line.size() && run > 0 && (line[run - 1] == ' ')) {
    line.insert(run, 1, '\\');
  }
  out += line;
}

// The fence for `lines`: more backticks than any run of them inside.
std::string Fence(std::span<const std::string> lines) {
  size_t longest = 0;
  for (const std::string& line : lines) {
    size_t run = 0;
    for (char c : line) {
      run = c == '`' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return std::string(std::max<size_t>(3, longest + 1), '`');
}

class MarkdownWriter {
 public:
  // `numbers`: those of all screens; nothing to make them of c's.
  MarkdownWriter(const ExportContents& c, CodePage code_page,
                 const ScreenNumbers* numbers);
  // A writer of some screens, sharing the look-ups of `whole`.
  explicit MarkdownWriter(const MarkdownWriter* whole)
      : c_(whole->c_),
        code_page_(whole->code_page_),
        table_(whole->table_),
        numbers_(whole->numbers_),
        frame_(whole->frame_) {}
  void Write(const ScreenWindows& windows, const ByteSink& write);

 private:
  // The anchor of the page a context number leads to; empty when the file
  // has none.
  std::string Target(uint16_t number) const;
  // A line's runs as Markdown, its links as links, appended to `out`; the
  // links also go to `links` when given.
  void Inline(const text::Line& line, const std::vector<std::string>& targets,
              std::string& out, std::vector<std::string>* links) const;
  void Fenced(std::span<const std::string> lines);
  // Escaped() of the bytes' characters, without the text made first: a
  // byte outside printable ASCII (a control byte's glyph too, as the
  // readers show it) through the table.
  void EscapedBytes(std::string_view bytes, std::string& out) const {
    size_t plain = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto u = static_cast<uint8_t>(bytes[i]);
      if (u >= 0x20 && u < 0x7F) continue;
      Escaped(bytes.substr(plain, i - plain), out);
      table_.AppendChar(static_cast<uint8_t>(bytes[i]), out);
      plain = i + 1;
    }
    Escaped(bytes.substr(plain), out);
  }
  void Page(const html::Screen& screen, size_t page,
            const std::vector<text::LinkSpan>& spans);
  void Screen(const html::Screen& screen, size_t unnumbered);

  const html::HelpContents& c_;
  CodePage code_page_;
  TextTable table_;
  // The pages by number, made once and looked up by every run's writer.
  ScreenNumbers own_numbers_;
  const ScreenNumbers* numbers_ = &own_numbers_;
  std::array<bool, 256> frame_{};  // the code page's box drawing
  std::string out_;
  // Reused from page to page: the lines, the blocks, each kept line's bytes,
  // the lines of a fenced block.
  std::vector<text::Line> lines_;
  std::vector<text::Block> blocks_;
  std::vector<std::string> bytes_;
  std::vector<std::string> shown_;
};

std::string MarkdownWriter::Target(uint16_t number) const {
  if (number < numbers_->has_page.size() && numbers_->has_page[number]) {
    return "screen-" + std::to_string(number);
  }
  auto it = numbers_->number_of.find(number);
  if (it != numbers_->number_of.end()) {
    return "screen-" + std::to_string(it->second);
  }
  return "";
}

void MarkdownWriter::Inline(const text::Line& line,
                            const std::vector<std::string>& targets,
                            std::string& out,
                            std::vector<std::string>* links) const {
  const std::vector<text::Run>& runs = line.runs;
  std::string words;
  for (size_t i = 0; i < runs.size();) {
    const size_t link = runs[i].link;
    if (link == text::kNoLink || targets[link].empty()) {
      EscapedBytes(runs[i].bytes, out);
      ++i;
      continue;
    }
    // The runs of one link (a product-name slot may stand inside it).
    words.clear();
    for (; i < runs.size() && runs[i].link == link; ++i) {
      EscapedBytes(runs[i].bytes, words);
    }
    const size_t start = out.size();
    out += '[';
    out += words;
    out += "](#";
    out += targets[link];
    out += ')';
    if (links) links->push_back(out.substr(start));
  }
}

void MarkdownWriter::Fenced(std::span<const std::string> lines) {
  const std::string fence = Fence(lines);
  out_ += fence;
  out_ += '\n';
  for (const std::string& line : lines) {
    out_ += line;
    out_ += '\n';
  }
  out_ += fence;
  out_ += "\n\n";
}

// Drops the blanks at the end of `out` after `start`.
void TrimBlanks(std::string& out, size_t start) {
  size_t end = out.size();
  while (end > start && out[end - 1] == ' ') --end;
  out.resize(end);
}

void MarkdownWriter::Page(const html::Screen& screen, size_t p,
                          const std::vector<text::LinkSpan>& all_spans) {
  std::vector<text::LinkSpan> spans;
  std::vector<std::string> targets;
  for (const text::LinkSpan& s : all_spans) {
    if (s.page != p) continue;
    spans.push_back(s);
    if (s.keyword == text::kNoKeyword) {
      targets.emplace_back();
    } else {
      targets.push_back(Target(c_.old_layout
                                   ? screen.old_keywords[s.keyword].value
                                   : screen.keywords[s.keyword]));
    }
  }
  const size_t line_count =
      text::ReadPage(screen.pages[p].text, spans, !c_.old_layout, lines_);
  const std::span<const text::Line> lines(lines_.data(), line_count);
  text::LayoutInPlace(lines, code_page_, !c_.old_layout, blocks_);
  for (const text::Block& block : blocks_) {
    const std::span<const text::Line> kept =
        lines.subspan(block.first_line, block.line_count);
    switch (block.kind) {
      case text::BlockKind::kParagraph: {
        const size_t start = out_.size();
        Inline(block.lines.front(), targets, out_, nullptr);
        TrimBlanks(out_, start);
        if (out_.size() > start) out_ += "\n\n";
        break;
      }
      case text::BlockKind::kCode: {
        // What the readers' copy command copies: each line's bytes with
        // one leading blank removed.
        size_t count = 0;
        for (const text::Line& line : kept) {
          if (line.kind != text::LineKind::kCode) continue;
          if (shown_.size() <= count) shown_.emplace_back();
          std::string& to = shown_[count++];
          to.clear();
          bool first = true;
          for (const text::Run& run : line.runs) {
            std::string_view b = run.bytes;
            if (first && !b.empty()) {
              if (b.front() == ' ') b.remove_prefix(1);
              first = false;
            }
            table_.AppendString(b, to);
          }
        }
        Fenced(std::span<const std::string>(shown_.data(), count));
        break;
      }
      case text::BlockKind::kLines: {
        // Lines that keep their breaks: a frame or columns keep their
        // places in a fenced block, with their links after it; other lines
        // are lines of their own.
        if (bytes_.size() < kept.size()) bytes_.resize(kept.size());
        for (size_t k = 0; k < kept.size(); ++k) {
          std::string& b = bytes_[k];
          b.clear();
          for (const text::Run& run : kept[k].runs) b += run.bytes;
          while (!b.empty() && b.back() == ' ') b.pop_back();
        }
        const auto shows = [](const std::string& b) {
          return b.find_first_not_of(' ') != std::string::npos;
        };
        size_t i = 0;
        while (i < kept.size()) {
          if (!shows(bytes_[i])) {
            ++i;
            continue;
          }
          size_t j = i;
          bool columns = false;
          for (; j < kept.size() && shows(bytes_[j]); ++j) {
            if (columns) continue;
            const std::string& b = bytes_[j];
            const size_t gap = b.find("   ", b.find_first_not_of(' '));
            if (gap != std::string::npos) columns = true;
            columns = columns || std::any_of(b.begin(), b.end(), [&](char ch) {
                        return frame_[static_cast<uint8_t>(ch)];
                      });
          }
          if (columns) {
            std::vector<std::string> links;
            std::string discarded;
            for (size_t k = i; k < j; ++k) {
              Inline(kept[k], targets, discarded, &links);
            }
            if (shown_.size() < j - i) shown_.resize(j - i);
            for (size_t k = i; k < j; ++k) {
              std::string& to = shown_[k - i];
              to.clear();
              table_.AppendString(bytes_[k], to);
            }
            Fenced(std::span<const std::string>(shown_.data(), j - i));
            if (!links.empty()) {
              for (size_t k = 0; k < links.size(); ++k) {
                out_ += k == 0 ? "Links: " : " · ";
                out_ += links[k];
              }
              out_ += "\n\n";
            }
          } else {
            for (size_t k = i; k < j; ++k) {
              if (k > i) out_ += "\\\n";
              const size_t start = out_.size();
              Inline(kept[k], targets, out_, nullptr);
              TrimBlanks(out_, start);
              size_t lead = start;
              while (lead < out_.size() && out_[lead] == ' ') ++lead;
              out_.erase(start, lead - start);
            }
            out_ += "\n\n";
          }
          i = j;
        }
        break;
      }
    }
  }
}

MarkdownWriter::MarkdownWriter(const ExportContents& c, CodePage code_page,
                               const ScreenNumbers* numbers)
    : c_(c.help), code_page_(code_page), table_(code_page) {
  for (unsigned b = 0; b < 256; ++b) {
    const char32_t cp = CodePoint(code_page, static_cast<uint8_t>(b));
    frame_[b] = cp >= 0x2500 && cp <= 0x259F;
  }
  if (numbers != nullptr) {
    numbers_ = numbers;
  } else {
    own_numbers_.Add(c_.screens);
    own_numbers_.Resolve(c_.contexts);
  }
}

void MarkdownWriter::Screen(const html::Screen& screen, size_t unnumbered) {
  std::vector<text::LinkSpan> spans;
  if (c_.old_layout) {
    spans = text::PlaceOldLinks(screen.pages.front().text, screen.old_keywords);
  } else {
    std::vector<std::string_view> texts;
    for (const html::Page& page : screen.pages) texts.push_back(page.text);
    spans = text::PlaceMarkedLinks(texts, screen.keywords.size());
  }
  const std::string anchor = screen.kind == ScreenKind::kNoScreen
                                 ? "record-" + std::to_string(unnumbered)
                                 : "screen-" + std::to_string(screen.number());
  out_ += "<a id=\"" + anchor + "\"></a>\n\n## ";
  std::string heading;
  EscapedHeading(TitleOf(screen, code_page_, !c_.old_layout), heading);
  out_ += heading.empty() ? std::string("Screen") : heading;
  out_ += "\n\n";
  for (size_t p = 0; p < screen.pages.size(); ++p) {
    if (p > 0 && screen.pages[p].number != kNoScreen) {
      out_ += "<a id=\"screen-" + std::to_string(screen.pages[p].number) +
              "\"></a>\n\n";
    }
    Page(screen, p, spans);
  }
}

void MarkdownWriter::Write(const ScreenWindows& windows,
                           const ByteSink& write) {
  // The line ends at the end of what is made are held back until more
  // comes: the document ends in one.
  size_t held = 0;
  const ByteSink trimmed = [&](std::string_view bytes) {
    size_t keep = bytes.size();
    while (keep > 0 && bytes[keep - 1] == '\n') --keep;
    if (keep == 0) {
      held += bytes.size();
      return;
    }
    if (held > 0) write(std::string(held, '\n'));
    write(bytes.substr(0, keep));
    held = bytes.size() - keep;
  };
  const std::string title =
      c_.description ? table_.String(*c_.description) : table_.String(c_.stamp);
  out_ += "# ";
  EscapedHeading(title.empty() ? std::string("Help file") : title, out_);
  out_ += "\n\n";
  trimmed(out_);
  out_.clear();
  size_t k = 0;  // screens the context table lacks, so far
  windows.walk([&](const ExportContents& window, size_t /*first*/) {
    const std::deque<html::Screen>& screens = window.help.screens;
    // The K of "record-K" for each screen the context table lacks.
    std::vector<uint32_t> unnumbered(screens.size(), 0);
    for (size_t s = 0; s < screens.size(); ++s) {
      if (screens[s].kind == ScreenKind::kNoScreen)
        unnumbered[s] = static_cast<uint32_t>(++k);
    }
    MakeScreenPieces(
        ScreenWeights(window.help),
        [&](size_t first, size_t last, std::string& piece) {
          MarkdownWriter w(this);
          w.out_ = std::move(piece);
          for (size_t s = first; s < last; ++s) {
            w.Screen(screens[s], unnumbered[s]);
          }
          piece = std::move(w.out_);
        },
        trimmed, 1.2);
  });
  if (held > 0) write("\n");
}

}  // namespace

void WriteMarkdown(const ExportContents& contents, CodePage code_page,
                   const ByteSink& write) {
  WriteMarkdown(contents, WholeWindow(contents), code_page, write);
}

void WriteMarkdown(const ExportContents& contents, const ScreenWindows& windows,
                   CodePage code_page, const ByteSink& write) {
  MarkdownWriter(contents, code_page, windows.numbers).Write(windows, write);
}

std::string WriteMarkdown(const ExportContents& contents, CodePage code_page) {
  std::string out;
  WriteMarkdown(contents, code_page,
                [&](std::string_view bytes) { out += bytes; });
  return out;
}

}  // namespace lorvane::exporting
