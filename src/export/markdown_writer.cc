#include "export/markdown_writer.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/page_text.h"
#include "html/link_placement.h"
#include "html/site.h"

namespace lorvane::exporting {
namespace {

// Appends `utf8` with every ASCII punctuation character escaped, so that
// no text of the help file makes Markdown of its own.
void Escaped(std::string_view utf8, std::string& out) {
  for (char c : utf8) {
    if ((c >= '!' && c <= '/') || (c >= ':' && c <= '@') ||
        (c >= '[' && c <= '`') || (c >= '{' && c <= '~')) {
      out += '\\';
    }
    out += c;
  }
}

bool IsFrame(char32_t c) { return c >= 0x2500 && c <= 0x259F; }

class MarkdownWriter {
 public:
  MarkdownWriter(const ExportContents& c, CodePage code_page)
      : c_(c.help), code_page_(code_page), table_(code_page) {}
  std::string Write();

 private:
  struct Line {
    std::string plain;     // as shown
    std::string markdown;  // escaped, with its links
    std::vector<std::string> links;
    bool keep = false;  // keeps its break: a fenced line
  };
  // The anchor of the page a context number leads to; empty when the file
  // has none.
  std::string Target(uint16_t number) const;
  std::vector<Line> Lines(const html::Screen& screen, size_t page,
                          const std::vector<html::LinkSpan>& spans) const;
  void Body(const std::vector<Line>& lines);
  uint16_t LinkNumber(const html::Screen& screen, size_t keyword) const {
    return c_.old_layout ? screen.old_keywords[keyword].value
                         : screen.keywords[keyword];
  }

  const html::HelpContents& c_;
  CodePage code_page_;
  TextTable table_;
  std::unordered_map<uint16_t, uint16_t> number_of_;  // alias -> page number
  std::vector<bool> has_page_;
  std::string out_;
};

std::string MarkdownWriter::Target(uint16_t number) const {
  if (number < has_page_.size() && has_page_[number]) {
    return "screen-" + std::to_string(number);
  }
  auto it = number_of_.find(number);
  if (it != number_of_.end()) return "screen-" + std::to_string(it->second);
  return "";
}

std::vector<MarkdownWriter::Line> MarkdownWriter::Lines(
    const html::Screen& screen, size_t page,
    const std::vector<html::LinkSpan>& spans) const {
  const std::string_view text = screen.pages[page].text;
  std::vector<Line> lines;
  auto span = std::find_if(spans.begin(), spans.end(),
                           [&](const html::LinkSpan& s) { return s.page == page; });
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find("\r\n", start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    if (last && start == end && start > 0) break;
    Line line;
    std::string link_text;
    std::string target;
    bool in_link = false;
    auto close_link = [&]() {
      if (!in_link) return;
      in_link = false;
      if (target.empty()) {
        line.markdown += link_text;
      } else {
        line.markdown += "[" + link_text + "](#" + target + ")";
        line.links.push_back("[" + link_text + "](#" + target + ")");
      }
      link_text.clear();
    };
    for (size_t i = start; i < end; ++i) {
      while (span != spans.end() && span->page == page && span->end <= i) {
        ++span;
        close_link();
      }
      if (span != spans.end() && span->page == page && span->begin == i) {
        close_link();
        in_link = true;
        target = span->keyword == html::kNoKeyword
                     ? std::string()
                     : Target(LinkNumber(screen, span->keyword));
      }
      const char b = text[i];
      if (!c_.old_layout && b == html::kLinkMark) continue;
      const std::string glyph = table_.String(std::string_view(&b, 1));
      line.plain += glyph;
      if (in_link) {
        Escaped(glyph, link_text);
      } else {
        Escaped(glyph, line.markdown);
      }
    }
    close_link();
    lines.push_back(std::move(line));
    if (last) break;
    start = end + 2;
  }
  for (Line& line : lines) {
    // Frames and table columns keep their places only in a fenced block.
    const std::string& s = line.plain;
    bool frame = false;
    for (size_t i = 0; i + 2 < s.size(); ++i) {
      const auto b0 = static_cast<uint8_t>(s[i]);
      if (b0 == 0xE2) {
        const char32_t c = ((b0 & 0x0F) << 12) |
                           ((static_cast<uint8_t>(s[i + 1]) & 0x3F) << 6) |
                           (static_cast<uint8_t>(s[i + 2]) & 0x3F);
        if (IsFrame(c)) frame = true;
      }
    }
    const size_t first = s.find_first_not_of(' ');
    const bool columns = first != std::string::npos &&
                         s.find("   ", first) != std::string::npos &&
                         s.find_last_not_of(' ') > s.find("   ", first);
    line.keep = frame || columns;
  }
  return lines;
}

void MarkdownWriter::Body(const std::vector<Line>& lines) {
  size_t i = 0;
  while (i < lines.size()) {
    const Line& line = lines[i];
    if (line.plain.find_first_not_of(' ') == std::string::npos) {
      ++i;
      continue;
    }
    if (line.keep) {
      size_t j = i;
      size_t longest = 0;
      std::vector<std::string> links;
      while (j < lines.size() && lines[j].keep) {
        size_t run = 0;
        for (char ch : lines[j].plain) {
          run = ch == '`' ? run + 1 : 0;
          longest = std::max(longest, run);
        }
        links.insert(links.end(), lines[j].links.begin(), lines[j].links.end());
        ++j;
      }
      const std::string fence(std::max<size_t>(3, longest + 1), '`');
      out_ += fence + "\n";
      for (size_t k = i; k < j; ++k) {
        std::string_view plain = lines[k].plain;
        while (!plain.empty() && plain.back() == ' ') plain.remove_suffix(1);
        out_ += plain;
        out_ += '\n';
      }
      out_ += fence + "\n\n";
      if (!links.empty()) {
        for (size_t k = 0; k < links.size(); ++k) {
          out_ += k == 0 ? "Links: " : " · ";
          out_ += links[k];
        }
        out_ += "\n\n";
      }
      i = j;
      continue;
    }
    // A paragraph: the lines up to an empty or a kept one, each break kept.
    size_t j = i;
    while (j < lines.size() && !lines[j].keep &&
           lines[j].plain.find_first_not_of(' ') != std::string::npos) {
      std::string_view md = lines[j].markdown;
      while (!md.empty() && md.front() == ' ') md.remove_prefix(1);
      while (!md.empty() && md.back() == ' ') md.remove_suffix(1);
      if (j > i) out_ += "\\\n";
      out_ += md;
      ++j;
    }
    out_ += "\n\n";
    i = j;
  }
}

std::string MarkdownWriter::Write() {
  for (const html::Screen& screen : c_.screens) {
    for (const html::Page& page : screen.pages) {
      if (page.number == kNoScreen) continue;
      if (has_page_.size() <= page.number) has_page_.resize(page.number + 1u);
      has_page_[page.number] = true;
    }
  }
  if (!c_.contexts.empty()) {
    std::unordered_map<uint32_t, uint16_t> by_offset;
    for (const html::Screen& screen : c_.screens) {
      for (const html::Page& page : screen.pages) {
        if (page.number != kNoScreen && page.offset != 0) {
          by_offset.emplace(static_cast<uint32_t>(page.offset), page.number);
        }
      }
    }
    for (size_t n = 0; n < c_.contexts.size() && n < kNoScreen; ++n) {
      auto it = by_offset.find(c_.contexts[n]);
      if (it != by_offset.end()) {
        number_of_.emplace(static_cast<uint16_t>(n), it->second);
      }
    }
  }
  const std::string title = c_.description
                                ? table_.String(*c_.description)
                                : table_.String(c_.stamp);
  out_ += "# ";
  Escaped(title.empty() ? std::string("Help file") : title, out_);
  out_ += "\n\n";
  size_t unnumbered = 0;
  const bool drop_marks = !c_.old_layout;
  for (const html::Screen& screen : c_.screens) {
    std::vector<html::LinkSpan> spans;
    if (c_.old_layout) {
      spans =
          html::PlaceOldLinks(screen.pages.front().text, screen.old_keywords);
    } else {
      std::vector<std::string_view> texts;
      for (const html::Page& page : screen.pages) texts.push_back(page.text);
      spans = html::PlaceMarkedLinks(texts, screen.keywords.size());
    }
    const std::string anchor =
        screen.kind == ScreenKind::kNoScreen
            ? "record-" + std::to_string(++unnumbered)
            : "screen-" + std::to_string(screen.number());
    out_ += "<a id=\"" + anchor + "\"></a>\n\n## ";
    Escaped(html::ScreenTitle(screen, code_page_, drop_marks), out_);
    out_ += "\n\n";
    for (size_t p = 0; p < screen.pages.size(); ++p) {
      if (p > 0 && screen.pages[p].number != kNoScreen) {
        out_ += "<a id=\"screen-" + std::to_string(screen.pages[p].number) +
                "\"></a>\n\n";
      }
      Body(Lines(screen, p, spans));
    }
  }
  while (out_.size() > 1 && out_[out_.size() - 1] == '\n' &&
         out_[out_.size() - 2] == '\n') {
    out_.pop_back();
  }
  return std::move(out_);
}

}  // namespace

std::string WriteMarkdown(const ExportContents& contents, CodePage code_page) {
  return MarkdownWriter(contents, code_page).Write();
}

}  // namespace lorvane::exporting
