// lorvane-html on help files in other code pages and on folders of help
// files: the code page found from the text, the catalogue of a collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codepage/code_page.h"
#include "codepage/detect.h"
#include "demo_contents.h"
#include "help_file_builder.h"
#include "html/help_contents.h"
#include "layout_files.h"
#include "lorvane-html/html_run.h"
#include "lorvane-html/input.h"
#include "run_support.h"
#include "site_files.h"

namespace lorvane::html {
namespace {

namespace fs = std::filesystem;
using testing::HelpFileContents;

// A file that cannot be opened gives an empty string and no error, so a caller has to check for
// that where it matters.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes the missing folders above the file and replaces a file already there. The stream is a
// temporary, so the file is closed before the next statement reads it.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file under `dir` by its path in it.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  // Keys use '/' on every platform. Only regular files are entered, so comparing two trees
  // compares names and bytes but does not notice an empty folder.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) {
      files[e.path().lexically_relative(dir).generic_string()] =
          ReadFile(e.path());
    }
  }
  return files;
}

// UTF-8 text (without '?') in the bytes of `page`, which must hold every
// character of it.
std::string Encode(CodePage page, std::string_view utf8) {
  // EncodeIn puts '?' for a character that the page lacks, which is why the text may have none of
  // its own. This is an EXPECT because ASSERT works only in functions that return void.
  std::string bytes = testing::EncodeIn(page, utf8);
  EXPECT_EQ(bytes.find('?'), std::string::npos) << utf8;
  return bytes;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one for each character:
// "Čísla" has 7 bytes and counts as 5.
size_t Chars(std::string_view utf8) {
  return static_cast<size_t>(std::count_if(
      utf8.begin(), utf8.end(),
      [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// `lines` in a double frame, as UTF-8: the screen as a page must show it.
std::string Framed(const std::vector<std::string>& lines) {
  // The width is that of the longest line in characters, not bytes, or lines with accents would be
  // padded too little. With a width of 5 a rule has 7 bars between its corners, to cover the space
  // on either side of the text.
  size_t width = 0;
  for (const std::string& l : lines) width = std::max(width, Chars(l));
  auto rule = [&](std::string_view left, std::string_view right) {
    std::string s(left);
    for (size_t i = 0; i < width + 2; ++i) s += "═";
    return s + std::string(right) + "\n";
  };
  std::string text = rule("╔", "╗");
  for (const std::string& l : lines) {
    text += "║ " + l + std::string(width - Chars(l), ' ') + " ║\n";
  }
  return text + rule("╚", "╝");
}

// The strings are UTF-8, and the page must hold all their characters, since Translated encodes the
// title and the lines with Encode.
struct Translation {
  CodePage page;
  std::string title;
  std::vector<std::string> lines;
  std::string word;  // a word of the text that the search must hold
};

// Kamenický and CP852 have the same Czech text, so only the bytes can tell them apart. The
// collection test takes the CP866 entry by its position, 2, so a new entry belongs at the end.
const std::vector<Translation>& Translations() {
  static const std::vector<Translation> all = {
      {CodePage::kKamenicky,
       "Nápověda k jazyku",
       {"Příkazy, proměnné a funkce.", "Každý příkaz končí středníkem;",
        "řetězce jsou uzavřeny v apostrofech.",
        "Čísla: žádné úpravy, šestnáctková."},
       "středníkem"},
      {CodePage::kCp852,
       "Nápověda k jazyku",
       {"Příkazy, proměnné a funkce.", "Každý příkaz končí středníkem;",
        "řetězce jsou uzavřeny v apostrofech.",
        "Čísla: žádné úpravy, šestnáctková."},
       "středníkem"},
      {CodePage::kCp866,
       "Справка по языку",
       {"Операторы, переменные и функции.",
        "Каждый оператор заканчивается точкой с запятой."},
       "переменные"},
      {CodePage::kMazovia,
       "Pomoc dla języka",
       {"Instrukcje, zmienne i funkcje.",
        "Każda instrukcja kończy się średnikiem;",
        "łańcuchy są ujęte w apostrofy.", "Źródło: żółć, gęś, ćma."},
       "średnikiem"},
  };
  return all;
}

// Two screens: the framed title and text with a link to the second.
HelpFileContents Translated(const Translation& t, std::string& first_utf8) {
  std::vector<std::string> lines = {t.title, ""};
  lines.insert(lines.end(), t.lines.begin(), t.lines.end());
  // Handed back without link marks, as the text that the finished page must show.
  first_utf8 = Framed(lines) + "  Next\n";
  std::string bytes = Encode(t.page, first_utf8);
  // The bytes end in "Next" and a line end, so 5 from the end is just before the N. The string is
  // then one byte longer, and 1 from its end is just before the line end, which puts the second
  // mark after the t. Counting from the end works in any of the pages, as these characters take
  // one byte each.
  bytes.insert(bytes.size() - 5, 1, '\x02');
  bytes.insert(bytes.size() - 1, 1, '\x02');
  HelpFileContents c;
  c.screens = {{{bytes}, {1}}, {{Encode(t.page, t.lines[0] + "\n")}, {}}};
  c.tags = {{0xFFFF, Encode(t.page, t.title)}};
  return c;
}

// Calls RunHtml inside the test process instead of starting the program, so messages are caught in
// a string. Each test has a temporary folder of its own, named after it and removed at the end.
class EncodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = testing::NewTempFolder(
        "lorvane_html_encoding_test_" +
        std::string(
            ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
        "_");
  }
  void TearDown() override { fs::remove_all(work_); }
  // Clears err_ first, so it holds the messages of the last run only. The program's name goes in
  // front as the first argument, and standard output is dropped.
  int Run(std::vector<std::string> args) {
    err_.clear();
    args.insert(args.begin(), "lorvane-html");
    HtmlRunIo io;
    io.out = [](std::string_view) {};
    io.err = [this](std::string_view s) { err_ += s; };
    io.platform = &testing::NativePlatform();
    return RunHtml(args, io);
  }
  fs::path work_;
  std::string err_;
};

// Takes each translation through the whole path: encode, build the file, let the run find the code
// page, then compare the page with the UTF-8 text it began as. A wrong guess would show in the
// letters or in the frame.
TEST_F(EncodingTest, TranslatedFilesFoundAndFramesWhole) {
  for (const Translation& t : Translations()) {
    const std::string name(CodePageName(t.page));
    SCOPED_TRACE(name);
    std::string shown;
    const fs::path file = work_ / (name + ".HLP");
    WriteFile(file, testing::BuildHelpFile(Translated(t, shown)));
    const fs::path site = work_ / (name + "_site");
    ASSERT_EQ(
        Run({"--encoding", "auto", "-v", file.string(), "-o", site.string()}),
        kExitOk)
        << err_;
    // The bracket ends the name, so a longer name that begins the same does not match.
    EXPECT_NE(err_.find("code page " + name + " ("), std::string::npos) << err_;
    const std::string page = ReadFile(site / "screen-0.html");
    std::vector<std::string> pres = testing::ScreenElements(page);
    ASSERT_EQ(pres.size(), 1u);
    EXPECT_EQ(testing::PlainText(pres[0]), shown);
    EXPECT_EQ(testing::LinkTargets(pres[0]),
              std::vector<std::string>{"screen-1.html"});
    // The first half is the screen's title, found in the framed text, and the second is the file's
    // description from its tag; here both are the same words.
    EXPECT_NE(page.find("<title>" + t.title + " - " + t.title + "</title>"),
              std::string::npos);
    EXPECT_NE(ReadFile(site / "search-index.js").find(t.word),
              std::string::npos);
    // Named, the code page gives the same site.
    const fs::path named = work_ / (name + "_named");
    ASSERT_EQ(Run({"--encoding", name, file.string(), "-o", named.string()}),
              kExitOk);
    EXPECT_EQ(Tree(named), Tree(site));
  }
}

// No X.HLP is ever made, so the usage status has to come from the options: an unknown name, an
// empty one and zero threads. None of the runs may leave anything in the folder.
TEST_F(EncodingTest, UnknownEncodingIsAUsageError) {
  EXPECT_EQ(Run({"--encoding", "latin1", "X.HLP"}), kExitUsage);
  EXPECT_NE(err_.find("unknown encoding 'latin1'"), std::string::npos);
  EXPECT_EQ(Run({"--encoding=", "X.HLP"}), kExitUsage);
  EXPECT_EQ(Run({"-j", "0", "X.HLP"}), kExitUsage);
  EXPECT_TRUE(fs::is_empty(work_));
}

// A catalogue's links lead to the sites, read as a browser reads them:
// percent-encoded, '%' too ("a%41" is no "aA").
TEST_F(EncodingTest, CatalogueLinksOfAnyFileName) {
  HelpFileContents plain;
  plain.screens = {{{"  Contents\n"}, {}}};
  const fs::path folder = work_ / "helps";
  // The first name is the hard one: with its '%' left bare in a link, a browser would read
  // "a%41_html" as "aA_html" and miss the site.
  for (const char* name : {"a%41.hlp", "b c.hlp", "AA.HLP"}) {
    WriteFile(folder / name, testing::BuildHelpFile(plain));
  }
  const fs::path site = work_ / "site";
  ASSERT_EQ(Run({folder.string(), "-o", site.string()}), kExitOk) << err_;
  std::map<std::string, std::string> tree = Tree(site);
  // Decodes once, from left to right, and does not look at its own output again: "a%2541" becomes
  // "a%41", not "aA".
  auto unescaped = [](const std::string& href) {
    std::string path;
    for (size_t i = 0; i < href.size(); ++i) {
      if (href[i] == '%' && i + 2 < href.size()) {
        path +=
            static_cast<char>(std::stoi(href.substr(i + 1, 2), nullptr, 16));
        // Skips the two hex digits; the loop's own step passes the '%'.
        i += 2;
      } else {
        path += href[i];
      }
    }
    return path;
  };
  std::vector<std::string> sites;
  for (const std::string& href :
       testing::AttributeValues(tree["index.html"], "href")) {
    // Passes over the links that do not lead to a site's first page. The decoded path must be a
    // file's name exactly as it is on disk.
    if (href.ends_with("/index.html")) {
      sites.push_back(unescaped(href));
      EXPECT_TRUE(tree.count(sites.back())) << href;
    }
  }
  std::sort(sites.begin(), sites.end());
  EXPECT_EQ(sites, (std::vector<std::string>{"a%41_html/index.html",
                                             "aa_html/index.html",
                                             "b c_html/index.html"}));
}

// The code page of every builder help file that the tests and benchmarks
// read: all are code page 437 and must stay so.
TEST_F(EncodingTest, Cp437FilesStayCp437) {
  HelpFileContents accented;
  // The literal is split after \xE1 because a hex escape takes in every hex digit that follows,
  // and the next letter is an e.
  accented.screens = {{{"\xC9\xCD\xCD\xCD\xBB\n\xBA Caf\x82 \xBA  Gr\x94\xE1"
                        "e in \xE6s, "
                        "na\x8Bve, se\xA4or\n\xC8\xCD\xCD\xCD\xBC\n"},
                       {}}};
  const std::vector<std::pair<std::string, std::string>> files = {
      {"new layout", testing::NewLayoutFile().bytes},
      {"old layout", testing::OldLayoutFile().bytes},
      {"large", testing::LargeHelpFile()},
      {"browser demo", testing::BuildHelpFile(testing::HtmlDemoContents())},
      {"example", ReadFile(LORVANE_EXAMPLE)},
      {"accented English", testing::BuildHelpFile(accented)},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    // Catches an example file that could not be read, which would leave the detector no text to
    // judge.
    ASSERT_FALSE(bytes.empty());
    const fs::path file = work_ / "F.HLP";
    WriteFile(file, bytes);
    ContentsCollector collector;
    ReadInput(testing::NativePlatform(), file.string(), collector);
    HelpContents contents = collector.Finish();
    // Gets the text of all pages before it is asked, so the guess is for the file as a whole and
    // not for one screen.
    CodePageDetector detector;
    for (const Screen& s : contents.screens) {
      for (const Page& p : s.pages) detector.Add(p.text);
    }
    CodePageGuess guess = detector.Guess();
    EXPECT_EQ(guess.chosen, CodePage::kCp437) << DescribeGuess(guess);
  }
}

// A folder: help files in two subfolders under one name, one in CP866, a
// cut one, a text file and a help source file.
TEST_F(EncodingTest, CollectionCatalogueSkipsAndThreads) {
  const fs::path folder = work_ / "helps";
  HelpFileContents plain;
  plain.screens = {{{"  Contents\n  \x02More\x02\n"}, {1}}, {{"  More\n"}, {}}};
  plain.tags = {{0xFFFF, "Plain help"}};
  const std::string plain_file = testing::BuildHelpFile(plain);
  WriteFile(folder / "a" / "HELP.TPH", plain_file);
  WriteFile(folder / "b" / "HELP.TPH", plain_file);
  std::string shown;
  WriteFile(folder / "RUSSIAN.HLP",
            testing::BuildHelpFile(Translated(Translations()[2], shown)));
  // Half a file still gets a site and a row, but the run then counts as failed.
  WriteFile(folder / "CUT.TPH", plain_file.substr(0, plain_file.size() / 2));
  WriteFile(folder / "readme.txt", "Nothing to see.\n");
  WriteFile(folder / "help.hlx", ";STAMP S\r\n;SCREEN 0\r\nText\r\n");

  const fs::path site = work_ / "site";
  // The failed status is due to the cut file alone: once it is removed, the last run below returns
  // success with the text file and the source file still in the folder.
  EXPECT_EQ(Run({"--encoding", "auto", "-j", "1", folder.string(), "-o",
                 site.string()}),
            kExitFailed)
      << err_;
  EXPECT_NE(err_.find("CUT.TPH: warning: the help file ends early"),
            std::string::npos)
      << err_;
  std::map<std::string, std::string> tree = Tree(site);
  for (const char* name :
       {"index.html", "search.html", "catalogue-index.js", "style.css",
        "site.js", "help_html/index.html", "help_html-2/index.html",
        "russian_html/screen-0.html", "cut_html/index.html"}) {
    EXPECT_TRUE(tree.count(name)) << name;
  }
  const std::string& index = tree["index.html"];
  for (const std::string& href : testing::AttributeValues(index, "href")) {
    // Links within the page itself lead to no file. The others are compared without decoding, as
    // no name here needs escaping.
    if (href[0] != '#') {
      EXPECT_TRUE(tree.count(href)) << href;
    }
  }
  for (const char* want :
       {"CUT.TPH</a>", "a/HELP.TPH</a>", "b/HELP.TPH</a>", "RUSSIAN.HLP</a>"}) {
    EXPECT_NE(index.find(want), std::string::npos) << want;
  }
  // Rows in the order of the paths, case ignored, each with its site,
  // description, stamp, format version, code page and screens.
  EXPECT_LT(index.find("a/HELP.TPH"), index.find("b/HELP.TPH"));
  // This holds only with case ignored: by bytes, the capital C of CUT.TPH would come before the
  // small a and b.
  EXPECT_LT(index.find("b/HELP.TPH"), index.find("CUT.TPH"));
  EXPECT_LT(index.find("CUT.TPH"), index.find("RUSSIAN.HLP"));
  // The run ends with what the collection came to.
  EXPECT_NE(err_.find("lorvane-html: 4 help files, "), std::string::npos)
      << err_;
  // The cut file is among the 4 help files and is also the one ending early; the 2 skipped are
  // readme.txt and help.hlx.
  EXPECT_NE(err_.find(" screens, 1 ending early, 2 files skipped\n"),
            std::string::npos)
      << err_;
  // The whole row is matched as one string, so a change in the order of the columns or in their
  // markup fails here. The last cell is the number of screens.
  EXPECT_NE(index.find("<a href=\"help_html/index.html\">a/HELP.TPH</a></td>"
                       "<td>Plain help</td><td>TURBO PASCAL HELP FILE.</td>"
                       "<td>52</td><td>cp437</td><td class=\"count\">2</td>"),
            std::string::npos)
      << index;
  EXPECT_NE(index.find("<a href=\"help_html-2/index.html\">b/HELP.TPH</a>"),
            std::string::npos);
  // Tag and text were CP866 bytes in the file; the catalogue must show them as UTF-8.
  EXPECT_NE(index.find("<td>Справка по языку</td>"), std::string::npos);
  EXPECT_NE(index.find("<td>cp866</td>"), std::string::npos);
  EXPECT_NE(index.find("<tr class=\"damaged\"><td><a "
                       "href=\"cut_html/index.html\">CUT.TPH</a><br><span "
                       "class=\"early-end\">ends early: "),
            std::string::npos);
  EXPECT_NE(index.find("<li><code>help.hlx</code>: not a help file (a help "
                       "source file"),
            std::string::npos);
  EXPECT_NE(index.find("<li><code>readme.txt</code>: not a help file ("),
            std::string::npos);
  EXPECT_NE(tree["catalogue-index.js"].find("[\"russian_html\",\"Справка по "
                                            "языку\"]"),
            std::string::npos);
  EXPECT_EQ(tree.count("help.hlx"), 0u);

  // As many threads as files: the same bytes. Nothing beside the site.
  const fs::path again = work_ / "again";
  // With six threads the files may finish in any order, yet names such as help_html-2 and the
  // order of the rows must not change.
  EXPECT_EQ(Run({"--encoding", "auto", "-j", "6", folder.string(), "-o",
                 again.string()}),
            kExitFailed);
  EXPECT_EQ(Tree(again), tree);
  // Lists the work folder itself, so a temporary folder left behind by any of the runs would show
  // up.
  std::vector<std::string> listing;
  for (const auto& e : fs::directory_iterator(work_)) {
    listing.push_back(e.path().filename().string());
  }
  std::sort(listing.begin(), listing.end());
  EXPECT_EQ(listing, (std::vector<std::string>{"again", "helps", "site"}));

  // Only the complete ones: status 0; an existing site needs --force.
  fs::remove(folder / "CUT.TPH");
  EXPECT_EQ(Run({folder.string(), "-o", site.string()}), kExitFailed);
  EXPECT_NE(err_.find("--force"), std::string::npos);
  EXPECT_EQ(Run({"--force", folder.string(), "-o", site.string()}), kExitOk)
      << err_;
  // With --force the new site replaces the old one whole; pages of a help file that is gone do not
  // stay behind.
  EXPECT_FALSE(fs::exists(site / "cut_html"));
}

// A folder with no help file, a site of the tool's own, and a folder that
// holds such a site beside its help files; titles fall back to the stamp,
// then to the file's name.
TEST_F(EncodingTest, CollectionsOfNoHelpFilesAndEarlierSites) {
  const fs::path empty = work_ / "empty";
  WriteFile(empty / "readme.txt", "Nothing to see.\n");
  EXPECT_EQ(Run({empty.string(), "-o", (work_ / "out").string()}), kExitFailed);
  EXPECT_EQ(err_, "lorvane-html: no help files in " + empty.string() + "\n");
  EXPECT_FALSE(fs::exists(work_ / "out"));
  fs::create_directories(work_ / "nothing");
  EXPECT_EQ(Run({(work_ / "nothing").string(), "-o", (work_ / "out").string()}),
            kExitFailed);
  EXPECT_NE(err_.find("no help files in "), std::string::npos);

  const fs::path folder = work_ / "helps";
  HelpFileContents stamped;
  // Neither file gets a description tag, so the catalogue has to find a title elsewhere.
  stamped.screens = {{{"  Only\n"}, {}}};
  HelpFileContents bare = stamped;
  bare.stamp = "";
  WriteFile(folder / "STAMPED.TPH", testing::BuildHelpFile(stamped));
  WriteFile(folder / "BARE.TPH", testing::BuildHelpFile(bare));
  const fs::path site = work_ / "site";
  ASSERT_EQ(Run({folder.string(), "-o", site.string()}), kExitOk) << err_;
  // Compared in full: with nothing damaged or skipped, the closing line leaves those counts out.
  EXPECT_EQ(err_, "lorvane-html: 2 help files, 2 screens\n");
  const std::string titles = ReadFile(site / "catalogue-index.js");
  EXPECT_NE(titles.find("[\"stamped_html\",\"TURBO PASCAL HELP FILE.\"]"),
            std::string::npos)
      << titles;
  EXPECT_NE(titles.find("[\"bare_html\",\"BARE.TPH\"]"), std::string::npos)
      << titles;
  EXPECT_NE(ReadFile(site / "bare_html" / "index.html")
                .find("<title>Only - BARE.TPH</title>"),
            std::string::npos);

  // The site is a site of the tool, no collection; inside the folder it is
  // left out of the scan.
  EXPECT_EQ(Run({site.string(), "-o", (work_ / "again").string()}),
            kExitFailed);
  EXPECT_EQ(err_, "lorvane-html: no help files in " + site.string() + "\n");
  // Moves the finished site in among the help files. The next run must give the same closing line
  // as the first, with none of the site's pages counted as skipped.
  fs::rename(site, folder / "old_site");
  const fs::path again = work_ / "again";
  ASSERT_EQ(Run({folder.string(), "-o", again.string()}), kExitOk) << err_;
  EXPECT_EQ(err_, "lorvane-html: 2 help files, 2 screens\n");
  EXPECT_FALSE(fs::exists(again / "stamped_html-2"));
}

// The real help files, where they are at hand: a row for each, the rest
// skipped.
TEST_F(EncodingTest, CorpusCollection) {
  const fs::path corpus = LORVANE_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const fs::path site = work_ / "site";
  // Fails because of the damaged file, which still gets its row.
  EXPECT_EQ(Run({"--encoding", "auto", corpus.string(), "-o", site.string()}),
            kExitFailed)
      << err_;
  const std::string index = ReadFile(site / "index.html");
  // A complete file's cell closes right after the link, while the damaged one has its note there,
  // so these strings also show which files were read to the end.
  for (const char* row :
       {"damaged__TASM.TAH</a><br><span class=\"early-end\">ends early: ",
        "tc201__tchelp.tch</a></td>", "tp55__TURBO.HLP</a></td>",
        "tp70__TURBO.TPH</a></td>"}) {
    EXPECT_NE(index.find(row), std::string::npos) << row;
  }
  EXPECT_NE(index.find("<li><code>bad__bc31__DEMOHELP.HLP</code>: not a help "
                       "file ("),
            std::string::npos);
  EXPECT_NE(index.find("<li><code>README.md</code>: not a help file ("),
            std::string::npos);
  // Every help file is read as code page 437.
  EXPECT_EQ(index.find("<td>cp8"), std::string::npos);
  // The site's name is the file's in small letters, with _html in place of the extension.
  EXPECT_TRUE(fs::is_regular_file(site / "tp70__turbo_html" / "index.html"));
}

}  // namespace
}  // namespace lorvane::html
