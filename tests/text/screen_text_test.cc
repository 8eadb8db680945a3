// The screen-text model: the formatting codes, and which lines run into
// paragraphs and which keep their breaks.
#include "text/screen_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "text/link_placement.h"

namespace lorvane::text {
namespace {

// The lines of a page as CR LF text.
std::string Page(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A line with its links in [brackets].
std::string Show(const Line& line) {
  std::string out;
  for (const Run& run : line.runs) {
    out += run.link == kNoLink ? run.bytes : "[" + run.bytes + "]";
  }
  return out;
}

// Blocks as "P|paragraph", "L|kept line", "C|code line" ("C" alone for a
// code block with no lines).
std::vector<std::string> ShowBlocks(const std::string& text, bool link_marks,
                                    bool join,
                                    CodePage page = CodePage::kCp437) {
  std::vector<LinkSpan> spans;
  if (link_marks) {
    std::string_view view = text;
    spans = PlaceMarkedLinks({&view, 1}, 100);
  }
  std::vector<Line> lines = ReadPage(text, spans, link_marks);
  std::vector<std::string> out;
  const std::vector<Block> blocks = Layout(lines, page, join);
  // LayoutInPlace() gives the same blocks, the kept and code lines left
  // where ReadPage put them.
  std::vector<Block> in_place(1);
  LayoutInPlace(lines, page, join, in_place);
  EXPECT_EQ(in_place.size(), blocks.size());
  for (size_t b = 0; b < std::min(in_place.size(), blocks.size()); ++b) {
    const Block& a = in_place[b];
    EXPECT_EQ(a.kind, blocks[b].kind);
    EXPECT_EQ(a.first_line, blocks[b].first_line);
    EXPECT_EQ(a.line_count, blocks[b].line_count);
    std::vector<Line> held = a.lines;
    if (a.kind != BlockKind::kParagraph) {
      for (size_t k = a.first_line; k < a.first_line + a.line_count; ++k) {
        if (lines[k].kind != LineKind::kMarker) held.push_back(lines[k]);
      }
    }
    EXPECT_EQ(held.size(), blocks[b].lines.size());
    for (size_t k = 0; k < std::min(held.size(), blocks[b].lines.size()); ++k) {
      EXPECT_EQ(Show(held[k]), Show(blocks[b].lines[k]));
      EXPECT_EQ(held[k].runs, blocks[b].lines[k].runs);
    }
  }
  for (const Block& block : blocks) {
    const char* tag = block.kind == BlockKind::kParagraph ? "P|"
                      : block.kind == BlockKind::kLines   ? "L|"
                                                          : "C|";
    if (block.lines.empty()) out.push_back("C");
    for (const Line& line : block.lines) out.push_back(tag + Show(line));
  }
  return out;
}

// Writeln's screen of a real help file, line for line (the 0xDF bar
// shortened).
const std::vector<std::string> kWriteln = {
    " Writeln (procedure)",
    " \xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF",
    "Executes the Write procedure, then outputs an end-of-line marker to the",
    "file.",
    "",
    " Declaration:",
    " procedure Writeln([ var F: Text; ] P1 [, P2, ...,Pn ] );",
    "",
    " Remarks:",
    "Writeln is an extension to the Write procedure, as it is defined for "
    "text",
    "files. After executing Write, Writeln writes an end-of-line marker",
    "(carriage-return/linefeed) to the file. Writeln(F) with no parameters",
    "writes an end-of-line marker to the file. (Writeln with no parameter "
    "list",
    "corresponds to Writeln(Output).)",
    "",
    " Restrictions:",
    "File must be open for output.",
    "",
    " See Also:",
    " \x02Write (text)\x02",
    " \x02Write (typed)\x02",
    "",
    " Sample Code:",
    "\x05",
    " {Readln.PAS}",
    "",
    " begin",
    "   Readln(s);",
    " end.",
    "\x05",
    "",
};

const char kRemarks[] =
    "Writeln is an extension to the Write procedure, as it is defined for "
    "text files. After executing Write, Writeln writes an end-of-line marker "
    "(carriage-return/linefeed) to the file. Writeln(F) with no parameters "
    "writes an end-of-line marker to the file. (Writeln with no parameter "
    "list corresponds to Writeln(Output).)";

TEST(ScreenTextTest, LinesToParagraphsAndKeptLines) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> want;
    bool join = true;
    bool link_marks = true;
  };
  const Case cases[] = {
      {"Writeln's screen",
       kWriteln,
       {
           "L| Writeln (procedure)",
           "L| \xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF",
           "P|Executes the Write procedure, then outputs an end-of-line "
           "marker to the file.",
           "L|",
           "L| Declaration:",
           "L| procedure Writeln([ var F: Text; ] P1 [, P2, ...,Pn ] );",
           "L|",
           "L| Remarks:",
           std::string("P|") + kRemarks,
           "L|",
           "L| Restrictions:",
           "P|File must be open for output.",
           "L|",
           "L| See Also:",
           "L| [Write (text)]",
           "L| [Write (typed)]",
           "L|",
           "L| Sample Code:",
           "C| {Readln.PAS}",
           "C|",
           "C| begin",
           "C|   Readln(s);",
           "C| end.",
           "L|",
       }},
      {"the same screen with every break kept",
       {" Remarks:", "Writeln is an extension", "files. After", "\x05", " code",
        "\x05"},
       {"L| Remarks:", "L|Writeln is an extension", "L|files. After",
        "C| code"},
       false},
      {"product-name slots: the word alone, tight or with blanks inside",
       {"Reconfigure \x14 Turbo \x14 Pascal and \x14Turbo\x14 Vision:",
        " \x14Turbo\x14 Pascal (title)", "a lone \x14mark"},
       {"P|Reconfigure Turbo Pascal and Turbo Vision:",
        "L| Turbo Pascal (title)", "P|a lone mark"}},
      {"0x03, 0x04, 0x06 show nothing; other control bytes their glyph",
       {"a\x03"
        "b\x04"
        "c\x06"
        "d \x10\x11\x01\x07"},
       {"P|abcd \x10\x11\x01\x07"}},
      {"lines that start with a link mark flow; a blank first keeps them",
       {"\x02"
        "Abs\x02 \x02"
        "Addr\x02",
        "\x02"
        "Append\x02",
        " \x02See\x02",
        " \x02"
        "Also\x02"},
       {"P|[Abs] [Addr] [Append]", "L| [See]", "L| [Also]"}},
      {"a link over a line end keeps its blank; trailing blanks dropped",
       {"see \x02two", "words\x02 here   ", "and  two blanks inside"},
       {"P|see [two words] here and  two blanks inside"}},
      {"table columns and frames keep their breaks",
       {"Abs      Returns the absolute value", "Addr     Returns the address",
        "\xDA\xC4\xC4\xBF box", "Text after"},
       {"L|Abs      Returns the absolute value",
        "L|Addr     Returns the address", "L|\xDA\xC4\xC4\xBF box",
        "P|Text after"}},
      {"code markers: blanks around one, a stray one inside text, open at "
       "the end",
       {"x\x05y", "  \x05 ", "code", "\x05", "\x05", "\x05", "\x05", "tail"},
       {"P|xy", "C|code", "C", "C|tail"}},
      {"old layout: 0x02 is a character, every break kept",
       {"See \x02 here", "next line"},
       {"L|See \x02 here", "L|next line"},
       false,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShowBlocks(Page(c.lines), c.link_marks, c.join), c.want)
        << c.name;
  }
}

// Three blanks between characters keep a line's break wherever they stand
// (at each place of a long line, over the border of two runs, after blanks
// that begin a run), and two or trailing ones do not; a frame character
// keeps it too.
TEST(ScreenTextTest, JoinsBreaksAtThreeBlanksAnywhere) {
  const std::string word(40, 'w');
  for (size_t at = 1; at < 30; ++at) {
    for (size_t gap = 1; gap <= 4; ++gap) {
      std::string bytes = word;
      bytes.replace(at, gap, std::string(gap, ' '));
      SCOPED_TRACE(bytes);
      Line one;
      one.runs.push_back({bytes});
      EXPECT_EQ(Joins(one, CodePage::kCp437), gap < 3);
      // The same bytes split into two runs at every place of the gap.
      for (size_t cut = at; cut <= at + gap; ++cut) {
        Line two;
        two.runs.push_back({bytes.substr(0, cut)});
        two.runs.push_back({bytes.substr(cut), 0});
        EXPECT_EQ(Joins(two, CodePage::kCp437), gap < 3) << cut;
      }
      Line trailing;
      trailing.runs.push_back({bytes.substr(0, at) + std::string(gap, ' ')});
      EXPECT_TRUE(Joins(trailing, CodePage::kCp437));
      Line nul;  // a zero byte is a blank too
      nul.runs.push_back({word.substr(0, at) + std::string(gap, '\0') + word});
      EXPECT_EQ(Joins(nul, CodePage::kCp437), gap < 3);
      Line frame;
      frame.runs.push_back({bytes.substr(0, at) + "\xC4" + word});
      EXPECT_FALSE(Joins(frame, CodePage::kCp437));
    }
  }
}

// Which bytes are frames depends on the code page: 0xB5 is a frame piece
// in code page 437 and a letter in code page 852.
TEST(ScreenTextTest, FramesByCodePage) {
  const std::string text = Page({"\xB5rpad", "more"});
  EXPECT_EQ(ShowBlocks(text, true, true, CodePage::kCp437),
            (std::vector<std::string>{"L|\xB5rpad", "P|more"}));
  EXPECT_EQ(ShowBlocks(text, true, true, CodePage::kCp852),
            (std::vector<std::string>{"P|\xB5rpad more"}));
}

// Links keep their spans' indexes, and the lines their places in the page.
TEST(ScreenTextTest, RunsKeepLinksAndPlaces) {
  const std::string text = Page({"go \x02one\x02 or \x02two", "\x14X\x14\x02"});
  std::string_view view = text;
  std::vector<LinkSpan> spans = PlaceMarkedLinks({&view, 1}, 2);
  std::vector<Line> lines = ReadPage(text, spans, true);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].runs, (std::vector<text::Run>{{"go ", kNoLink, false},
                                                   {"one", 0, false},
                                                   {" or ", kNoLink, false},
                                                   {"two", 1, false}}));
  EXPECT_EQ(lines[1].runs, (std::vector<text::Run>{{"X", 1, true}}));
  EXPECT_EQ(lines[0].begin, 0u);
  EXPECT_EQ(lines[0].end, text.find("\r\n"));
  EXPECT_EQ(lines[1].begin, text.find("\r\n") + 2);
  // A last line without its line end counts; nothing after the last one.
  EXPECT_EQ(ReadPage("a\r\nb", {}, true).size(), 2u);
  EXPECT_TRUE(ReadPage("", {}, true).empty());
}

// Wrapped to the readers' window, Writeln's paragraph breaks after
// "writes"; a word longer than the width stands alone.
TEST(ScreenTextTest, WrapsToTheWindow) {
  std::vector<Line> lines = ReadPage(Page(kWriteln), {}, true);
  std::vector<Block> blocks = Layout(lines, CodePage::kCp437, true);
  ASSERT_EQ(blocks[3].kind, BlockKind::kParagraph);
  EXPECT_EQ(blocks[3].first_line, 9u);
  EXPECT_EQ(blocks[3].line_count, 5u);
  std::vector<std::string> wrapped;
  for (const Line& line : Wrap(blocks[3].lines[0], 76)) {
    wrapped.push_back(line.Bytes());
  }
  EXPECT_EQ(
      wrapped,
      (std::vector<std::string>{
          "Writeln is an extension to the Write procedure, as it is defined "
          "for text",
          "files. After executing Write, Writeln writes an end-of-line marker",
          "(carriage-return/linefeed) to the file. Writeln(F) with no "
          "parameters writes",
          "an end-of-line marker to the file. (Writeln with no parameter list",
          "corresponds to Writeln(Output).)"}));
  Line link = ReadPage(
      "ab \x02"
      "cdefgh\x02 ij",
      std::vector<LinkSpan>{{0, 4, 10, 0}}, true)[0];
  std::vector<Line> narrow = Wrap(link, 4);
  ASSERT_EQ(narrow.size(), 3u);
  EXPECT_EQ(Show(narrow[0]), "ab");
  EXPECT_EQ(Show(narrow[1]), "[cdefgh]");
  EXPECT_EQ(Show(narrow[2]), "ij");
}

// The copy command's text: one leading blank off each line, no more.
TEST(ScreenTextTest, CodeCopyLines) {
  std::vector<Line> lines =
      ReadPage(Page({"\x05", " begin", "   x;", "end", "", "\x05"}), {}, true);
  std::vector<Block> blocks = Layout(lines, CodePage::kCp437, true);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].line_count, 6u);
  EXPECT_EQ(CodeCopyLines(blocks[0]),
            (std::vector<std::string>{"begin", "  x;", "end", ""}));
}

}  // namespace
}  // namespace lorvane::text
