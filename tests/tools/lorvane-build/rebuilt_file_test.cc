// What a DOS reader meets in a rebuilt help file, compared with the
// original: the view of tests/support/reader_view.h, which reads the bytes
// as a reader does (context numbers, the texts up to their end mark, the
// links, the index and its tags, the old layout's page words and moves).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "build_support.h"
#include "help_file_builder.h"
#include "helpfile/write/help_file_writer.h"
#include "hlx/hlx_reader.h"
#include "io/hex.h"
#include "lorvane-build/build_run.h"
#include "reader_view.h"
#include "run_support.h"

namespace lorvane::testing {
namespace {

namespace fs = std::filesystem;

struct Rebuilt {
  int status = -1;
  std::string help_file, err;
};

// Decompiles `help`, and builds its source again, with --original or not.
Rebuilt Rebuild(const std::string& help, bool with_original) {
  TempDir dir;
  const std::string original = dir.Write("orig.hlp", help).string();
  const std::string source =
      dir.Write("s.hlx", RunInMemory(help).source).string();
  const std::string out = (dir.path() / "new.hlp").string();
  std::vector<std::string> args = {"lorvane-build", "-o", out};
  if (with_original) args.insert(args.end(), {"--original", original});
  args.push_back(source);
  Rebuilt r;
  std::string ignored;
  r.status = build::RunBuild(args, ignored, r.err);
  if (r.status == 0) r.help_file = ReadFile(out);
  return r;
}

std::map<std::string, size_t> Differences(const std::string& a,
                                          const std::string& b) {
  const std::optional<ReaderView> x = ViewOf(a), y = ViewOf(b);
  EXPECT_TRUE(x && y);
  if (!x || !y) return {{"unreadable", 1}};
  std::map<std::string, size_t> out;
  for (const auto& [part, n] : ViewDifferences(*x, *y)) out[part] = n;
  return out;
}

// A help file as lorvane-build writes it (every text with its end mark,
// the records in the readers' order) with what only an original holds:
// number 5 leads to the text of screen 3, and screen 0 links to it; equal
// index names whose order the source cannot tell, with tags.
std::string RealLikeOriginal(uint8_t format, uint8_t version) {
  HelpFileContents c;
  c.format_version = format;
  c.version_byte = version;
  c.screens = {{{"  Contents\n\n  \x02one\x02 and \x02two\x02\n"}, {1, 3, 5}},
               {{"  Page one\n", "  Page two\n  end"}, {0}},
               {{"  Two\n"}, {0}},
               {{""}, {}}};
  c.index = {{"Two", 3}, {"one", 1}, {"One", 3}, {"Contents", 0}};
  c.tags = {{0xFFFF, "sample help"}, {1, "first"}, {2, "second"}};
  HlxReader reader;
  OriginalLayout layout;
  layout.context_count = 6;
  layout.shared_contexts = {{5, 3}};
  HelpFileWriter writer;
  writer.set_original(&layout);
  EXPECT_TRUE(reader.Read(RunInMemory(BuildHelpFile(c)).source, writer));
  return writer.help_file();
}

TEST(RebuiltFileTest, TextsEndWhereTheReaderStops) {
  // The view decodes up to the first literal byte 1 in the new layout.
  const std::pair<uint8_t, uint8_t> versions[] = {{2, 1},  {3, 0}, {4, 1},
                                                  {4, 2},  {5, 1}, {51, 2},
                                                  {52, 2}, {7, 9}, {41, 1}};
  for (auto [format, version] : versions) {
    SCOPED_TRACE(std::to_string(format) + "/" + std::to_string(version));
    HelpFileContents c;
    c.format_version = format;
    c.version_byte = version;
    // Texts of both parities, with and without a last line end, a run to
    // take another form, and none at all.
    c.screens = {{{"ab\n"}, {1}}, {{"abc\n"}, {0}},   {{"abc"}, {}},
                 {{"ab"}, {}},    {{"xx"}, {}},       {{""}, {}},
                 {{"a\n\n"}, {}}, {{"\xB0\xB0z"}, {}}};
    const std::string original = BuildHelpFile(c);
    const Rebuilt r = Rebuild(original, false);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::optional<ReaderView> a = ViewOf(original),
                                    b = ViewOf(r.help_file);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->texts, a->texts);
    // The byte 41 (version byte 1) is held as the old layout, but a reader
    // that goes by the byte takes it for the new one: its texts need the
    // end mark too, and it reads the old keyword records' page words as
    // links.
    if (format != 41) {
      EXPECT_EQ(b->links, a->links);
    }
    EXPECT_EQ(b->contexts_astray, 0u);
    EXPECT_EQ(b->texts_without_end, 0u);
    EXPECT_EQ(b->texts_cut_short, 0u);
    // The records before the texts, as in the readers' own files.
    const bool twenty = format == 2 || format == 3;
    const std::vector<std::string> leading =
        twenty ? std::vector<std::string>{"header", "contexts"}
               : std::vector<std::string>{"header", "compression", "contexts"};
    EXPECT_EQ(b->leading, leading);
    if (!b->old_layout) {
      for (const std::string& body : RecordBodies(r.help_file, 2)) {
        // The end mark, then at most a nibble that fills the byte.
        const std::string hex = [&] {
          std::string h;
          for (char ch : body) {
            h += kLowerHexDigits[static_cast<uint8_t>(ch) & 15];
            h += kLowerHexDigits[static_cast<uint8_t>(ch) >> 4];
          }
          return h;
        }();
        EXPECT_TRUE(hex.ends_with("f10") || hex.ends_with("f100")) << hex;
      }
    }
  }
}

// Built from its source with the original, a file shows a reader exactly
// what the original shows; from the source alone, the same but for what
// only the original holds (here the number that shares a text).
TEST(RebuiltFileTest, WithAndWithoutTheOriginal) {
  for (auto [format, version] :
       {std::pair<uint8_t, uint8_t>{52, 2}, {5, 1}, {4, 1}, {4, 2}}) {
    SCOPED_TRACE(std::to_string(format) + "/" + std::to_string(version));
    const std::string original = RealLikeOriginal(format, version);
    ASSERT_FALSE(original.empty());
    const Rebuilt with = Rebuild(original, true);
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(Differences(original, with.help_file),
              (std::map<std::string, size_t>{}));
    const Rebuilt without = Rebuild(original, false);
    ASSERT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(Differences(original, without.help_file),
              (std::map<std::string, size_t>{{"contexts", 1}, {"links", 1}}));
    EXPECT_NE(without.err.find("lorvane-build: 1 link names a screen the "
                               "source lacks (5); give --original HELPFILE "
                               "to keep it\n"),
              std::string::npos)
        << without.err;
  }
}

// What the source changed wins over the original: a screen added under a
// number that shared a text, a renamed index name (which gets its tag by the
// rule for a source alone), a removed main index of the old layout.
TEST(RebuiltFileTest, TheSourceWinsOverTheOriginal) {
  const std::string original = RealLikeOriginal(52, 2);
  TempDir dir;
  const std::string orig = dir.Write("orig.hlp", original).string();
  std::string source = RunInMemory(original).source;
  const size_t closing = source.find("\r\n;COMMENT thats all, folks");
  ASSERT_NE(closing, std::string::npos);
  source.insert(closing, "\r\n\r\n;SCREEN 5\r\nnew\r\n;ENDSCREEN\r\n");
  const std::string src = dir.Write("s.hlx", source).string();
  const std::string out = (dir.path() / "new.hlp").string();
  std::string ignored, err;
  ASSERT_EQ(
      build::RunBuild({"lorvane-build", "--original", orig, "-o", out, src},
                      ignored, err),
      0)
      << err;
  const std::string rebuilt = ReadFile(out);
  EXPECT_EQ(MaskNoScreen(RunInMemory(rebuilt).source), MaskNoScreen(source));
  const std::optional<ReaderView> view = ViewOf(rebuilt);
  ASSERT_TRUE(view);
  ASSERT_GT(view->contexts.size(), 5u);
  ASSERT_GE(view->contexts[5], 0);
  EXPECT_TRUE(
      view->texts[static_cast<size_t>(view->contexts[5])].starts_with("new"));
}

// Every complete help file of ../shared/corpus: with --original the view is
// the original's; without it, what differs is what only the original holds.
TEST(RebuiltFileTest, CorpusFiles) {
  const fs::path corpus = LORVANE_CORPUS_DIR;
  if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int tried = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    const std::string help = ReadFile(entry.path());
    if (RunInMemory(help).status != 0) continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++tried;
    const Rebuilt with = Rebuild(help, true);
    ASSERT_EQ(with.status, 0) << with.err;
    const std::map<std::string, size_t> exact =
        Differences(help, with.help_file);
    // The old layout's prev/next moves of one entry in one tc201 record
    // follow no rule; the original's are kept only where the whole record
    // is unchanged, so they are kept here too.
    EXPECT_EQ(exact, (std::map<std::string, size_t>{}));
    const Rebuilt without = Rebuild(help, false);
    ASSERT_EQ(without.status, 0) << without.err;
    std::map<std::string, size_t> d = Differences(help, without.help_file);
    // What only the original holds: numbers that share a text (and the
    // links through them), the order of equal index names and tags the
    // rules cannot give, the old layout's index, main index and moves,
    // and whether a text's last line end stood before or after its end mark
    // (the original's own packing decided it).
    for (const char* only_the_original_holds :
         {"contexts", "links", "index", "old moves up/down", "header",
          "old keywords", "leading"}) {
      d.erase(only_the_original_holds);
    }
    const std::optional<ReaderView> a = ViewOf(help),
                                    b = ViewOf(without.help_file);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->texts.size(), b->texts.size());
    size_t other_end = 0;
    for (size_t i = 0; i < a->texts.size(); ++i) {
      if (a->texts[i] == b->texts[i]) continue;
      EXPECT_TRUE(a->texts[i] + "\r\n" == b->texts[i] ||
                  a->texts[i] == b->texts[i] + "\r\n")
          << "text " << i;
      ++other_end;
    }
    d.erase("texts");
    RecordProperty("texts_with_the_other_end", static_cast<int>(other_end));
    EXPECT_EQ(d, (std::map<std::string, size_t>{}));
    if (a->old_layout) {
      EXPECT_EQ(b->leading, (std::vector<std::string>{"header", "compression",
                                                      "contexts"}));
    }
    EXPECT_NE(without.err.find("give --original HELPFILE"), std::string::npos);
  }
  EXPECT_GT(tried, 0);
}

std::string Source(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::string Bytes(std::initializer_list<unsigned> bytes) {
  std::string s;
  for (unsigned b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// The old layout's keyword records as its readers use them: page words, the
// arrow-key moves (reading order; above and below in reading order before
// the screen's first table, column order from there), a record after a
// page that continues with none; the main index 100 and the longest text.
TEST(RebuiltFileTest, OldLayoutRecordsForTheReaders) {
  const BuildResult built = BuildInMemory(
      Source({";STAMP TURBO C HELP FILE.",
              ";SIGNATURE x",
              ";VERSION 1",
              ";COMMENT FormatVersion 4, can't rebuild with HL.EXE V6.10 !!",
              ";HEIGHT 15",
              ";WIDTH 50",
              ";LMARGIN 0",
              "",
              "",
              ";SCREEN 0",
              "table",  //
              ";KEYWORD4 100 AT (2,5-6)",
              ";KEYWORD4 5 AT (4,3-8)",
              ";KEYWORD4 6 AT (4,20-25)",
              ";KEYWORD4 100 AT (5,3-8)",
              ";KEYWORD4 5 AT (5,20-25)",
              "",
              ";ENDSCREEN",
              "",
              "",
              ";SCREEN 5",
              "page one",
              "",
              "",  // continues, with no keywords
              ";SCREEN 6",
              "page two",
              "",
              ";ENDSCREEN",
              "",
              "",
              ";SCREEN 100",
              "index",
              ";KEYWORD4 0 AT (1,1-5)",
              "",
              ";ENDSCREEN",
              "",
              ";COMMENT thats all, folks"}));
  ASSERT_TRUE(built.ok) << built.errors.at(0);
  auto entry = [](unsigned line, unsigned first, unsigned last,
                  std::initializer_list<unsigned> moves, unsigned value) {
    std::string e = Bytes({line, first, last});
    e += Bytes(moves);
    return e + Bytes({value & 255, value >> 8});
  };
  EXPECT_EQ(RecordBodies(built.help_file, 3),
            (std::vector<std::string>{
                Bytes({0, 0, 0, 0, 5}) + entry(2, 5, 6, {5, 2, 5, 2}, 100) +
                    entry(4, 3, 8, {1, 3, 1, 4}, 5) +
                    entry(4, 20, 25, {2, 4, 4, 5}, 6) +
                    entry(5, 3, 8, {3, 5, 2, 3}, 100) +
                    entry(5, 20, 25, {4, 1, 3, 1}, 5),
                Bytes({0, 0, 6, 0, 0}),  // the page after: 6
                Bytes({5, 0, 0, 0, 0}),  // the page before: 5
                Bytes({0, 0, 0, 0, 1}) + entry(1, 1, 5, {1, 1, 1, 1}, 0)}));
  const std::string header = RecordBodies(built.help_file, 0).at(0);
  ASSERT_EQ(header.size(), 9u);
  size_t longest = 0;
  for (const std::string& t : RecordBodies(built.help_file, 2)) {
    longest = std::max(longest, t.size());
  }
  EXPECT_EQ(header.substr(2, 4),
            Bytes({100, 0, static_cast<unsigned>(longest), 0}));
}

// A screen's tag goes to the name its ;SCREENTAG line stands before and to
// its later names that stand more than once in the index, each tag with its
// length; other screens' equal names keep theirs.
TEST(RebuiltFileTest, TagsOnEqualNames) {
  const BuildResult built =
      BuildInMemory(Source({";STAMP S",
                            ";SIGNATURE x",
                            ";VERSION 2",
                            ";COMMENT FormatVersion 52 (TP70)",
                            ";HEIGHT 25",
                            ";WIDTH 80",
                            ";LMARGIN 0",
                            "",
                            "",
                            ";SCREEN 1",
                            "one",
                            ";SCREENTAG tag",
                            ";INDEX Alpha",
                            ";INDEX Beta",
                            ";INDEX Gamma",
                            ";ENDSCREEN",
                            "",
                            "",
                            ";SCREEN 2",
                            "two",
                            ";INDEX Beta",
                            ";ENDSCREEN",
                            "",
                            ";COMMENT thats all, folks"}));
  ASSERT_TRUE(built.ok) << built.errors.at(0);
  // Alpha 0, Beta (1) 1, Beta (2) 2, Gamma 3.
  EXPECT_EQ(RecordBodies(built.help_file, 6),
            (std::vector<std::string>{Bytes({0, 0, 3}) + "tag" + Bytes({0}) +
                                      Bytes({1, 0, 3}) + "tag" + Bytes({0})}));
  // The records before the texts, in the readers' order.
  const std::optional<ReaderView> view = ViewOf(built.help_file);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->leading,
            (std::vector<std::string>{"header", "compression", "contexts",
                                      "index", "tags"}));
}

// FFFFFF in the context table marks a number that leads to no text, so a
// text record may start at FFFFFE at the latest: a source whose last text
// lands there builds, one byte further it is refused at that screen.
TEST(RebuiltFileTest, LastTextStartsAtFFFFFEAtTheLatest) {
  // Screens of code characters, two to a byte, then a last screen; the
  // first screen's length moves the last text.
  constexpr int kScreens = 266;
  std::string line;
  for (int k = 0; k < 39; ++k) line += "et";
  line += "\r\n";
  auto source = [&](size_t extra) {
    std::string s =
        ";STAMP S\r\n;SIGNATURE x\r\n;VERSION 2\r\n"
        ";COMMENT FormatVersion 52 (TP70)\r\n";
    for (int screen = 0; screen < kScreens; ++screen) {
      s += "\r\n\r\n;SCREEN " + std::to_string(screen) + "\r\n";
      if (screen == 0) {
        for (size_t k = 0; k < extra; ++k) s += "et";
        s += "\r\n";
      } else {
        for (int k = 0; k < 1600; ++k) s += line;
      }
      s += ";ENDSCREEN\r\n";
    }
    s += "\r\n\r\n;SCREEN " + std::to_string(kScreens) +
         "\r\nlast\r\n;ENDSCREEN\r\n";
    return s + "\r\n;COMMENT thats all, folks\r\n";
  };
  auto last_text = [](const std::string& help) {
    const std::string table = RecordBodies(help, 1).at(0);
    const size_t e = 2 + 3 * kScreens;
    return static_cast<uint32_t>(static_cast<uint8_t>(table[e]) |
                                 static_cast<uint8_t>(table[e + 1]) << 8 |
                                 static_cast<uint8_t>(table[e + 2]) << 16);
  };
  BuildResult built = BuildInMemory(source(0));
  ASSERT_TRUE(built.ok) << built.errors.at(0);
  ASSERT_LT(last_text(built.help_file), 0xFFFFFEu);
  size_t extra = 0xFFFFFE - last_text(built.help_file);
  ASSERT_LT(extra, 65000u);
  for (int tries = 0; tries < 4; ++tries) {
    built = BuildInMemory(source(extra));
    ASSERT_TRUE(built.ok) << built.errors.at(0);
    const uint32_t at = last_text(built.help_file);
    if (at == 0xFFFFFE) break;
    extra = extra + 0xFFFFFE - at;
  }
  ASSERT_EQ(last_text(built.help_file), 0xFFFFFEu);
  const std::string one_more = source(extra + 1);
  const BuildResult further = BuildInMemory(one_more);
  ASSERT_FALSE(further.ok);
  const size_t opening =
      one_more.find(";SCREEN " + std::to_string(kScreens) + "\r\n");
  size_t line_number = 1;
  for (size_t k = 0; k < opening; ++k) line_number += one_more[k] == '\n';
  EXPECT_EQ(further.errors.at(0),
            std::to_string(line_number) + ": the text of screen " +
                std::to_string(kScreens) +
                " would start at 16777215, past 16777214, the last start "
                "the context table can give (16777215 marks no text)");
}

}  // namespace
}  // namespace lorvane::testing
