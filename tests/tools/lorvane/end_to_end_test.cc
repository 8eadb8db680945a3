// The built binary, run in a fresh directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "help_file_builder.h"
#include "run_support.h"
#include "test_files.h"

namespace lorvane::testing {
namespace {

namespace fs = std::filesystem;

// Two screens that point at each other by number: screen 0 has one page and the link 1, screen 1
// has two pages and the link 0. That makes three pages in all, each of which gives a text and a
// keyword record.
HelpFileContents TwoScreens() {
  HelpFileContents contents;
  contents.screens = {{{"Contents\n\n  Topic one\n"}, {1}},
                      {{"Topic one, page 1\n", "Topic one, page 2\n"}, {0}}};
  contents.index = {{"contents", 0}, {"topic", 1}};
  // The tag with id 0xFFFF comes out as the ;DESCRIPTION line near the top; the tag with id 1
  // comes out as ;SCREENTAG in screen 1.
  contents.tags = {{0xFFFF, "Example help"}, {1, "topic-tag"}};
  return contents;
}

TEST(EndToEndTest, DecompilesAWholeFile) {
  TempDir dir;
  fs::create_directory(dir.path() / "DOCS");
  const std::string help = BuildHelpFile(TwoScreens());
  dir.Write("DOCS/MANUAL.HLP", help);
  // An earlier output, longer than the new one, is replaced whole without
  // a question.
  dir.Write("manual.hlx", std::string(100000, 's'));

  RunResult r = RunBinary(dir.path(), {"DOCS/MANUAL.HLP"}, "manual.hlx",
                          "/opt/tools/LORVANE");
  EXPECT_EQ(r.status, 0);
  // Header, compression, tags, index, context, 3 x (text, keywords).
  EXPECT_EQ(r.console, DoneConsole(11));
  // Each \n of the fixture's text comes out as \r\n. The second page of screen 1 opens with ;PAGE
  // 2 instead of a ;SCREEN of its own; the tag and index lines stand on the first page, while
  // ;KEYWORD and ;ENDSCREEN follow the last.
  EXPECT_EQ(r.source,
            HeaderBlock("manual.hlp") +
                ";STAMP TURBO PASCAL HELP FILE.\r\n;SIGNATURE $*$* &&&&$*$\r\n"
                ";VERSION 2\r\n;COMMENT FormatVersion 52 (TP70)\r\n"
                ";HEIGHT 25\r\n;WIDTH 80\r\n;LMARGIN 0\r\n"
                ";DESCRIPTION Example help\r\n"
                "\r\n\r\n;SCREEN 0\r\nContents\r\n\r\n  Topic one\r\n"
                ";KEYWORD 1\r\n;INDEX contents\r\n;MAININDEX\r\n;ENDSCREEN\r\n"
                "\r\n\r\n;SCREEN 1\r\nTopic one, page 1\r\n"
                ";SCREENTAG topic-tag\r\n;INDEX topic\r\n"
                "\r\n\r\n;PAGE 2\r\nTopic one, page 2\r\n"
                ";KEYWORD 0\r\n;ENDSCREEN\r\n" +
                kClosing);
  EXPECT_EQ(ReadFile(dir.path() / "DOCS/MANUAL.HLP"), help);
  // The output belongs in the current directory under the lowercased base name, not beside the
  // help file.
  EXPECT_FALSE(fs::exists(dir.path() / "DOCS/manual.hlx"));
}

TEST(EndToEndTest, UsageNamesTheProgram) {
  TempDir dir;
  RunResult r = RunBinary(dir.path(), {}, "x.hlx", "/usr/local/bin/Lorvane");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console,
            "\r\nLorvane                        Version 1.02 kq271108\r\n"
            "decompiles Borland helpfiles into textfiles (*.hlx)\r\n"
            "usage: lorvane [ helpfile ]\r\n");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(EndToEndTest, FatalReportClosesBothFiles) {
  TempDir dir;
  HelpFileBuilder b = Started();
  // The header record is good, so its three lines must reach the source file before compression
  // type 3 stops the run.
  b.Record(kHeader, HeaderBody9(0, 0, 25, 80, 0))
      .Record(kCompression, CompressionBody("x", 3));
  dir.Write("BAD.HLP", b.Build());
  RunResult r = RunBinary(dir.path(), {"BAD.HLP"}, "bad.hlx");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console,
            ConsoleStart() + "\b\\00000025h: comptype ct_nibble expected\r\n");
  EXPECT_EQ(r.source, HeaderBlock("bad.hlp") + PrologueLines52() +
                          ";HEIGHT 25\r\n;WIDTH 80\r\n;LMARGIN 0\r\n");
}

// Where `got` and `want` first differ: the line's number and both lines (at
// most 200 bytes of each); empty when they are equal. A whole-file diff of
// large files would take more memory than the test has.
std::string FirstDifference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t at = 0, line = 1;
  // Stops at the first unequal byte, or at the end of the shorter string when one is the start of
  // the other.
  while (at < got.size() && at < want.size() && got[at] == want[at]) {
    if (got[at] == '\n') ++line;
    ++at;
  }
  const size_t start = got.rfind('\n', at == 0 ? 0 : at - 1);
  // At offset 0 a leading newline in got would be found as a line start and skipped, hence the
  // extra test. Both strings are equal before at, so from begins the same line in each.
  const size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
  auto line_at = [from](const std::string& s) {
    // Reached when one string ends just where the other goes on with a new line: "a\n" against
    // "a\nb\n".
    if (from >= s.size()) return std::string("(end of file)");
    const size_t end = s.find('\n', from);
    // The length takes in the newline, so a line that lacks only its ending still shows as
    // different.
    const size_t length =
        end == std::string::npos ? s.size() - from : end - from + 1;
    return s.substr(from, std::min<size_t>(length, 200));
  };
  return "line " + std::to_string(line) + ": got \"" + line_at(got) +
         "\", expected \"" + line_at(want) + "\"";
}

// The real help files of the shared corpus, where it is present.
TEST(EndToEndTest, RealHelpFiles) {
  const fs::path corpus = LORVANE_CORPUS_DIR;
  if (!fs::is_directory(corpus / "expected")) {
    GTEST_SKIP() << "no corpus at " << corpus;
  }
  int checked = 0;
  // Each entry is a directory named after a help file in the corpus root; it holds the expected
  // status, console and .hlx file.
  for (const auto& entry : fs::directory_iterator(corpus / "expected")) {
    const std::string name = entry.path().filename().string();
    TempDir dir;
    std::string source_name;
    for (const auto& f : fs::directory_iterator(entry.path())) {
      // The expected file's own name is also the name the run must give its output.
      if (f.path().extension() == ".hlx") {
        source_name = f.path().filename().string();
      }
    }
    const std::string before = ReadFile(corpus / name);
    RunResult r =
        RunBinary(dir.path(), {(corpus / name).string()}, source_name);
    // The status file holds the number and a newline, such as "0\n".
    EXPECT_EQ(std::to_string(r.status) + "\n",
              ReadFile(entry.path() / "status"))
        << name;
    EXPECT_EQ(FirstDifference(r.console, ReadFile(entry.path() / "console")),
              "")
        << name;
    EXPECT_EQ(FirstDifference(r.source, ReadFile(entry.path() / source_name)),
              "")
        << name;
    EXPECT_EQ(ReadFile(corpus / name), before) << name;
    ++checked;
  }
  // An empty directory of expectations would otherwise pass with nothing compared.
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace lorvane::testing
