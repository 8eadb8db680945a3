// The site of builder help files as the help-file reader reads them: its
// files, its links, the text of its screens and the placing of links.
#include "html/site.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo_contents.h"
#include "help_file_builder.h"
#include "html/help_contents.h"
#include "html/html_chars.h"
#include "html/link_placement.h"
#include "lorvane-html/input.h"
#include "run_support.h"
#include "site_files.h"

namespace lorvane::html {
namespace {

using testing::HelpFileContents;
using testing::MemorySite;

// Help files of every keyword layout, with frames, pages, links, index
// names, a link to a screen that the file lacks and bytes that need
// escaping. In the new layout links are marked by 0x02; in the old one the
// builder places keyword k at line k + 1, columns 2 to 9: the frame
// screen has its top line last.
HelpFileContents Contents(uint8_t format_version, uint8_t version_byte) {
  HelpFileContents c;
  c.format_version = format_version;
  c.version_byte = version_byte;
  c.main_index = 1;
  c.width = 60;
  const bool old =
      UsesOldKeywordLayout(HeldFormatVersion(format_version, version_byte));
  auto link = [&](std::string_view text) {
    return old ? std::string(text) : "\x02" + std::string(text) + "\x02";
  };
  // Pages: 0 intro, 1 contents, 2 and 3 editing, 4 keys.
  c.screens = {
      {{"\n  Intro <&> \"quoted\"\x03\x7F\n"}, {}},
      {{"\xBA" + link("Editing ") +
        " \xBA\n"
        "\xBA" +
        link("Keys    ") +
        " \xBA\n"
        "\xBA" +
        link("Missing ") +
        " \xBA\n"
        "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\n"},
       {2, 4, 900}},
      {{"  Editing (1 of 2)\n\n  " + link("Back    ") + "\n",
        "  Editing (2 of 2)\n  zero\0byte\n" + std::string("\xB0\xB1\xB2\n")},
       {1}},
      {{"  Keys\n " + link("Page two") + "\n"}, {3}},
  };
  c.screens[2].pages[1] = std::string("  Editing (2 of 2)\n  zero") +
                          std::string(1, '\0') + "byte \xB0\xB1\xB2\n";
  c.index = {{"Keys", 4},      {"editing", 2},      {"Editing", 2},
             {"123", 0},       {"Editing", 3},      {"Nowhere", 700},
             {"close-box", 4}, {"CloseDotFill", 4}, {"Close", 4},
             {"Close_all", 4}};
  // The tag of index entry 2 is the tag of its screen.
  c.tags = {{0xFFFF, "Demo <help>"}, {2, "Editing:  the first page"}};
  return c;
}

struct Built {
  HelpContents contents;
  MemorySite site;
  SiteReport report;
};

// The help file that the builder makes of `c`, read by the help-file
// reader, as a site.
Built BuildFromFile(const std::string& bytes, const std::string& extension,
                    const SiteOptions& options = {});

Built Build(const HelpFileContents& c, const SiteOptions& options = {}) {
  return BuildFromFile(testing::BuildHelpFile(c), ".hlp", options);
}

// The site of `bytes`, a help file or a help source file, read from disk.
Built BuildFromFile(const std::string& bytes, const std::string& extension,
                    const SiteOptions& options) {
  std::string name =
      ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  const std::filesystem::path dir =
      testing::NewTempFolder("lorvane_site_test_" + name + "_");
  const std::filesystem::path file =
      dir / ("lorvane_site_test_" + name + extension);
  std::ofstream(file, std::ios::binary) << bytes;
  ContentsCollector collector;
  InputOutcome outcome =
      ReadInput(testing::NativePlatform(), file.string(), collector);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(outcome.kind, InputOutcome::Kind::kComplete) << outcome.report;
  Built b;
  b.contents = collector.Finish();
  b.report = WriteSite(b.contents, options, b.site);
  return b;
}

// The text of a page as the site must show it: line ends as newlines, the
// link marks left out in the new layout, 0x03, 0x04 and 0x06 left out (they
// show nothing), every other byte through the table. (The pages of
// Contents() keep their breaks: none runs into a paragraph.)
std::string Shown(std::string_view page, bool old) {
  std::string bytes;
  for (char ch : page) {
    if (ch == '\n') continue;
    bytes += ch;
  }
  std::string out;
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\n') {
      out += '\n';
    } else if (page[i] == 3 || page[i] == 4 || page[i] == 6) {
      continue;
    } else {
      out += Decode(page.substr(i, 1), CodePage::kCp437, !old);
    }
  }
  return out;
}

class EveryFormatTest : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(EveryFormatTest, FilesLinksTextAndLinkOrder) {
  auto [format, version] = GetParam();
  HelpFileContents c =
      Contents(static_cast<uint8_t>(format), static_cast<uint8_t>(version));
  const bool old = UsesOldKeywordLayout(HeldFormatVersion(
      static_cast<uint8_t>(format), static_cast<uint8_t>(version)));
  Built b = Build(c);
  const auto& files = b.site.files;

  // Where each page number leads: the old layout has no further pages, each
  // page stands as a screen of its own.
  std::vector<std::string> href_of = {"screen-0.html", "screen-1.html",
                                      "screen-2.html", "screen-2.html#page-3",
                                      "screen-4.html"};
  std::vector<std::string> names = {
      "index.html",    "names.html",    "search.html",   "search-index.js",
      "style.css",     "site.js",       "screen-0.html", "screen-1.html",
      "screen-2.html", "screen-3.html", "screen-4.html"};
  if (old) href_of[3] = "screen-3.html";
  for (const std::string& name : names) {
    EXPECT_TRUE(files.count(name)) << name;
  }
  EXPECT_EQ(files.size(), names.size());
  EXPECT_EQ(testing::BrokenLinks(files), std::vector<std::string>{});

  // Each screen's pages, their text and their links in keyword order.
  unsigned number = 0;
  for (const auto& screen : c.screens) {
    std::vector<std::string> pres;
    std::vector<std::string> links;
    const std::string file = "screen-" + std::to_string(number) + ".html";
    if (old) {
      // One file per page.
      for (const std::string& page : screen.pages) {
        std::string f = "screen-" + std::to_string(number) + ".html";
        std::vector<std::string> p = testing::ScreenElements(files.at(f));
        ASSERT_EQ(p.size(), 1u) << f;
        EXPECT_EQ(testing::PlainText(p[0]), Shown(page, old)) << f;
        for (const std::string& l : testing::LinkTargets(p[0]))
          links.push_back(l);
        ++number;
      }
    } else {
      pres = testing::ScreenElements(files.at(file));
      ASSERT_EQ(pres.size(), screen.pages.size()) << file;
      for (size_t j = 0; j < pres.size(); ++j) {
        EXPECT_EQ(testing::PlainText(pres[j]), Shown(screen.pages[j], old))
            << file << " page " << j;
        EXPECT_NE(files.at(file).find("id=\"page-" +
                                      std::to_string(number + j) + "\""),
                  std::string::npos);
        for (const std::string& l : testing::LinkTargets(pres[j]))
          links.push_back(l);
      }
      number += static_cast<unsigned>(screen.pages.size());
    }
    std::vector<std::string> want;
    for (uint16_t k : screen.keywords) {
      if (k < href_of.size()) want.push_back(href_of[k]);
    }
    EXPECT_EQ(links, want) << file;
  }

  // The keyword to screen 900 stays text, marked, and is reported; so is
  // the index name of screen 700.
  EXPECT_NE(files.at("screen-1.html")
                .find("<span class=\"unresolved\" title=\"Screen 900 is not "
                      "in this help file\">Missing </span>"),
            std::string::npos);
  ASSERT_EQ(b.report.unresolved.size(), 2u);
  EXPECT_EQ(b.report.unresolved.All()[0].file, "screen-1.html");
  EXPECT_EQ(b.report.unresolved.All()[0].text, "Missing ");
  EXPECT_EQ(b.report.unresolved.All()[0].screen, 900);
  EXPECT_EQ(b.report.unresolved.All()[1].file, "names.html");
  EXPECT_EQ(b.report.unresolved.All()[1].screen, 700);

  // index.html is the main-index screen in the new layout; in the old one
  // no screen is marked, so it is the first.
  std::string main_file = old ? "screen-0.html" : "screen-1.html";
  EXPECT_NE(files.at("index.html")
                .find("<link rel=\"canonical\" href=\"" + main_file + "\">"),
            std::string::npos);
  EXPECT_EQ(testing::ScreenElements(files.at("index.html")),
            testing::ScreenElements(files.at(main_file)));
}

// The help source file that lorvane writes of a help file gives the same
// site, but for index names that the source has no lines for: all of them
// in the old layout, those of screens the file lacks in the new one.
TEST_P(EveryFormatTest, SourceFileGivesTheSameSite) {
  auto [format, version] = GetParam();
  const std::string help = testing::BuildHelpFile(
      Contents(static_cast<uint8_t>(format), static_cast<uint8_t>(version)));
  testing::RunResult run = testing::RunInMemory(help);
  ASSERT_TRUE(run.source_exists);
  Built from_help = BuildFromFile(help, ".hlp");
  Built from_source = BuildFromFile(run.source, ".hlx");
  const bool old = UsesOldKeywordLayout(HeldFormatVersion(
      static_cast<uint8_t>(format), static_cast<uint8_t>(version)));
  for (const auto& [name, text] : from_help.site.files) {
    if (name == "names.html") continue;
    EXPECT_TRUE(from_source.site.files[name] == text) << name;
  }
  const std::string& names = from_source.site.files["names.html"];
  if (old) {
    EXPECT_NE(names.find("This help file has no index."), std::string::npos);
  } else {
    std::string want = from_help.site.files["names.html"];
    const std::string missing =
        "<h2 id=\"letter-N\">N</h2>\n<ul class=\"names\">\n<li><span "
        "class=\"unresolved\" title=\"Screen 700 is not in this help "
        "file\">Nowhere</span></li>\n</ul>\n";
    ASSERT_NE(want.find(missing), std::string::npos);
    want.erase(want.find(missing), missing.size());
    want.replace(want.find("<a href=\"#letter-N\">N</a>"), 25,
                 "<span class=\"off\">N</span>");
    EXPECT_TRUE(names == want);
  }
  EXPECT_EQ(from_source.site.files.size(), from_help.site.files.size());
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormatTest,
                         ::testing::Values(std::pair{2, 1}, std::pair{3, 1},
                                           std::pair{4, 1}, std::pair{4, 2},
                                           std::pair{5, 1}, std::pair{51, 2},
                                           std::pair{52, 2}, std::pair{60, 1}),
                         [](const auto& param_info) {
                           return "Format" +
                                  std::to_string(param_info.param.first) +
                                  "Version" +
                                  std::to_string(param_info.param.second);
                         });

TEST(SiteTest, PagesNavigationAndTitles) {
  Built b = Build(Contents(52, 2));
  const auto& files = b.site.files;
  const std::string& keys = files.at("screen-4.html");
  EXPECT_NE(keys.find("<title>Keys - Demo &lt;help&gt;</title>"),
            std::string::npos);
  EXPECT_NE(keys.find("<link rel=\"prev\" href=\"screen-2.html\">"),
            std::string::npos);
  EXPECT_EQ(keys.find("rel=\"next\""), std::string::npos);
  EXPECT_NE(keys.find("<span class=\"off\">Next &rarr;</span>"),
            std::string::npos);
  EXPECT_NE(keys.find("accesskey=\"p\""), std::string::npos);
  EXPECT_NE(keys.find("<footer class=\"stamp\">TURBO PASCAL HELP FILE."),
            std::string::npos);
  // A further page leads to its place in its screen's file.
  EXPECT_NE(files.at("screen-3.html")
                .find("<meta http-equiv=\"refresh\" content=\"0; "
                      "url=screen-2.html#page-3\">"),
            std::string::npos);
  // The frame screen's title is its first line with a word, frames out.
  EXPECT_NE(files.at("screen-1.html")
                .find("<title>Editing - Demo &lt;help&gt;</title>"),
            std::string::npos);
  EXPECT_NE(files.at("style.css").find("--screen-columns: 60;"),
            std::string::npos);
  // Escaped text, glyphs for the control bytes but 0x03 (nothing), 0x00 as
  // a blank.
  const std::string& intro = files.at("screen-0.html");
  EXPECT_NE(intro.find("Intro &lt;&amp;&gt; &quot;quoted&quot;\xE2\x8C\x82"),
            std::string::npos);
  EXPECT_NE(files.at("screen-2.html").find("zero byte"), std::string::npos);
}

TEST(SiteTest, NamesAtoZ) {
  Built b = Build(Contents(52, 2));
  const std::string& names = b.site.files.at("names.html");
  std::string main = names.substr(names.find("<main"));
  // Digits first under '#', then by letter; within a letter case ignored,
  // letters taken as capitals as the help files' own index records order
  // them (capitals first where two names differ in case alone); a name on two
  // screens is a heading over both, each by its screen's tag or, without
  // one, its title.
  std::vector<std::string> order = {
      "id=\"letter-other\"",
      ">123</a>",
      "id=\"letter-C\"",
      ">Close</a>",
      ">close-box</a>",
      ">CloseDotFill</a>",
      ">Close_all</a>",
      "id=\"letter-E\"",
      "<li>Editing\n<ul class=\"targets\">\n"
      "<li><a href=\"screen-2.html\">Editing:  the first page</a></li>\n"
      "<li><a href=\"screen-2.html#page-3\">Editing (2 of 2)</a></li>\n"
      "</ul></li>",
      ">editing</a>",
      "id=\"letter-K\"",
      ">Keys</a>",
      "id=\"letter-N\"",
      "title=\"Screen 700 is not in this help file\">Nowhere</span>"};
  size_t at = 0;
  for (const std::string& s : order) {
    size_t found = main.find(s, at);
    ASSERT_NE(found, std::string::npos) << s << "\n" << main;
    at = found;
  }
  EXPECT_NE(names.find("<a href=\"#letter-K\">K</a>"), std::string::npos);
  EXPECT_NE(names.find("<span class=\"off\">B</span>"), std::string::npos);
}

TEST(SiteTest, SearchIndexAndOptions) {
  SiteOptions options;
  options.user_css = "body { color: red; }";
  options.early_end = "bad record at 00000123h";
  Built b = Build(Contents(52, 2), options);
  const auto& files = b.site.files;
  EXPECT_EQ(files.at("user.css"), "body { color: red; }");
  for (const char* page :
       {"index.html", "screen-2.html", "names.html", "search.html"}) {
    const std::string& text = files.at(page);
    EXPECT_NE(text.find("<link rel=\"stylesheet\" href=\"user.css\">"),
              std::string::npos)
        << page;
    EXPECT_NE(text.find("This help file ends early: bad record at "
                        "00000123h."),
              std::string::npos)
        << page;
  }
  // Titles and text without marks and frames; quotes escaped for the
  // script.
  const std::string& index = files.at("search-index.js");
  EXPECT_NE(index.find("[\"screen-1.html\",\"Editing\","
                       "\"Editing\\nKeys\\nMissing\"],"),
            std::string::npos);
  EXPECT_NE(index.find("Intro <&> \\\"quoted\\\""), std::string::npos);
  EXPECT_NE(index.find("\"Intro \\u003c&> \\\"quoted\\\"\"]"),
            std::string::npos);
  // A link mark is no gap between words.
  HelpFileContents marks;
  marks.screens = {{{"see\x02"
                     "Foo\x02, (\x02"
                     "bar\x02)\n"},
                    {0, 0}}};
  EXPECT_NE(
      Build(marks).site.files.at("search-index.js").find("\"seeFoo, (bar)\"]"),
      std::string::npos);
}

TEST(SiteTest, SameContentsSameBytesWhateverTheThreads) {
  Built a = Build(Contents(52, 2));
  SiteOptions four;
  four.threads = 4;
  Built b = Build(Contents(52, 2), four);
  EXPECT_EQ(a.site.files, b.site.files);
  ASSERT_EQ(a.report.unresolved.size(), b.report.unresolved.size());
  for (size_t i = 0; i < a.report.unresolved.size(); ++i) {
    EXPECT_EQ(a.report.unresolved.All()[i].file,
              b.report.unresolved.All()[i].file);
    EXPECT_EQ(a.report.unresolved.All()[i].screen,
              b.report.unresolved.All()[i].screen);
  }
}

// Screen numbers as the context table gives them: a text record it lacks
// has a file of its own, a second entry of the same offset leads to the
// first, and links to either work.
TEST(SiteTest, NoScreenAndAliasedEntries) {
  using testing::Bytes;
  const std::string chars = " etaonisrhldu";
  testing::HelpFileBuilder b;
  b.Prologue("STAMP", "SIG", 52, 2);
  b.Record(testing::kHeader, testing::HeaderBody9(0, 0, 25, 80, 0));
  b.Record(testing::kCompression, testing::CompressionBody(chars));
  const Bytes first = testing::EncodeText(chars, "First \x02to alias\x02\n");
  const Bytes second = testing::EncodeText(chars, "Second\n");
  const Bytes keys = testing::KeywordBody(0, 0, {1});
  const size_t table = b.Size();
  const uint32_t first_at = static_cast<uint32_t>(table + 3 + 2 + 3 * 2);
  b.Record(testing::kContexts, testing::ContextBody({first_at, first_at}));
  b.Record(testing::kText, first);
  b.Record(testing::kKeywords, keys);
  const size_t second_at = b.Size();
  b.Record(testing::kText, second);
  b.Record(testing::kKeywords, testing::KeywordBody(0, 0, {}));

  Built built = BuildFromFile(b.Build(), ".hlp");
  const auto& files = built.site.files;
  const std::string noscreen =
      "noscreen-" + std::to_string(second_at) + ".html";
  ASSERT_TRUE(files.count(noscreen));
  EXPECT_NE(files.at("screen-0.html")
                .find("<link rel=\"next\" href=\"" + noscreen + "\">"),
            std::string::npos);
  EXPECT_NE(files.at("screen-1.html").find("url=screen-0.html\""),
            std::string::npos);
  EXPECT_NE(
      files.at("screen-0.html").find("<a href=\"screen-0.html\">to alias</a>"),
      std::string::npos);
  EXPECT_EQ(testing::BrokenLinks(files), std::vector<std::string>{});
  EXPECT_EQ(built.report.unresolved.size(), 0u);
}

// Screens that share a file's name (contents of any producer: two of one
// number, text records of one offset) take "-2", "-3" in the order of the
// file, each its own file, prev and next between them; a further page's
// number leads to its screen's file unless a screen has that number.
TEST(SiteTest, SharedNamesTakeSuffixesInFileOrder) {
  html::HelpContents c;
  c.stamp = "STAMP";
  auto first = [](uint16_t number, int32_t offset, std::string_view text) {
    return html::Page{text, offset, number};
  };
  c.AddScreen(ScreenKind::kScreen, first(3, 10, "three\r\n"));
  c.AddScreen(ScreenKind::kNoScreen, first(kNoScreen, 5, "a\r\n"));
  c.AddScreen(ScreenKind::kScreen, first(3, 20, "again\r\n"));
  c.AddScreen(ScreenKind::kNoScreen, first(kNoScreen, 5, "b\r\n"));
  c.AddScreen(ScreenKind::kNoScreen, first(kNoScreen, 5, "c\r\n"));
  c.AddPage(first(7, 30, "seven\r\n"));
  c.AddPage(first(3, 40, "three\r\n"));
  MemorySite site;
  html::WriteSite(c, {}, site);
  const std::vector<std::string> names = {
      "screen-3.html", "noscreen-5.html", "screen-3-2.html",
      "noscreen-5-2.html", "noscreen-5-3.html"};
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(site.files.count(names[i])) << names[i];
    const std::string& page = site.files.at(names[i]);
    if (i > 0) {
      EXPECT_NE(page.find("<link rel=\"prev\" href=\"" + names[i - 1] + "\">"),
                std::string::npos)
          << names[i];
    }
  }
  EXPECT_NE(
      site.files.at("screen-7.html").find("url=noscreen-5-3.html#page-7\""),
      std::string::npos);
  EXPECT_EQ(site.files.at("screen-3.html").find("url="), std::string::npos);
  EXPECT_EQ(testing::BrokenLinks(site.files), std::vector<std::string>{});
}

// Writeln's screen of a real help file, as a builder file: its paragraphs
// run together for the window to wrap (at blanks only: a word with a
// hyphen or slash is kept whole), headings and links keep their lines, the
// sample code is a code block without its marker lines; with --keep-lines
// every break stays.
TEST(SiteTest, ParagraphsKeptLinesAndCode) {
  HelpFileContents c;
  c.screens = {{{testing::WritelnScreen()}, {0, 0}}};
  c.index = {{"Writeln", 0}};
  Built b = Build(c);
  const std::string& page = b.site.files.at("screen-0.html");
  std::vector<std::string> pre = testing::ScreenElements(page);
  ASSERT_EQ(pre.size(), 1u);
  const std::string& html = pre[0];
  for (const char* want : {
           "<span class=\"kept\"> Writeln (procedure)\n",
           "<span class=\"para\">Executes the Write procedure, then outputs "
           "an <span class=\"nobr\">end-of-line</span> marker to the "
           "file.\n</span>",
           "<span class=\"para\">Writeln is an extension to the Write "
           "procedure, as it is defined for text files. After executing "
           "Write, Writeln writes an <span class=\"nobr\">end-of-line</span> "
           "marker <span class=\"nobr\">(carriage-return/linefeed)</span> to "
           "the file. Writeln(F) with no parameters writes an <span "
           "class=\"nobr\">end-of-line</span> marker to the file. (Writeln "
           "with no parameter list corresponds to Writeln(Output).)\n</span>",
           "\n See Also:\n <a href=\"screen-0.html\">Write (text)</a>\n <a "
           "href=\"screen-0.html\">Write (typed)</a>\n",
           "<span class=\"code\"> {Readln.PAS}\n\n",
           " end.\n\n</span>",
       }) {
    EXPECT_NE(html.find(want), std::string::npos) << want << "\n" << html;
  }
  EXPECT_EQ(html.find("\xE2\x99\xA3"), std::string::npos);  // no club
  EXPECT_NE(b.site.files.at("search-index.js")
                .find("the file. Writeln(F) with no parameters writes an"),
            std::string::npos);

  SiteOptions keep;
  keep.keep_lines = true;
  Built kept = Build(c, keep);
  const std::string lines =
      testing::ScreenElements(kept.site.files.at("screen-0.html"))[0];
  EXPECT_EQ(lines.find("class=\"para\""), std::string::npos);
  EXPECT_EQ(lines.find("class=\"kept\""), std::string::npos);
  EXPECT_NE(lines.find("Writeln(F) with no parameters\nwrites an"),
            std::string::npos);
  EXPECT_NE(lines.find("<span class=\"code\"> {Readln.PAS}"),
            std::string::npos);
}

// --single-page: one index.html with every screen and page an anchor, its
// links within it, and the index at its end; a search index that leads to
// the screens' places in it, for the search of a collection's catalogue.
TEST(SiteTest, SinglePage) {
  SiteOptions options;
  options.single_page = true;
  Built b = Build(Contents(52, 2), options);
  const auto& files = b.site.files;
  std::vector<std::string> names;
  for (const auto& [name, text] : files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"index.html", "search-index.js",
                                             "site.js", "style.css"}));
  EXPECT_NE(files.at("search-index.js").find("[\"index.html#page-0\","),
            std::string::npos)
      << files.at("search-index.js");
  const std::string& page = files.at("index.html");
  EXPECT_EQ(testing::ScreenElements(page).size(), 5u);
  for (const std::string& href : testing::AttributeValues(page, "href")) {
    if (href.find(".css") != std::string::npos || href == "index.html") {
      continue;
    }
    EXPECT_EQ(href[0], '#') << href;
  }
  EXPECT_EQ(testing::BrokenLinks(files), std::vector<std::string>{});
  EXPECT_NE(page.find("<a href=\"#page-3\">"), std::string::npos);
  EXPECT_NE(page.find("<h1 id=\"index\">Index</h1>"), std::string::npos);
  ASSERT_EQ(b.report.unresolved.size(), 2u);
  EXPECT_EQ(b.report.unresolved.All()[0].file, "index.html");
  EXPECT_EQ(b.report.unresolved.All()[1].file, "index.html");
}

TEST(SiteTest, EmptyHelpFile) {
  HelpFileContents c;
  Built b = Build(c);
  EXPECT_NE(b.site.files.at("index.html").find("holds no screens"),
            std::string::npos);
  EXPECT_EQ(testing::BrokenLinks(b.site.files), std::vector<std::string>{});
}

// A report's links past its memory bound wait in a temporary file and come
// back in order, as often as they are asked for, with any bytes.
TEST(SiteTest, UnresolvedLinksPastTheirBound) {
  for (const size_t bound : {size_t{0}, size_t{300}, size_t{1} << 20}) {
    UnresolvedLinks links(bound);
    std::vector<UnresolvedLink> want;
    for (uint16_t i = 0; i < 200; ++i) {
      want.push_back({"screen-" + std::to_string(i) + ".html",
                      std::string(i % 7, static_cast<char>(i)), i});
      links.Add(want.back());
    }
    for (int pass = 0; pass < 2; ++pass) {
      const std::vector<UnresolvedLink> got = links.All();
      ASSERT_EQ(got.size(), want.size()) << bound;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].file, want[i].file);
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_EQ(got[i].screen, want[i].screen);
      }
    }
    EXPECT_EQ(links.size(), 200u);
  }
}

}  // namespace
}  // namespace lorvane::html
