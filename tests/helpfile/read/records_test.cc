#include <gtest/gtest.h>

#include "help_file_builder.h"
#include "run_support.h"
#include "test_files.h"

namespace lorvane::testing {
namespace {

const char kChars[] = "abcdefghijklm";

TEST(HeaderRecordTest, LayoutsByFormatVersion) {
  struct Case {
    uint8_t format_version, version_byte;
    Bytes body;
  };
  // Every layout describes options 4 (case-sensitive), height 25, width 80,
  // left margin 3; the 9-byte layout also main-index screen 0.
  const Bytes compression = CompressionBody(kChars, 7);
  const Case cases[] = {
      {2, 0, HeaderBody20(4, 25, 80, 3, compression)},
      {3, 0, HeaderBody20(4, 25, 80, 3, compression)},
      {4, 1, HeaderBody5(4, 25, 80, 3)},
      // Format 4 files come with the 9-byte layout too, told by the length.
      {4, 1, HeaderBody9(4, 0, 25, 80, 3)},
      {4, 2, HeaderBody9(4, 0, 25, 80, 3)},
      {41, 0, HeaderBody9(4, 0, 25, 80, 3)},
      {5, 0, HeaderBody9(4, 0, 25, 80, 3)},
      {52, 2, HeaderBody9(4, 0, 25, 80, 3)},
      {200, 0, HeaderBody9(4, 0, 25, 80, 3)},
  };
  for (const Case& c : cases) {
    HelpFileBuilder b = Started(c.format_version, c.version_byte);
    b.Record(kHeader, c.body);
    RunResult r = RunInMemory(b.Build());
    EXPECT_EQ(r.status, 0) << int{c.format_version} << r.console;
    EXPECT_EQ(AfterPrologue(r),
              std::string(";CASESENSE\r\n;HEIGHT 25\r\n;WIDTH 80\r\n"
                          ";LMARGIN 3\r\n") +
                  kClosing)
        << int{c.format_version};
  }
}

TEST(HeaderRecordTest, OnlyTheCaseBitMattersAndAWrongLengthIsABadRecord) {
  HelpFileBuilder b = Started();
  b.Record(kHeader, HeaderBody9(0xFFFB, 0, 1, 2, 255));
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(
      Body(r, PrologueLines52().size()),
      std::string(";HEIGHT 1\r\n;WIDTH 2\r\n;LMARGIN 255\r\n") + kClosing);

  // A 5-byte body in a format-52 file: the lines are written, then the
  // framing check stops the run.
  r = RunInMemory(Started()
                      .Record(kHeader, HeaderBody5(0, 25, 80, 0))
                      .Raw(Bytes().U16(0).U16(0))
                      .Build());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console, ConsoleStart() + "19 15 00000013h: bad record\r\n");
  EXPECT_TRUE(r.source.ends_with(";LMARGIN 0\r\n"));
}

TEST(HeaderRecordTest, OldFormatsAreRefusedBeforeTheBody) {
  for (uint8_t format_version : {uint8_t{0}, uint8_t{1}}) {
    HelpFileBuilder b = Started(format_version, 1);
    b.Record(kHeader, HeaderBody9(0, 0, 25, 80, 0));
    RunResult r = RunInMemory(b.Build());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.console,
              ConsoleStart() + "0000000Ah: can't handle this old format!\r\n");
  }
}

// The text of a record of the codes 1 and 13 after the records `before`.
std::string CodesAfter(const std::vector<std::pair<uint8_t, Bytes>>& before,
                       uint8_t format_version = 52) {
  HelpFileBuilder b = Started(format_version, 0);
  for (const auto& [type, body] : before) b.Record(type, body);
  b.Record(kText, Nibbles({1, 13}));
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 0) << r.console;
  size_t at = r.source.rfind("noscreen");
  at = r.source.find("\r\n", at) + 2;
  return r.source.substr(at, 2);
}

TEST(CompressionTest, TheLastRecordReadWins) {
  EXPECT_EQ(CodesAfter({{kCompression, CompressionBody("abcdefghijklm")}}),
            "am");
  EXPECT_EQ(CodesAfter({{kCompression, CompressionBody("abcdefghijklm")},
                        {kCompression, CompressionBody("nopqrstuvwxyz")}}),
            "nz");
  // A format-2 header record installs its compression info, comptype or
  // not, and replaces and is replaced by compression records.
  const Bytes header =
      HeaderBody20(0, 25, 80, 0, CompressionBody("ABCDEFGHIJKLM", 9));
  EXPECT_EQ(CodesAfter({{kHeader, header}}, 2), "AM");
  EXPECT_EQ(CodesAfter({{kCompression, CompressionBody("abcdefghijklm")},
                        {kHeader, header}},
                       2),
            "AM");
  EXPECT_EQ(CodesAfter({{kHeader, header},
                        {kCompression, CompressionBody("abcdefghijklm")}},
                       2),
            "am");
}

TEST(CompressionTest, OtherComptypeIsRefusedAfterTheBody) {
  HelpFileBuilder b = Started();
  b.Record(kCompression, CompressionBody(kChars, 1));
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console,
            ConsoleStart() + "00000019h: comptype ct_nibble expected\r\n");
}

// The opening line of the text record after `records`.
std::string OpeningLine(HelpFileBuilder b) {
  b.Record(kText, Bytes());
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 0) << r.console;
  size_t end = r.source.size() - strlen(kClosing) - 2;
  size_t start = r.source.rfind("\r\n", end - 1) + 2;
  return r.source.substr(start, end - start);
}

TEST(ContextTest, ScreenNumbersComeFromTheTable) {
  // The text record follows a context record of n entries at 7 + 5 + 3n.
  auto at = [](size_t n) { return static_cast<uint32_t>(7 + 5 + 3 * n); };
  EXPECT_EQ(
      OpeningLine(Started().Record(kContexts, ContextBody({1, 2, at(3)}))),
      ";SCREEN 2");
  // Two entries of one offset: the lower index counts.
  EXPECT_EQ(OpeningLine(
                Started().Record(kContexts, ContextBody({5, at(4), 9, at(4)}))),
            ";SCREEN 1");
  EXPECT_EQ(OpeningLine(Started().Record(kContexts, ContextBody({}))),
            ";SCREEN noscreen12");
  EXPECT_EQ(OpeningLine(Started()), ";SCREEN noscreen7");
  // A second context record replaces the first.
  EXPECT_EQ(OpeningLine(Started()
                            .Record(kContexts, ContextBody({26}))
                            .Record(kContexts, ContextBody({0, 26}))),
            ";SCREEN 1");

  std::vector<uint32_t> full(16000, 0);
  full.back() = at(16000);
  EXPECT_EQ(OpeningLine(Started().Record(kContexts, ContextBody(full))),
            ";SCREEN 15999");
}

TEST(ContextTest, MoreThan16000EntriesAreRefusedBeforeAnyEntry) {
  HelpFileBuilder b = Started();
  b.Record(kContexts, Bytes().U16(16001));
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console,
            ConsoleStart() + "0000000Ch: too much context entries\r\n");
}

TEST(TextRecordTest, PagesAnnouncedByTheKeywordRecordBefore) {
  // Context: screen 0 at 12, its next page screen 1 after the first text
  // (3 bytes) and keyword record (9 bytes).
  HelpFileBuilder b = Started();
  b.Record(kContexts, ContextBody({7 + 11, 7 + 11 + 3 + 9}))
      .Record(kText, Bytes())
      .Record(kKeywords, KeywordBody(0, 1, {}))
      .Record(kText, Bytes())
      .Record(kKeywords, KeywordBody(0, 0, {}));
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(Body(r, PrologueLines52().size()),
            std::string("\r\n\r\n;SCREEN 0\r\n;MAININDEX\r\n"
                        "\r\n\r\n;PAGE 1\r\n;ENDSCREEN\r\n") +
                kClosing);
}

TEST(TextRecordTest, DownContextMustNameThisScreen) {
  // A DownContext of 5 before the text record of screen 6.
  std::vector<uint32_t> offsets(7, 0);
  offsets[6] = 7 + 5 + 21 + 9;
  HelpFileBuilder b = Started();
  b.Record(kContexts, ContextBody(offsets))
      .Record(kKeywords, KeywordBody(0, 5, {}));
  ASSERT_EQ(b.Size(), offsets[6]);
  b.Record(kText, Bytes().U8(0x11));
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console,
            ConsoleStart() +
                "\b\\\b|0000002Dh: bad page numbering (DownContext)\r\n");
  EXPECT_TRUE(r.source.ends_with("(TP70)\r\n\r\n\r\n")) << r.source;

  // 65535 names "no screen": a record the table does not hold passes.
  b = Started();
  b.Record(kKeywords, KeywordBody(0, 65535, {})).Record(kText, Bytes());
  r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.source.find("\r\n\r\n;PAGE 65535\r\n"), std::string::npos);
}

TEST(PositionTest, PastTwoGiBPositionsAreSigned32Bit) {
  // The help file's first byte stands at `offset`: the first record starts
  // at offset + 7.
  constexpr int64_t k2G = int64_t{1} << 31;
  constexpr int64_t k4G = int64_t{1} << 32;
  const Bytes tags = TagBody({{0xFFFF, "about"}});  // 9 bytes
  const std::string described = ";DESCRIPTION about\r\n";
  struct Case {
    const char* what;
    int64_t offset;
    HelpFileBuilder file;
    int status;
    std::string console;  // after ConsoleStart()
    std::string body;     // after the prologue lines
  };
  const Case cases[] = {
      // The body runs from 2^31 - 2 to 2^31 + 7: its end is negative, so
      // no tag is read and the framing check reports the record.
      {"a tag record across 2^31", k2G - 12, Started().Record(kTags, tags), 255,
       "2147483646 -2147483641 7FFFFFFEh: bad record\r\n", ""},
      {"a tag record past 2^31", k2G + 100, Started().Record(kTags, tags), 0,
       "\b\\\bdone\r\n", described + kClosing},
      {"a tag record across 2^32", k4G - 12, Started().Record(kTags, tags), 0,
       "\b\\\bdone\r\n", described + kClosing},
      {"a bad record past 2^31", k2G + 100, Started().Record(9, Bytes().U8(0)),
       255, "-2147483538 -2147483537 8000006Eh: bad record\r\n", ""},
      {"an unlisted text record past 2^31", k2G + 100,
       Started().Record(kText, Bytes()), 0, "\b\\\bdone\r\n",
       "\r\n\r\n;SCREEN noscreen-2147483541\r\n" + std::string(kClosing)},
      // The table's entry 2 holds the low 32 bits of the text's position.
      {"a text record past 2^32", k4G,
       Started()
           .Record(kContexts, ContextBody({0, 7, 7 + 5 + 9}))
           .Record(kText, Bytes()),
       0, "\b\\\b|\bdone\r\n", "\r\n\r\n;SCREEN 2\r\n" + std::string(kClosing)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = RunInMemory(c.file.Build(), c.offset);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.console, ConsoleStart() + c.console);
    EXPECT_EQ(Body(r, PrologueLines52().size()), c.body);
  }
}

}  // namespace
}  // namespace lorvane::testing
