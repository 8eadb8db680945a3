// The code-page table, the escaping writer and the link placement.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "codepage/code_page.h"
#include "html/html_chars.h"
#include "html/html_writer.h"
#include "html/link_placement.h"

namespace lorvane::html {
namespace {

// The characters the pages show for code page 437.
TEST(CodePageTest, KnownCharacters) {
  HtmlCharTable table(CodePage::kCp437);
  struct Case {
    uint8_t byte;
    char32_t character;
  };
  const Case cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'},
      {0x07, U'\u2022'}, {0x0A, U'\u25D9'}, {0x0D, U'\u266A'},
      {0x1A, U'\u2192'}, {0x1F, U'\u25BC'}, {0x20, U' '},
      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0x9B, U'\u00A2'}, {0xB0, U'\u2591'},
      {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'},
      {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'},
      {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xF9, U'\u2219'},
      {0xFB, U'\u221A'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    // The expected text goes through AppendUtf8 because a table entry is a UTF-8 string, not a
    // code point. The bytes that HTML escapes are left out of the cases, since their entries would
    // not equal the plain character.
    std::string want;
    AppendUtf8(c.character, want);
    EXPECT_EQ(table[c.byte], want) << "byte " << int{c.byte};
  }
  // Every byte but 0x00 (a blank, as 0x20) shows a character of its own.
  std::set<std::string_view> seen;
  // The counter is an int because a uint8_t would wrap to 0 and never reach 256. Two bytes with
  // the same text would bring the set below 255.
  for (int b = 1; b < 256; ++b) seen.insert(table[static_cast<uint8_t>(b)]);
  EXPECT_EQ(seen.size(), 255u);
}

TEST(CodePageTest, HtmlTableEscapesAndEncodes) {
  HtmlCharTable table(CodePage::kCp437);
  EXPECT_EQ(table['&'], "&amp;");
  EXPECT_EQ(table['<'], "&lt;");
  EXPECT_EQ(table['>'], "&gt;");
  EXPECT_EQ(table['"'], "&quot;");
  // The apostrophe stays as it is, unlike the double quote.
  EXPECT_EQ(table['\''], "'");
  EXPECT_EQ(table[0xC9], "\xE2\x95\x94");  // U+2554
  EXPECT_EQ(table[0x82], "\xC3\xA9");      // U+00E9
  EXPECT_EQ(table[0x00], " ");
  for (int b = 0; b < 256; ++b) {
    EXPECT_FALSE(table[static_cast<uint8_t>(b)].empty());
  }
  // The literal is split because \x02A would be read as the single escape 0x2A. With true as the
  // last argument both 0x02 marks vanish, while the call below, without it, shows 0x02 as its
  // character U+263B.
  EXPECT_EQ(Decode("\x02"
                   "A\x02\xC4",
                   CodePage::kCp437, true),
            "A\xE2\x94\x80");
  EXPECT_EQ(Decode("\x02", CodePage::kCp437), "\xE2\x98\xBB");
}

TEST(HtmlWriterTest, EscapesTextAndBytes) {
  HtmlCharTable table(CodePage::kCp437);
  HtmlWriter w(table);
  // Raw passes markup through, Text escapes it, and Bytes also maps code-page bytes, so 0xB3
  // becomes U+2502 between two escaped brackets.
  w.Raw("<b>").Text("a<b>&\"c'").Raw("</b>").Bytes("<\xB3>").Number(-12);
  EXPECT_EQ(w.str(), "<b>a&lt;b&gt;&amp;&quot;c'</b>&lt;\xE2\x94\x82&gt;-12");
}

TEST(HtmlWriterTest, JsonStrings) {
  std::string out;
  AppendJsonString("a\"b\\c\nd\x01</script>", out);
  // The slash after < is escaped so that the string cannot close a script element it is written
  // into.
  EXPECT_EQ(out, "a\\\"b\\\\c\\nd\\u0001<\\/script>");
}

// Pages as strings with '|' for the 0x02 mark.
std::vector<std::string> Marked(std::vector<std::string> pages) {
  for (std::string& p : pages) {
    for (char& c : p) {
      if (c == '|') c = kLinkMark;
    }
  }
  return pages;
}

TEST(LinkPlacementTest, MarkedSpans) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    size_t keywords;
    std::vector<LinkSpan> want;
  };
  // A wanted span is page, begin, end and keyword index. Offsets count the mark bytes and the end
  // is exclusive: in "a |bc| d |e|" the first mark is at 2, so bc runs from 3 to 5. A span still
  // open at a page end goes on from offset 0 of the next page with the same keyword.
  const Case cases[] = {
      {"two spans", {"a |bc| d |e|"}, 2, {{0, 3, 5, 0}, {0, 10, 11, 1}}},
      {"over a line end", {"|a\r\nb|"}, 1, {{0, 1, 5, 0}}},
      {"fewer keywords than spans",
       {"|a| |b|"},
       1,
       {{0, 1, 2, 0}, {0, 5, 6, kNoKeyword}}},
      {"an empty span takes its keyword", {"|| |x|"}, 2, {{0, 4, 5, 1}}},
      {"counted over pages", {"|a|", "x |b|"}, 2, {{0, 1, 2, 0}, {1, 3, 4, 1}}},
      {"a span over a page end",
       {"x |ab", "cd| |e|"},
       2,
       {{0, 3, 5, 0}, {1, 0, 2, 0}, {1, 5, 6, 1}}},
      {"left open at the end", {"|abc"}, 1, {{0, 1, 4, 0}}},
      {"no marks", {"plain"}, 3, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pages = Marked(c.pages);
    // The views point into pages, which must stay alive and unchanged until the spans are
    // compared.
    std::vector<std::string_view> views(pages.begin(), pages.end());
    EXPECT_EQ(PlaceMarkedLinks(views, c.keywords), c.want) << c.name;
  }
}

TEST(LinkPlacementTest, OldLayoutPlaces) {
  const std::string text =
      "\r\n"             // line 1, empty
      "  Index\r\n"      // line 2 at 2
      "Help   Keys\r\n"  // line 3 at 11
      "last";            // line 4 at 24, no line end
  struct Case {
    const char* name;
    std::vector<OldKeyword> keywords;
    std::vector<LinkSpan> want;
  };
  const Case cases[] = {
      {"a word", {{3, 1, 4, 7}}, {{0, 11, 15, 0}}},
      {"in text order",
       {{3, 8, 11, 1}, {2, 3, 7, 2}},
       {{0, 4, 9, 1}, {0, 18, 22, 0}}},
      {"cut to its line", {{2, 6, 40, 1}}, {{0, 7, 9, 0}}},
      {"a negative first column", {{3, -1, 2, 1}}, {{0, 11, 13, 0}}},
      {"the last line without a line end", {{4, 1, 4, 1}}, {{0, 24, 28, 0}}},
      {"no place",
       {{0, 1, 2, 1}, {5, 1, 2, 1}, {1, 1, 3, 1}, {3, 5, 4, 1}, {3, -3, -1, 1}},
       {}},
      {"an overlap: the first stays",
       {{3, 1, 5, 1}, {3, 3, 9, 2}},
       {{0, 11, 16, 0}}},
      {"spans that touch: both stay",
       {{3, 1, 4, 1}, {3, 5, 9, 2}},
       {{0, 11, 15, 0}, {0, 15, 20, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceOldLinks(text, c.keywords), c.want) << c.name;
  }
}

}  // namespace
}  // namespace lorvane::html
