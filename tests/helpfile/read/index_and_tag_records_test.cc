#include <gtest/gtest.h>

#include "help_file_builder.h"
#include "run_support.h"
#include "test_files.h"

namespace lorvane::testing {
namespace {

// The lines of a keyword record for the no-screen text record that follows
// `b`, i.e. the index names of screen 65535.
std::string IndexLines(HelpFileBuilder b, int status = 0) {
  b.Record(kText, Bytes()).Record(kKeywords, KeywordBody(0, 0, {}));
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, status) << r.console;
  size_t at = r.source.rfind(";SCREEN noscreen");
  at = r.source.find("\r\n", at) + 2;
  std::string lines = r.source.substr(at);
  if (lines.ends_with(std::string(";ENDSCREEN\r\n") + kClosing)) {
    lines.resize(lines.size() - strlen(kClosing) - 12);
  }
  return lines;
}

TEST(IndexRecordTest, FrontCodedNames) {
  // Lengths bytes 05, 44 and 22: 5 characters; 2 taken over and 4 more;
  // 1 taken over and 2 more.
  Bytes body;
  body.U16(3)
      .U8(0x05)
      .Str("alpha")
      .U16(65535)
      .U8(0x44)
      .Str("bcde")
      .U16(65535)
      .U8(0x22)
      .Str("xy")
      .U16(65535);
  EXPECT_EQ(IndexLines(Started().Record(kIndex, body)),
            ";INDEX alpha\r\n;INDEX albcde\r\n;INDEX axy\r\n");
}

TEST(IndexRecordTest, TakingOverAndCutting) {
  // The first entry takes over nothing whatever its bits say; taking over
  // more than the previous name holds takes all of it; names stop at 32
  // characters while the surplus is still consumed.
  const std::string long_name(31, 'L');
  EXPECT_EQ(
      IndexLines(Started().Record(kIndex, IndexBody({{7, "first", 65535},
                                                     {7, "", 65535},
                                                     {0, "", 65535},
                                                     {3, long_name, 65535},
                                                     {7, "zz", 65535}}))),
      ";INDEX first\r\n;INDEX first\r\n;INDEX \r\n;INDEX " + long_name +
          "\r\n;INDEX LLLLLLLzz\r\n");
  EXPECT_EQ(
      IndexLines(Started().Record(kIndex, IndexBody({{0, "abc", 65535},
                                                     {3, long_name, 65535},
                                                     {0, "next", 65535}}))),
      ";INDEX abc\r\n;INDEX abc" + long_name.substr(0, 29) +
          "\r\n;INDEX next\r\n");
}

TEST(IndexRecordTest, CountRules) {
  // 0 empties the list; above 32768 reads nothing (the body is the count).
  HelpFileBuilder b = Started();
  b.Record(kIndex, IndexBody({{0, "gone", 65535}}));
  EXPECT_EQ(IndexLines(HelpFileBuilder(b).Record(kIndex, IndexBody(0, {}))),
            "");
  EXPECT_EQ(IndexLines(HelpFileBuilder(b).Record(kIndex, IndexBody(32769, {}))),
            "");
  EXPECT_EQ(IndexLines(HelpFileBuilder(b).Record(kIndex, IndexBody(65535, {}))),
            "");

  // Exactly 32768 entries are read, past the longest possible body.
  std::vector<IndexItem> items(32768, IndexItem{0, "", 1});
  Bytes body = IndexBody(items);
  HelpFileBuilder big = Started();
  big.RecordWithLength(kIndex, 65535, body);
  RunResult r = RunInMemory(big.Build());
  EXPECT_EQ(r.console, ConsoleStart() + std::to_string(7 + 3 + body.size()) +
                           " 65545 " + "0001800Ch: bad record\r\n");
}

TEST(IndexRecordTest, ALaterRecordReplacesTheListAndRestartsNumbers) {
  // Tag 0 belongs to entry 0 of whichever index record is current.
  HelpFileBuilder b = Started();
  b.Record(kTags, TagBody({{0, "tag of entry 0"}}))
      .Record(kIndex, IndexBody({{0, "old", 65535}, {0, "old2", 65535}}))
      .Record(kIndex, IndexBody({{0, "new", 65535}}));
  EXPECT_EQ(IndexLines(b), ";SCREENTAG tag of entry 0\r\n;INDEX new\r\n");
}

TEST(TagRecordTest, DescriptionsAreWrittenAtOnceInFileOrder) {
  HelpFileBuilder b = Started();
  b.Record(kTags, TagBody({{0xFFFF, "one"}, {5, "tag"}, {0xFFFF, ""}}));
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(Body(r, PrologueLines52().size()),
            std::string(";DESCRIPTION one\r\n;DESCRIPTION \r\n") + kClosing);
}

TEST(TagRecordTest, ALaterRecordReplacesTheList) {
  HelpFileBuilder b = Started();
  b.Record(kIndex, IndexBody({{0, "a", 65535}, {0, "b", 65535}}))
      .Record(kTags, TagBody({{0, "first list"}}))
      .Record(kTags, TagBody({{1, "second list"}}));
  EXPECT_EQ(IndexLines(b),
            ";INDEX a\r\n;SCREENTAG second list\r\n;INDEX b\r\n");
  // An empty tag record empties the list.
  b.Record(kTags, Bytes());
  EXPECT_EQ(IndexLines(b), ";INDEX a\r\n;INDEX b\r\n");
}

TEST(TagRecordTest, ATagStartedBeforeTheEndIsReadWhole) {
  // The record announces 3 bytes; its one tag runs on to its zero byte.
  HelpFileBuilder b = Started();
  b.RecordWithLength(kTags, 3, TagBody({{0xFFFF, "runs past"}}));
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console, ConsoleStart() + "23 13 00000017h: bad record\r\n");
  EXPECT_TRUE(r.source.ends_with(";DESCRIPTION runs past\r\n"));
}

TEST(TagRecordTest, LongTextsKeep255Characters) {
  HelpFileBuilder b = Started();
  b.Record(kTags, TagBody({{0xFFFF, std::string(300, 'd')}}));
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.source.find(";DESCRIPTION " + std::string(255, 'd') + "\r\n\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace lorvane::testing
