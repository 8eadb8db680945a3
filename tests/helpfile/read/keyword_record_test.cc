#include <gtest/gtest.h>

#include <random>

#include "help_file_builder.h"
#include "run_support.h"
#include "test_files.h"

namespace lorvane::testing {
namespace {

// What the records after the prologue wrote, closing lines excluded.
std::string Written(HelpFileBuilder& b, int expect_status = 0) {
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, expect_status) << r.console;
  return WithoutClosing(AfterPrologue(r));
}

TEST(OldKeywordTest, ColumnsLessTheLeftMargin) {
  HelpFileBuilder b = Started(4, 1);
  b.Record(kHeader, HeaderBody5(0, 25, 80, 2))
      .Record(kKeywords, OldKeywordBody(0, {{3, 10, 17, 45}, {3, 1, 0, 45}}));
  EXPECT_EQ(Written(b),
            ";HEIGHT 25\r\n;WIDTH 80\r\n;LMARGIN 2\r\n"
            "\r\n;KEYWORD4 45 AT (3,8-15)\r\n;KEYWORD4 45 AT (3,-1--2)\r\n"
            "\r\n;ENDSCREEN\r\n");
}

TEST(OldKeywordTest, ScreenEndWordAndEmptyRecords) {
  struct Case {
    unsigned screen_end;
    std::vector<OldKeyword> keys;
    std::string lines;
  };
  const Case cases[] = {
      {0, {}, "\r\n;ENDSCREEN\r\n"},
      {1, {}, ""},
      {0xFFFF, {{0, 0, 255, 65535}}, "\r\n;KEYWORD4 65535 AT (0,0-255)\r\n"},
  };
  for (const Case& c : cases) {
    HelpFileBuilder b = Started(3, 0);
    b.Record(kKeywords, OldKeywordBody(c.screen_end, c.keys));
    EXPECT_EQ(Written(b), c.lines) << c.screen_end;
  }
  // Format 4 with version byte 2 has the new header but the old keywords.
  HelpFileBuilder b = Started(4, 2);
  b.Record(kKeywords, OldKeywordBody(0, {{1, 2, 3, 4}}));
  EXPECT_EQ(Written(b), "\r\n;KEYWORD4 4 AT (1,2-3)\r\n\r\n;ENDSCREEN\r\n");
}

TEST(NewKeywordTest, KeywordsIndexLinesMainIndexAndEnd) {
  // Screen 0's text at 7 + 5 + 3 = 15; index entries of screens 0 and 1.
  HelpFileBuilder b = Started();
  b.Record(kContexts, ContextBody({15}))
      .Record(kText, Bytes())
      .Record(kIndex,
              IndexBody({{0, "alpha", 0}, {2, "other", 1}, {0, "beta", 0}}))
      .Record(kKeywords, KeywordBody(0, 0, {7, 65535}));
  EXPECT_EQ(Written(b),
            "\r\n\r\n;SCREEN 0\r\n;KEYWORD 7\r\n;KEYWORD 65535\r\n"
            ";INDEX alpha\r\n;INDEX beta\r\n;MAININDEX\r\n;ENDSCREEN\r\n");
}

TEST(NewKeywordTest, OnlyTheFirstTaggedEntryGetsItsTagBeforeItsIndexLine) {
  // Entries 0..3: 0 on screen 65535 untagged, 1 on another screen but
  // tagged, 2 and 3 tagged; tag 2 given twice, the later one wins.
  HelpFileBuilder b = Started();
  b.Record(kIndex, IndexBody({{0, "first", 65535},
                              {0, "elsewhere", 3},
                              {0, "second", 65535},
                              {0, "third", 65535}}))
      .Record(kTags, TagBody({{1, "not here"},
                              {2, "old tag"},
                              {3, "tag three"},
                              {2, "new tag"},
                              {0xFFFF, "the description"}}))
      .Record(kHeader, HeaderBody9(0, 65535, 25, 80, 0))
      .Record(kText, Bytes())
      .Record(kKeywords, KeywordBody(0, 0, {}));
  EXPECT_EQ(Written(b),
            ";DESCRIPTION the description\r\n"
            ";HEIGHT 25\r\n;WIDTH 80\r\n;LMARGIN 0\r\n"
            "\r\n\r\n;SCREEN noscreen" +
                std::to_string(130) +
                "\r\n;INDEX first\r\n;SCREENTAG new tag\r\n;INDEX second\r\n"
                ";INDEX third\r\n;MAININDEX\r\n;ENDSCREEN\r\n");
}

TEST(NewKeywordTest, PageChainsAndUpContext) {
  // Screen 0 is two pages (0 and 1), then screen 2.
  const uint32_t first = 7 + 5 + 9;
  HelpFileBuilder b = Started();
  b.Record(kContexts, ContextBody({first, first + 12, first + 24}))
      .Record(kText, Bytes())
      .Record(kKeywords, KeywordBody(0, 1, {}))
      .Record(kText, Bytes())
      .Record(kKeywords, KeywordBody(0, 0, {}))
      .Record(kText, Bytes())
      .Record(kKeywords, KeywordBody(0, 0, {}));
  EXPECT_EQ(Written(b),
            "\r\n\r\n;SCREEN 0\r\n;MAININDEX\r\n"
            "\r\n\r\n;PAGE 1\r\n;ENDSCREEN\r\n"
            "\r\n\r\n;SCREEN 2\r\n;ENDSCREEN\r\n");

  // An UpContext that is not the screen before stops the run after the
  // record's head; 1 is the previous screen only on the page after 1.
  HelpFileBuilder bad = Started();
  bad.Record(kContexts, ContextBody({first, first + 12, first + 24}))
      .Record(kText, Bytes())
      .Record(kKeywords, KeywordBody(0, 0, {}))
      .Record(kText, Bytes())
      .Record(kKeywords, KeywordBody(1, 0, {1, 2}));
  RunResult r = RunInMemory(bad.Build());
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(
      r.console.ends_with("0000002Dh: bad page numbering (UpContext)\r\n"))
      << r.console;
  EXPECT_TRUE(r.source.ends_with(";SCREEN 1\r\n"));

  // Before any text record the previous screen is 0.
  HelpFileBuilder early = Started();
  early.Record(kKeywords, KeywordBody(1, 0, {}));
  r = RunInMemory(early.Build());
  EXPECT_EQ(r.console,
            ConsoleStart() + "00000010h: bad page numbering (UpContext)\r\n");
}

TEST(NewKeywordTest, CountsFrom32768ReadNothing) {
  HelpFileBuilder b = Started();
  b.Record(kKeywords, Bytes().U16(0).U16(0).U16(32768));
  EXPECT_EQ(Written(b), ";ENDSCREEN\r\n");
  b = Started();
  b.Record(kKeywords, Bytes().U16(0).U16(0).U16(65535).U16(1));
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.console, ConsoleStart() + "16 18 00000010h: bad record\r\n");
}

// The index and tag lines of one screen as the lists say them when walked
// from head to end, for the comparison with the indexed lookup.
std::string LiteralWalk(const std::vector<IndexItem>& index,
                        const std::vector<Tag>& tags, unsigned screen) {
  std::string lines;
  bool mark = false;
  for (size_t i = 0; i < index.size(); ++i) {
    if (index[i].screen != screen) continue;
    // The tag list holds the record's tags newest first.
    for (auto t = tags.rbegin(); t != tags.rend(); ++t) {
      if (t->id == i && !mark) {
        lines += ";SCREENTAG " + t->text + "\r\n";
        mark = true;
      }
    }
    lines += ";INDEX " + index[i].following + "\r\n";
  }
  return lines;
}

TEST(NewKeywordTest, IndexedLookupWritesWhatTheLiteralWalkWrites) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 40; ++round) {
    const unsigned screens[] = {0, 1, 2, 65535};
    auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    std::vector<IndexItem> index;
    const unsigned entries = pick(60);
    for (unsigned i = 0; i < entries; ++i) {
      std::string name = "n";
      name += std::to_string(i);
      index.push_back({0, name, screens[pick(4)]});
    }
    std::vector<Tag> tags;
    const unsigned tag_count = pick(40);
    for (unsigned i = 0; i < tag_count; ++i) {
      // Duplicate ids, ids of no entry, and the description id.
      unsigned id = pick(10) == 0 ? 0xFFFF : pick(entries + 10);
      std::string text = "t";
      text += std::to_string(i);
      tags.push_back({id, text});
    }
    // Screen 1's text record; its keyword records are read with the
    // current screen 1, then 65535 (an unlisted text record).
    HelpFileBuilder b = Started();
    b.Record(kIndex, IndexBody(index)).Record(kTags, TagBody(tags));
    const uint32_t text_at = static_cast<uint32_t>(b.Size() + 5 + 6);
    b.Record(kContexts, ContextBody({0, text_at}))
        .Record(kText, Bytes())
        .Record(kKeywords, KeywordBody(0, 0, {}))
        .Record(kText, Bytes())
        .Record(kKeywords, KeywordBody(0, 0, {}));
    RunResult r = RunInMemory(b.Build());
    ASSERT_EQ(r.status, 0) << r.console;
    std::string expected = "\r\n\r\n;SCREEN 1\r\n" +
                           LiteralWalk(index, tags, 1) +
                           ";ENDSCREEN\r\n\r\n\r\n;SCREEN noscreen" +
                           std::to_string(text_at + 12) + "\r\n" +
                           LiteralWalk(index, tags, 65535) + ";ENDSCREEN\r\n";
    std::string descriptions;
    for (const Tag& t : tags) {
      if (t.id == 0xFFFF) descriptions += ";DESCRIPTION " + t.text + "\r\n";
    }
    EXPECT_EQ(Body(r, PrologueLines52().size()),
              descriptions + expected + kClosing)
        << "round " << round;
  }
}

}  // namespace
}  // namespace lorvane::testing
