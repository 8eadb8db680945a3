// lorvane-export and lorvane-build --encoding: the UTF-8 source and its way
// back, the round trip through both programs in three code pages, the
// JSON's texts, and the programs' statuses and reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "build_support.h"
#include "codepage/code_page.h"
#include "export/export_contents.h"
#include "export/json_writer.h"
#include "export/markdown_writer.h"
#include "export/page_text.h"
#include "export/screen_pieces.h"
#include "export/text_writer.h"
#include "export_samples.h"
#include "help_file_builder.h"
#include "hlx/hlx_dialect.h"
#include "hlx/utf8_source.h"
#include "html/help_contents.h"
#include "html/site.h"
#include "lorvane-html/input.h"
#include "platform/platform.h"
#include "run_support.h"
#include "text/link_placement.h"
#include "text/screen_text.h"

namespace lorvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr CodePage kRoundTripPages[] = {CodePage::kCp437, CodePage::kCp852,
                                        CodePage::kKamenicky};

std::string AllBytes() {
  std::string s;
  for (unsigned b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

TEST(Utf8SourceTest, EveryByteOfEveryCodePageComesBack) {
  const std::string bytes = AllBytes();
  for (CodePage page : kAllCodePages) {
    SCOPED_TRACE(std::string(CodePageName(page)));
    const std::string utf8 = SourceToUtf8(bytes, page);
    // The control bytes are their C0 characters, byte 0 included.
    EXPECT_EQ(utf8.substr(0, 128), bytes.substr(0, 128));
    std::string back;
    Utf8SourceError error;
    ASSERT_TRUE(Utf8ToSource(utf8, page, &back, &error)) << error.message;
    EXPECT_EQ(back, bytes);
    EXPECT_FALSE(FirstUtf8Line(bytes).has_value());
  }
}

TEST(Utf8SourceTest, RefusesAtTheLine) {
  struct Case {
    std::string utf8;
    CodePage page;
    size_t line;
    std::string message;
  };
  const Case cases[] = {
      {"a\r\nb\r\n\xE2\x82\xAC\r\n", CodePage::kCp437, 3,
       "the character U+20AC '\xE2\x82\xAC' is not in code page cp437"},
      // Cyrillic Zhe is in cp866 only.
      {"\xD0\x96", CodePage::kCp852, 1,
       "the character U+0416 '\xD0\x96' is not in code page cp852"},
      {"ok\n\xFF", CodePage::kCp437, 2,
       "the byte FFh is not UTF-8; a UTF-8 source holds UTF-8 only"},
      {"\r\n\r\n\xE2\x94", CodePage::kCp437, 3,
       "the byte E2h is not UTF-8; a UTF-8 source holds UTF-8 only"},
      {"\xC0\x80", CodePage::kCp437, 1,  // overlong
       "the byte C0h is not UTF-8; a UTF-8 source holds UTF-8 only"},
      {"\xED\xA0\x80", CodePage::kCp437, 1,  // a surrogate
       "the byte EDh is not UTF-8; a UTF-8 source holds UTF-8 only"},
      // o with a combining double acute makes U+0151, which cp437 lacks.
      {"x\r\no\xCC\x8B", CodePage::kCp437, 2,
       "the character U+0151 'o\xCC\x8B' is not in code page cp437"},
      // A mark that makes no letter with the one before it stands alone.
      {"x\xCC\x81", CodePage::kCp437, 1,
       "the character U+0301 '\xCC\x81' is not in code page cp437"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string bytes;
    Utf8SourceError error;
    EXPECT_FALSE(Utf8ToSource(c.utf8, c.page, &bytes, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.message, c.message);
  }
  // Decomposed accents (a letter and combining marks, as some editors and
  // systems write them) are the code page's precomposed letter, as NFC
  // makes them; so are the characters NFC makes into one the page holds.
  struct Same {
    CodePage page;
    std::string decomposed, precomposed;
  };
  const Same same[] = {
      {CodePage::kCp852, "c\xCC\x8C", "\xC4\x8D"},          // č
      {CodePage::kCp852, "E\xCC\x81 ok", "\xC3\x89 ok"},    // É
      {CodePage::kKamenicky, "u\xCC\x8A", "\xC5\xAF"},      // ů
      {CodePage::kCp437, "U\xCC\x88\r\n", "\xC3\x9C\r\n"},  // Ü
      {CodePage::kCp437, "\xE2\x84\xA6", "\xCE\xA9"},       // ohm sign, Ω
      {CodePage::kCp850, "A\xCC\x8A", "\xC3\x85"},          // Å
      {CodePage::kCp866, "\xD0\x95\xCC\x88", "\xD0\x81"},   // Ё
  };
  for (const Same& c : same) {
    SCOPED_TRACE(c.decomposed);
    std::string from_decomposed, from_precomposed;
    Utf8SourceError e;
    ASSERT_TRUE(Utf8ToSource(c.precomposed, c.page, &from_precomposed, &e))
        << e.message;
    ASSERT_TRUE(Utf8ToSource(c.decomposed, c.page, &from_decomposed, &e))
        << e.message;
    EXPECT_EQ(from_decomposed, from_precomposed);
  }
  // A byte-order mark that an editor adds is left out.
  std::string bytes;
  Utf8SourceError error;
  ASSERT_TRUE(Utf8ToSource("\xEF\xBB\xBF\xE2\x95\x94", CodePage::kCp437, &bytes,
                           &error));
  EXPECT_EQ(bytes, "\xC9");
}

TEST(Utf8SourceTest, WhatReadsAsUtf8) {
  struct Case {
    std::string source;
    std::optional<size_t> line;
  };
  const Case cases[] = {
      {";STAMP x\r\n\xE2\x95\x94\xE2\x95\x90\r\n", 2},  // iconv's frame
      {"a\r\nb\r\n\xC3\xA9t\xC3\xA9\r\n", 3},           // letters
      {"plain ASCII\r\n", std::nullopt},
      {"\xC9\xCD\xBB\r\n", std::nullopt},          // cp437 frame: not UTF-8
      {"\xC2\xA9 1992\r\n", std::nullopt},         // a symbol, no letter
      {"\xE2\x95\x94\r\n\xFF\r\n", std::nullopt},  // not UTF-8 further on
      // The header block names the help file by its path's bytes (here an
      // accented name in UTF-8): left out, whatever they are.
      {";CBEGIN\r\n  n\xC3\xA1pov\xC4\x9B.hlp\r\n;CEND\r\n\r\nplain\r\n",
       std::nullopt},
      {";CBEGIN\r\n  n\xC3\xA1pov\xC4\x9B.hlp\r\n;CEND\r\n\r\n\xC3\xA9\r\n", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(FirstUtf8Line(c.source), c.line);
  }
  // The first line names the code page; an older export's "NAME" names
  // none.
  const std::string named = Utf8SourceLine(CodePage::kCp852);
  EXPECT_EQ(named,
            ";COMMENT UTF-8 source of lorvane-export; build with "
            "lorvane-build --encoding cp852");
  EXPECT_TRUE(HasUtf8SourceLine(named + "\r\nx"));
  EXPECT_EQ(Utf8SourceCodePage("\xEF\xBB\xBF" + named + "\r\nx"),
            CodePage::kCp852);
  const std::string older = std::string(hlx::kUtf8SourceLineStart) + "NAME";
  EXPECT_TRUE(HasUtf8SourceLine(older + "\r\nx"));
  EXPECT_EQ(Utf8SourceCodePage(older), std::nullopt);
  EXPECT_FALSE(HasUtf8SourceLine(named + " x\r\n"));
  EXPECT_FALSE(HasUtf8SourceLine(";COMMENT x\r\n"));
}

// The built programs, run in `dir` through the shell with standard output
// and standard error into files.
struct Ran {
  int status = -1;
  std::string out, err;
};
Ran RunIn(const fs::path& dir, const std::string& binary,
          const std::vector<std::string>& args,
          const std::string& out_redirect = "") {
  std::string command = "cd '" + dir.string() + "' && '" + binary + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  const fs::path out = dir.parent_path() / (dir.filename().string() + ".out");
  const fs::path err = dir.parent_path() / (dir.filename().string() + ".err");
  command +=
      out_redirect.empty() ? " >'" + out.string() + "'" : " >" + out_redirect;
  command += " 2>'" + err.string() + "' </dev/null";
  Ran ran;
  const int raw = std::system(command.c_str());
  ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000;
  if (fs::exists(out)) ran.out = ReadFile(out);
  ran.err = ReadFile(err);
  fs::remove(out);
  fs::remove(err);
  return ran;
}
Ran Export(const fs::path& dir, const std::vector<std::string>& args,
           const std::string& out_redirect = "") {
  return RunIn(dir, LORVANE_EXPORT_BINARY, args, out_redirect);
}
Ran Build(const fs::path& dir, const std::vector<std::string>& args) {
  return RunIn(dir, LORVANE_BUILD_BINARY, args);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The help files the tests go over: the samples and the corpus files that
// lorvane reads completely.
std::vector<ExportSample> TestFiles() {
  std::vector<ExportSample> files = ExportSamples();
  const fs::path corpus = LORVANE_CORPUS_DIR;
  if (fs::exists(corpus)) {
    for (const auto& entry : fs::directory_iterator(corpus)) {
      if (!entry.is_regular_file() || entry.path().extension() == ".md") {
        continue;
      }
      files.push_back(
          {entry.path().filename().string(), ReadFile(entry.path())});
    }
  }
  return files;
}

// lorvane-export -f hlx, lorvane-build --encoding and lorvane give the
// source that lorvane gives of the original, in every code page tried.
TEST(ExportRoundTripTest, Utf8SourceBuildsTheSameHelpFile) {
  int tried = 0;
  for (const ExportSample& file : TestFiles()) {
    const RunResult original = RunInMemory(file.help_file);
    if (original.status != 0) continue;
    for (CodePage page : kRoundTripPages) {
      const std::string name(CodePageName(page));
      SCOPED_TRACE(file.name + " " + name);
      TempDir dir;
      WriteFile(dir.path() / "IN.HLP", file.help_file);
      const Ran exported = Export(dir.path(), {"-f", "hlx", "--encoding", name,
                                               "-o", "u.hlx", "IN.HLP"});
      ASSERT_EQ(exported.status, 0) << exported.err;
      const std::string utf8 = ReadFile(dir.path() / "u.hlx");
      ASSERT_EQ(utf8.substr(0, utf8.find('\r')), Utf8SourceLine(page));
      const Ran built =
          Build(dir.path(), {"--encoding", name, "-o", "OUT.HLP", "u.hlx"});
      ASSERT_EQ(built.status, 0) << built.err;
      // No warning but those of the lone CR and LF that the samples hold on
      // purpose; the notes on what only an original holds aside.
      std::string warnings;
      for (size_t at = 0; at < built.err.size();) {
        const size_t end = built.err.find('\n', at);
        const std::string line = built.err.substr(at, end - at);
        if (line.find("give --original HELPFILE") == std::string::npos &&
            line.find(": a lone CR (byte 13) in the screen's text") ==
                std::string::npos &&
            line.find(": a lone LF (byte 10) in the screen's text") ==
                std::string::npos) {
          warnings += line + "\n";
        }
        at = end == std::string::npos ? built.err.size() : end + 1;
      }
      EXPECT_EQ(warnings, "");
      const RunResult again = RunInMemory(ReadFile(dir.path() / "OUT.HLP"));
      EXPECT_EQ(again.status, 0);
      EXPECT_EQ(MaskNoScreen(again.source), MaskNoScreen(original.source));
      ++tried;
    }
  }
  EXPECT_GE(tried, 9);
}

// The JSON-quoted form of a UTF-8 text, as the export writes it.
std::string Quoted(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// What the readers show of a page as the screen-text model reads it: its
// lines through the table, a line feed where CR LF ends one, and each
// link's place ([begin, end) in code points, of its runs; nothing for a
// link that shows no character).
struct ModelText {
  std::string text;
  std::vector<std::optional<std::pair<size_t, size_t>>> links;
};
ModelText ReadThroughModel(std::string_view page_text,
                           std::span<const text::LinkSpan> spans,
                           bool link_marks, CodePage page) {
  ModelText m;
  m.links.resize(spans.size());
  size_t code_points = 0;
  for (const text::Line& line : text::ReadPage(page_text, spans, link_marks)) {
    for (const text::Run& run : line.runs) {
      const size_t begin = code_points;
      for (char c : run.bytes) {
        AppendUtf8(page, static_cast<uint8_t>(c), m.text);
        ++code_points;
      }
      if (run.link == text::kNoLink) continue;
      auto& place = m.links[run.link];
      place = {place ? place->first : begin, code_points};
    }
    if (page_text.substr(line.end, 2) == "\r\n") {
      m.text += '\n';
      ++code_points;
    }
  }
  return m;
}

// The formatting codes in a page's text as the export shows them.
TEST(ExportJsonTest, TextsShowTheFormattingCodesAsTheReaders) {
  const exporting::TextTable table(CodePage::kCp437);
  struct Case {
    std::string bytes;
    bool link_marks;
    std::string shown;
    std::vector<std::string> links;  // each link's text
  };
  const Case cases[] = {
      {"see \x02Writeln\x02 and \x02Read\x02\r\n",
       true,
       "see Writeln and Read\n",
       {"Writeln", "Read"}},
      {"\x14 Turbo Pascal \x14 7.0\r\nnext",
       true,
       "Turbo Pascal 7.0\nnext",
       {}},
      {"\x02\x14 Borland \x14 C\x02", true, "Borland C", {"Borland C"}},
      {"a\x03"
       "b\x04"
       "c\x06"
       "d\x14"
       "e\x05"
       "f",
       true,
       "abcdef",
       {}},
      {"Example:\r\n \x05 \r\n  x := 1;\r\n\x05\r\nend\r\n",
       true,
       "Example:\n\n  x := 1;\n\nend\n",
       {}},
      {"two\x02lines\r\nlinked\x02.",
       true,
       "twolines\nlinked.",
       {"lines\nlinked"}},
      {"gap \x02 \x03\x02 link", true, "gap   link", {" "}},
      {"end of \x02link\r\n\x02next", true, "end of link\nnext", {"link"}},
      {std::string("\x01\x02\x00\x1A\x7F\r\n", 7), false, "☺☻ →⌂\n", {}},
      {"lone\rCR\nLF", true, "lone♪CR◙LF", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string_view pages[] = {c.bytes};
    const std::vector<text::LinkSpan> spans =
        c.link_marks ? text::PlaceMarkedLinks(pages, 0)
                     : std::vector<text::LinkSpan>{};
    std::vector<exporting::ShownSpan> shown;
    EXPECT_EQ(table.Shown(c.bytes, spans, c.link_marks, &shown), c.shown);
    ASSERT_EQ(shown.size(), c.links.size());
    for (size_t k = 0; k < shown.size(); ++k) {
      EXPECT_EQ(c.shown.substr(shown[k].utf8_begin,
                               shown[k].utf8_end - shown[k].utf8_begin),
                c.links[k]);
    }
  }
}

// Pages made of lines that lay out each way (paragraphs that run on past a
// title's length, lines kept as they are, code blocks, product-name slots,
// links, letters of the upper half, empty lines) in many orders: the title
// that the export finds in the first lines alone is the site's, and the
// page's text inside a JSON string is the shown text escaped.
TEST(ExportJsonTest, TitlesAndEscapedTextsOfManyShapes) {
  const std::string lines[] = {
      "Writes a value to the standard output file and goes on with the",
      "next line of the paragraph, which joins the one before it",
      "  Indented   columns   stay   apart",
      "\x81\x82\x83 \x84\x85",  // letters of the upper half alone
      "\xC4\xC4\xC4\xC4\xC4\xC4",
      " \x05 ",
      "  x := \"quoted\\path\"; { a \x02link\x02 }",
      "\x14 Turbo Pascal \x14 is a \x02product\x02 name",
      "",
      "  ",
      "a",
      "1.",
      std::string(100, 'w'),
      "see \x02" + std::string(90, 'k') + "\x02 here",
  };
  const size_t n = std::size(lines);
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 600; ++round) {
    std::string text;
    const size_t count = 1 + round % 9;
    for (size_t k = 0; k < count; ++k) {
      text += lines[next()];
      if (k + 1 < count || round % 2 == 0) text += "\r\n";
    }
    SCOPED_TRACE(text);
    html::Page first;
    first.number = 1;
    first.text = text;
    html::Screen screen;
    screen.pages = std::span<const html::Page>(&first, 1);
    for (CodePage page : {CodePage::kCp437, CodePage::kCp852}) {
      for (bool marks : {true, false}) {
        EXPECT_EQ(exporting::TitleOf(screen, page, marks),
                  html::ScreenTitle(screen, page, marks));
        const exporting::TextTable table(page);
        const std::string shown = table.Shown(text, {}, marks);
        std::string escaped;
        table.AppendShown(text, {}, marks, escaped, nullptr, /*json=*/true);
        std::string expected;
        for (char c : shown) {
          if (c == '"' || c == '\\') expected += '\\';
          if (c == '\n') {
            expected += "\\n";
          } else {
            expected += c;
          }
        }
        EXPECT_EQ(escaped, expected);
      }
    }
  }
}

// Every page's text in the JSON is what the readers show of it (the
// screen-text model's lines through the code page's table), in the order
// of the file, and every link that shows stands where the model puts it.
TEST(ExportJsonTest, TextsAreTheScreensAsTheReadersShowThem) {
  std::unique_ptr<Platform> platform = MakeNativePlatform();
  for (const ExportSample& file : TestFiles()) {
    for (CodePage page : {CodePage::kCp437, CodePage::kCp852}) {
      const std::string name(CodePageName(page));
      SCOPED_TRACE(file.name + " " + name);
      TempDir dir;
      WriteFile(dir.path() / "IN.HLP", file.help_file);
      const Ran exported = Export(dir.path(), {"--encoding", name, "IN.HLP"});
      if (exported.status == 1 && exported.out.empty()) continue;  // foreign
      html::ContentsCollector collector;
      html::ReadInput(*platform, (dir.path() / "IN.HLP").string(), collector);
      const html::HelpContents contents = collector.Finish();
      const bool marks = !contents.old_layout;
      const exporting::TextTable table(page);
      size_t at = 0, pages = 0;
      for (const html::Screen& screen : contents.screens) {
        // The title found in the first paragraphs is the site's.
        EXPECT_EQ(exporting::TitleOf(screen, page, marks),
                  html::ScreenTitle(screen, page, marks));
        std::vector<text::LinkSpan> spans;
        if (marks) {
          std::vector<std::string_view> texts;
          for (const html::Page& p : screen.pages) texts.push_back(p.text);
          spans = text::PlaceMarkedLinks(texts, screen.keywords.size());
        } else {
          spans = text::PlaceOldLinks(screen.pages.front().text,
                                      screen.old_keywords);
        }
        for (size_t p = 0; p < screen.pages.size(); ++p) {
          std::vector<text::LinkSpan> own;
          for (const text::LinkSpan& s : spans) {
            if (s.page == p) own.push_back(s);
          }
          const std::string_view bytes = screen.pages[p].text;
          const ModelText model = ReadThroughModel(bytes, own, marks, page);
          std::vector<exporting::ShownSpan> shown;
          ASSERT_EQ(table.Shown(bytes, own, marks, &shown), model.text)
              << "screen " << screen.number();
          for (size_t k = 0; k < own.size(); ++k) {
            if (!model.links[k]) continue;
            EXPECT_EQ(shown[k].begin, model.links[k]->first);
            EXPECT_EQ(shown[k].end, model.links[k]->second);
          }
          const std::string text = "\"text\": " + Quoted(model.text);
          const size_t found = exported.out.find(text, at);
          ASSERT_NE(found, std::string::npos) << "screen " << screen.number();
          at = found + text.size();
          ++pages;
        }
      }
      size_t count = 0;
      for (size_t i = exported.out.find("\"text\": \""); i != std::string::npos;
           i = exported.out.find("\"text\": \"", i + 1)) {
        // Page texts stand on a line of their own; link texts do not.
        if (exported.out[i - 1] == ' ' && exported.out[i - 2] == ' ') ++count;
      }
      EXPECT_EQ(count, pages);
      EXPECT_NE(exported.out.find("\"code_page\": \"" + name + "\""),
                std::string::npos);
    }
  }
}

// An export of several megabytes is made and written in rounds of
// screens: the same bytes whether its threads are started for the run or
// taken from the pool started ahead, which writes one round while it
// makes the next; the Markdown ends in one line end.
TEST(ExportPiecesTest, LargeExportsInRounds) {
  HelpFileContents c;
  for (size_t s = 0; s < 3000; ++s) {
    std::string text = "  Screen " + std::to_string(s) + "\n";
    for (int line = 0; line < 30; ++line) {
      text += "  see \x02next\x02, then \"read\" on <here>\n";
    }
    c.screens.push_back(
        {{text, "  more\n\n"},
         std::vector<uint16_t>(12, static_cast<uint16_t>((s + 1) % 3000))});
  }
  TempDir dir;
  WriteFile(dir.path() / "BIG.HLP", BuildHelpFile(c));
  std::unique_ptr<Platform> platform = MakeNativePlatform();
  exporting::ExportCollector collector;
  html::ReadInput(*platform, (dir.path() / "BIG.HLP").string(), collector);
  const exporting::ExportContents contents = collector.Finish();
  auto all = [&] {
    return std::vector<std::string>{
        exporting::WriteJson(contents, {}),
        exporting::WriteMarkdown(contents, CodePage::kCp437),
        exporting::WriteText(contents, CodePage::kCp437)};
  };
  const std::vector<std::string> own_threads = all();
  exporting::StartScreenPieceThreads(4);
  const std::vector<std::string> pooled = all();
  for (size_t f = 0; f < pooled.size(); ++f) {
    SCOPED_TRACE(f);
    EXPECT_GT(pooled[f].size(), size_t{3} << 20);
    EXPECT_TRUE(pooled[f] == own_threads[f]);
  }
  EXPECT_TRUE(pooled[1].ends_with("<a id=\"screen-5999\"></a>\n\nmore\n"))
      << pooled[1].substr(pooled[1].size() - 40);
  EXPECT_EQ(pooled[1].find("\n\n\n"), std::string::npos);
  // Every screen once, in order (screen s is numbered 2s, its further page
  // 2s + 1).
  size_t at = 0;
  for (size_t s = 0; s < 3000; ++s) {
    at = pooled[2].find("=== screen " + std::to_string(2 * s) + ": ", at);
    ASSERT_NE(at, std::string::npos) << s;
  }
  EXPECT_EQ(pooled[2].find("=== screen ", at + 1), std::string::npos);
}

// A help file and the source that lorvane gives of it hold the same, so
// they give the same JSON, Markdown and text.
TEST(ExportJsonTest, HelpFileAndItsSourceGiveTheSameBytes) {
  for (const ExportSample& file : ExportSamples()) {
    SCOPED_TRACE(file.name);
    const RunResult decompiled = RunInMemory(file.help_file);
    ASSERT_EQ(decompiled.status, 0);
    TempDir dir;
    WriteFile(dir.path() / "IN.HLP", file.help_file);
    WriteFile(dir.path() / "in.hlx", decompiled.source);
    for (const std::string format : {"json", "markdown", "text"}) {
      SCOPED_TRACE(format);
      // A source of the old keyword layout shows no index.
      if (format == "json" && file.name == "OLD.HLP") continue;
      const Ran a = Export(dir.path(), {"-f", format, "IN.HLP"});
      const Ran b = Export(dir.path(), {"-f", format, "in.hlx"});
      EXPECT_EQ(a.status, 0) << a.err;
      EXPECT_EQ(b.status, 0) << b.err;
      EXPECT_EQ(a.out, b.out);
    }
  }
}

TEST(ExportRunTest, StatusesAndReports) {
  const std::string help = ExportSamples()[0].help_file;
  TempDir dir;
  WriteFile(dir.path() / "NEW.HLP", help);
  WriteFile(dir.path() / "CUT.HLP", help.substr(0, help.size() / 2));
  WriteFile(dir.path() / "notes.txt", "no help file\n");

  // Without -o and with standard output on a terminal or a device: the
  // input's name with the format's extension, in the current directory.
  struct Named {
    std::string format, name;
  };
  for (const Named& n :
       {Named{"json", "NEW.json"}, Named{"markdown", "NEW.md"},
        Named{"text", "NEW.txt"}, Named{"hlx", "NEW.utf8.hlx"}}) {
    const Ran r = Export(dir.path(), {"-f", n.format, "NEW.HLP"}, "/dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.path() / n.name)) << n.name;
  }
  // A device is written, never replaced by a rename (here through a link,
  // so that a fault replaces the link and not the device).
  fs::create_symlink("/dev/null", dir.path() / "sink");
  const Ran sink = Export(dir.path(), {"-o", "sink", "NEW.HLP"});
  EXPECT_EQ(sink.status, 0) << sink.err;
  EXPECT_TRUE(fs::is_symlink(dir.path() / "sink"));
  EXPECT_TRUE(fs::is_character_file(dir.path() / "sink"));

  // Standard output when -o - is given or it is a pipe or a file.
  const Ran to_stdout = Export(dir.path(), {"-o", "-", "NEW.HLP"});
  EXPECT_EQ(to_stdout.out, ReadFile(dir.path() / "NEW.json"));
  // Started without standard output, -o - fails, not losing the output.
  const Ran closed = Export(dir.path(), {"-o", "-", "NEW.HLP"}, "&-");
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err,
            "lorvane-export: standard output: Bad file descriptor\n");

  // A file that ends early: what was read, a warning, status 1.
  const Ran cut = Export(dir.path(), {"-o", "cut.json", "CUT.HLP"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("lorvane-export: CUT.HLP: warning: the help file "
                         "ends early: "),
            std::string::npos)
      << cut.err;
  EXPECT_NE(ReadFile(dir.path() / "cut.json").find("\"complete\": false"),
            std::string::npos);

  // lorvane-export's own UTF-8 source as the input: read in the code page
  // its first line names (or --encoding's), so it gives what the help file
  // gives, its -f hlx the source again.
  const std::string utf8 = ReadFile(dir.path() / "NEW.utf8.hlx");
  for (const std::string format : {"json", "markdown", "text", "hlx"}) {
    SCOPED_TRACE(format);
    const Ran from_help =
        Export(dir.path(), {"-f", format, "-o", "-", "NEW.HLP"});
    const Ran from_utf8 =
        Export(dir.path(), {"-f", format, "-o", "-", "NEW.utf8.hlx"});
    EXPECT_EQ(from_utf8.status, 0) << from_utf8.err;
    EXPECT_EQ(from_utf8.out, from_help.out);
  }
  const size_t first_end = utf8.find("\r\n") + 2;
  WriteFile(dir.path() / "older.utf8.hlx",
            std::string(hlx::kUtf8SourceLineStart) + "NAME\r\n" +
                utf8.substr(first_end));
  const Ran older =
      Export(dir.path(), {"--encoding", "cp437", "-o", "-", "older.utf8.hlx"});
  EXPECT_EQ(older.status, 0) << older.err;
  EXPECT_NE(older.out.find("\"code_page\": \"cp437\""), std::string::npos);
  std::string bad = utf8;
  const size_t fourth_line =
      bad.find("\r\n", bad.find("\r\n", first_end) + 2) + 2;
  bad.insert(fourth_line, 1, '\xFF');
  WriteFile(dir.path() / "bad.utf8.hlx", bad);
  fs::create_directory(dir.path() / "folder");

  // Not a help file, the input as output, usage: nothing written.
  struct Refused {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  const Refused refused[] = {
      {{"-o", "x.json", "notes.txt"},
       1,
       "lorvane-export: notes.txt: not a help file"},
      {{"-o", "x.json", "older.utf8.hlx"},
       1,
       "lorvane-export: older.utf8.hlx: a UTF-8 source whose first line "
       "names no code page; give --encoding NAME; nothing written"},
      {{"-o", "x.json", "bad.utf8.hlx"},
       1,
       "bad.utf8.hlx:4: the byte FFh is not UTF-8"},
      {{"-o", "x.json", "folder"},
       1,
       "lorvane-export: folder: is a directory; nothing written"},
      {{"-o", "x.json", "missing.hlp"},
       1,
       "lorvane-export: missing.hlp: cannot open (no such file)"},
      {{"-o", "NEW.HLP", "NEW.HLP"},
       1,
       "lorvane-export: NEW.HLP: is the input itself"},
      {{"-f", "pdf", "-o", "x.json", "NEW.HLP"},
       2,
       "lorvane-export: unknown format 'pdf'"},
      {{"--encoding", "utf8", "-o", "x.json", "NEW.HLP"},
       2,
       "lorvane-export: unknown encoding 'utf8'"},
      {{"-o", "x.json", "NEW.HLP", "CUT.HLP"},
       2,
       "lorvane-export: one input file only"},
      {{"-o", "x.json"}, 2, "lorvane-export: no input file given"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.args.back());
    const Ran ran = Export(dir.path(), r.args);
    EXPECT_EQ(ran.status, r.status);
    EXPECT_EQ(ran.err.substr(0, r.err_start.size()), r.err_start) << ran.err;
    EXPECT_FALSE(fs::exists(dir.path() / "x.json"));
  }
  EXPECT_EQ(ReadFile(dir.path() / "NEW.HLP"), help);
  // Nothing but the outputs: no temporary file is left.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) {
    ++files;
  }
  EXPECT_EQ(files, 3u + 4u + 1u + 1u + 3u);
}

// lorvane-build and a source in UTF-8: refused with the hint, warned of,
// built from UTF-8, or as bytes.
TEST(BuildEncodingTest, Utf8SourcesAndHints) {
  const std::string help = ExportSamples()[0].help_file;
  const std::string source = RunInMemory(help).source;
  const std::string iconv = SourceToUtf8(source, CodePage::kCp437);
  const std::string marked = Utf8SourceLine(CodePage::kCp437) + "\r\n" + iconv;
  const std::string older =
      std::string(hlx::kUtf8SourceLineStart) + "NAME\r\n" + iconv;
  TempDir dir;
  WriteFile(dir.path() / "src.hlx", source);
  WriteFile(dir.path() / "iconv.hlx", iconv);
  WriteFile(dir.path() / "u.hlx", marked);
  WriteFile(dir.path() / "older.hlx", older);
  ASSERT_EQ(Build(dir.path(), {"-o", "A.HLP", "src.hlx"}).status, 0);
  const std::string expected = ReadFile(dir.path() / "A.HLP");

  Ran r = Build(dir.path(), {"-o", "B.HLP", "u.hlx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "u.hlx:1: a UTF-8 source; give --encoding cp437\n");
  EXPECT_FALSE(fs::exists(dir.path() / "B.HLP"));
  r = Build(dir.path(), {"-o", "B.HLP", "older.hlx"});
  EXPECT_EQ(r.err, "older.hlx:1: a UTF-8 source; give --encoding NAME\n");
  EXPECT_FALSE(fs::exists(dir.path() / "B.HLP"));
  // Saved by an editor as UTF-16 (little- or big-endian, by its mark):
  // said as such, whatever --encoding says.
  std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
  for (char c : marked.substr(0, 200)) {
    utf16le += {c, '\0'};
    utf16be += {'\0', c};
  }
  WriteFile(dir.path() / "le.hlx", utf16le);
  WriteFile(dir.path() / "be.hlx", utf16be);
  for (const std::string input : {"le.hlx", "be.hlx"}) {
    for (const char* encoding : {"cp437", "bytes"}) {
      r = Build(dir.path(), {"--encoding", encoding, "-o", "B.HLP", input});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, input +
                           ":1: a UTF-16 source (it begins with a byte-order "
                           "mark of UTF-16); save it as UTF-8 and build it "
                           "with --encoding NAME\n");
      EXPECT_FALSE(fs::exists(dir.path() / "B.HLP"));
    }
  }

  for (const std::string input : {"u.hlx", "older.hlx"}) {
    r = Build(dir.path(), {"--encoding", "CP437", "-o", "B.HLP", input});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("UTF-8"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir.path() / "B.HLP"), expected);
  }

  // Another code page than the first line names: built into it with a
  // warning at the first line (a translation may mean it), refused under
  // --strict.
  std::string ascii = source;
  for (char& c : ascii) {
    if (static_cast<uint8_t>(c) >= 0x80) c = '#';
  }
  WriteFile(dir.path() / "a.hlx",
            Utf8SourceLine(CodePage::kCp437) + "\r\n" + ascii);
  const std::string other =
      "a.hlx:1: warning: the first line names code page cp437, the one the "
      "source was exported from, and --encoding cp850 builds it into cp850; "
      "built into cp850 (if that is meant, write cp850 in the first line)\n";
  r = Build(dir.path(), {"--encoding", "cp850", "-o", "F.HLP", "a.hlx"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.substr(0, other.size()), other);
  EXPECT_TRUE(fs::exists(dir.path() / "F.HLP"));
  r = Build(dir.path(),
            {"--strict", "--encoding", "cp850", "-o", "G.HLP", "a.hlx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "a.hlx:1: the first line names code page cp437, the one the "
            "source was exported from, and --encoding cp850 builds it into "
            "cp850 (if that is meant, write cp850 in the first line)");
  EXPECT_FALSE(fs::exists(dir.path() / "G.HLP"));

  // The same UTF-8 without the first line: a warning at the first line
  // that shows it, and the bytes built as they are.
  size_t line = 1;
  const size_t first = iconv.find("\xE2\x95");
  ASSERT_NE(first, std::string::npos);
  for (size_t i = 0; i < first; ++i) line += iconv[i] == '\n';
  r = Build(dir.path(), {"-o", "C.HLP", "iconv.hlx"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.substr(0, r.err.find(" give")),
            "iconv.hlx:" + std::to_string(line) +
                ": warning: the source reads as UTF-8;")
      << r.err;
  // A source whose only characters above ASCII are symbols of code page
  // 437 (no letter, no frame) reads as UTF-8 too.
  std::string symbols = source;
  const size_t text_at = symbols.find("\r\n\r\n;SCREEN ");
  ASSERT_NE(text_at, std::string::npos);
  const size_t line_end =
      symbols.find("\r\n", symbols.find("\r\n", text_at + 4) + 2);
  size_t symbols_line = 1;
  for (size_t i = 0; i < line_end; ++i) symbols_line += symbols[i] == '\n';
  symbols.insert(line_end, " \xFE \xF8 \xF1 \xAB");  // in cp437: ■ ° ± ½
  for (size_t i = 0; i < symbols.size(); ++i) {
    // Other high bytes as ASCII, so that only the symbols show UTF-8.
    if (static_cast<uint8_t>(symbols[i]) >= 0x80 &&
        (i < line_end || i >= line_end + 12)) {
      symbols[i] = '#';
    }
  }
  WriteFile(dir.path() / "symbols.hlx",
            SourceToUtf8(symbols, CodePage::kCp437));
  r = Build(dir.path(), {"-o", "Y.HLP", "symbols.hlx"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("symbols.hlx:" + std::to_string(symbols_line) +
                       ": warning: the source reads as UTF-8;"),
            std::string::npos)
      << r.err;

  // A help file named in UTF-8, as most systems name files: the header
  // block that names it tells nothing of the source's text, which builds
  // with no word of UTF-8 (and so under --strict, but for the sample's lone
  // CRs).
  std::string named = ascii;
  const size_t header_end = named.find(";CEND");
  ASSERT_NE(header_end, std::string::npos);
  for (const char* ext : {"help.hlp", "help.hlx"}) {
    const size_t at = named.find(ext);
    ASSERT_LT(at, header_end);
    named.replace(at, 4, "n\xC3\xA1pov\xC4\x9B");
  }
  WriteFile(dir.path() / "named.hlx", named);
  WriteFile(dir.path() / "ascii.hlx", ascii);
  r = Build(dir.path(), {"-o", "N.HLP", "named.hlx"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("UTF-8"), std::string::npos) << r.err;
  ASSERT_EQ(Build(dir.path(), {"-o", "M.HLP", "ascii.hlx"}).status, 0);
  EXPECT_EQ(ReadFile(dir.path() / "N.HLP"), ReadFile(dir.path() / "M.HLP"));

  // A source that does not read is built in no way: its errors alone are
  // told, not first that it was built as bytes (or into another code page).
  std::string broken = iconv;
  const size_t version = broken.find(";VERSION ");
  ASSERT_NE(version, std::string::npos);
  broken.replace(version, 9, ";VERSION x");
  WriteFile(dir.path() / "broken.hlx", broken);
  std::string broken_ascii = ascii;
  broken_ascii.replace(broken_ascii.find(";VERSION "), 9, ";VERSION x");
  WriteFile(dir.path() / "broken2.hlx",
            Utf8SourceLine(CodePage::kCp437) + "\r\n" + broken_ascii);
  struct Broken {
    const char* input;
    const char* encoding;  // nullptr: none given
    const char* error;
  };
  for (const Broken& b :
       {Broken{"broken.hlx", nullptr, "the version byte is a number"},
        Broken{"broken2.hlx", "cp850", "the version byte is a number"},
        Broken{"u.hlx", "cp850", "is not in code page cp850"}}) {
    SCOPED_TRACE(b.input);
    std::vector<std::string> args = {"-o", "E.HLP", b.input};
    if (b.encoding) args.insert(args.begin(), {"--encoding", b.encoding});
    r = Build(dir.path(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(b.error), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "E.HLP"));
  }

  // --strict makes the warning an error, and nothing is built.
  r = Build(dir.path(), {"--strict", "-o", "S.HLP", "iconv.hlx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("iconv.hlx:" + std::to_string(line) +
                       ": the source reads as UTF-8;"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "S.HLP"));
  r = Build(dir.path(), {"--encoding=bytes", "-o", "D.HLP", "iconv.hlx"});
  EXPECT_EQ(r.status, 0);
  // No word of UTF-8 (the sample's lone CRs are warned of all the same).
  EXPECT_EQ(r.err.find("UTF-8"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir.path() / "C.HLP"), ReadFile(dir.path() / "D.HLP"));
  EXPECT_NE(ReadFile(dir.path() / "D.HLP"), expected);

  // A character that the code page lacks, at its line.
  std::string edited = Utf8SourceLine(CodePage::kKamenicky) + "\r\n" + iconv;
  const size_t contents = edited.find("Contents");
  edited.insert(contents, "\xE2\x82\xAC ");
  size_t edited_line = 1;
  for (size_t i = 0; i < contents; ++i) edited_line += edited[i] == '\n';
  WriteFile(dir.path() / "e.hlx", edited);
  r = Build(dir.path(), {"--encoding", "kamenicky", "-o", "E.HLP", "e.hlx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "e.hlx:" + std::to_string(edited_line) +
                       ": the character U+20AC '\xE2\x82\xAC' is not in "
                       "code page kamenicky\n");
  EXPECT_FALSE(fs::exists(dir.path() / "E.HLP"));

  // The source's bytes that a report quotes: the UTF-8 characters they
  // were converted from with --encoding, else (and control bytes) \xNN.
  WriteFile(dir.path() / "q.hlx", Utf8SourceLine(CodePage::kCp852) +
                                      "\r\n;STAMP X.\r\n;FOO\xC3\x89\r\n");
  r = Build(dir.path(), {"--encoding", "cp852", "-o", "Q.HLP", "q.hlx"});
  EXPECT_EQ(r.err,
            "q.hlx:3: expected the ';SIGNATURE' line of the prologue, not "
            "';FOO\xC3\x89'\n");
  WriteFile(dir.path() / "r.hlx", ";STAMP X.\r\n;FOO\x90\x1B[31m\r\n");
  r = Build(dir.path(), {"-o", "R.HLP", "r.hlx"});
  EXPECT_EQ(r.err,
            "r.hlx:2: expected the ';SIGNATURE' line of the prologue, not "
            "';FOO\\x90\\x1B[31m'\n");

  r = Build(dir.path(), {"--encoding", "utf-8", "u.hlx"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "lorvane-build: unknown encoding 'utf-8' (cp437, cp850, cp852, "
            "cp866, kamenicky, mazovia or bytes)");
}

}  // namespace
}  // namespace lorvane::testing
