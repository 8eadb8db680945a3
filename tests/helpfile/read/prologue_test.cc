/*
 * Builds small help files in memory, runs the program on them and compares the exit status, the
 * console output and the written source with expected texts. The cases fix how the prologue's two
 * strings and two version bytes become comment lines, and how those two bytes together choose the
 * record layouts read later. The builder adds bytes in call order, so a position in an expected
 * message follows from the lengths of what was put in before it.
 */
#include <gtest/gtest.h>

#include "help_file_builder.h"
#include "run_support.h"
#include "test_files.h"

namespace lorvane::testing {
namespace {

TEST(PrologueTest, WritesStampSignatureVersionAndComment) {
  // ABC, 26, XYZ, FormatVersion 51, version byte 16; a record of an
  // unknown type and length 0 follows at position 11.
  Bytes prologue;
  prologue.Str("ABC").U8(0).U8(0x1A).Str("XYZ").U8(0).U8(0x33).U8(0x10);
  HelpFileBuilder b;
  b.Raw(prologue);
  // 3+1+1+3+1+1+1 = 11 bytes, which puts the FormatVersion byte at 9, the position the patch
  // comment must show.
  ASSERT_EQ(b.Size(), 11u);
  b.Record(7, Bytes());
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, DoneConsole(1));
  EXPECT_EQ(r.source, HeaderBlock("help.hlp") +
                          ";STAMP ABC\r\n;SIGNATURE XYZ\r\n;VERSION 16\r\n"
                          ";COMMENT FormatVersion 51 (TP60)\r\n"
                          ";COMMENT patch 34h into 33h on fileposition "
                          "00000009h\r\n" +
                          kClosing);
}

TEST(PrologueTest, CommentLinesByFormatVersion) {
  struct Case {
    uint8_t format_version, version_byte;
    std::string comments;
  };
  const std::string general = ", can't rebuild with HL.EXE V6.10 !!\r\n";
  // With both strings empty the prologue starts 0, 26, 0, so the patch line of format 5 names
  // position 3. Format 52 gets no patch line: its byte is 34h already.
  const Case cases[] = {
      {52, 2, ";COMMENT FormatVersion 52 (TP70)\r\n"},
      {5, 1,
       ";COMMENT FormatVersion 5 (TASM 2)\r\n"
       ";COMMENT patch 34h into 5h on fileposition 00000003h\r\n"},
      // Format 4 with version byte 2 is held as 41 but shown as 4.
      {4, 2, ";COMMENT FormatVersion 4" + general},
      {41, 0, ";COMMENT FormatVersion 41" + general},
      {0, 2, ";COMMENT FormatVersion 0" + general},
      {255, 255, ";COMMENT FormatVersion 255" + general},
  };
  for (const Case& c : cases) {
    HelpFileBuilder b;
    b.Prologue("", "", c.format_version, c.version_byte).Record(9, Bytes());
    RunResult r = RunInMemory(b.Build());
    EXPECT_EQ(r.source, HeaderBlock("help.hlp") + ";STAMP \r\n;SIGNATURE \r\n" +
                            ";VERSION " + std::to_string(c.version_byte) +
                            "\r\n" + c.comments + kClosing)
        << int{c.format_version};
  }
}

TEST(PrologueTest, PatchPositionIsThatOfTheFormatVersionByte) {
  // 20 + 1 + 1 for the stamp and byte 26, then 12 + 1 for the signature: the byte stands at 35,
  // which is 23h.
  HelpFileBuilder b;
  b.Prologue(std::string(20, 's'), std::string(12, 'g'), 51, 0)
      .Record(9, Bytes());
  RunResult r = RunInMemory(b.Build());
  EXPECT_NE(r.source.find("on fileposition 00000023h\r\n"), std::string::npos);
}

TEST(PrologueTest, HeldFormatVersionChoosesTheKeywordLayout) {
  // 4 with version byte 2 is held as 41: the old keyword layout, as for 4
  // with another version byte, but the 9-byte header record of the newer
  // formats, where plain 4 reads a 5-byte one. Two empty records follow,
  // so that a header read as 9 bytes does not run out of file.
  struct Case {
    uint8_t version_byte;
    uint8_t type;
    Bytes body;
    int status;
    std::string console;  // after ConsoleStart()
  };
  // The first record starts at 7 and its body at 10. A 5-byte body ends at 15, but the 9-byte
  // layout reads on to 19 (13h), hence "19 15" in the last case.
  const Case cases[] = {
      {1, 3, OldKeywordBody(0, {}), 0, "\b\\\b|\b/\bdone\r\n"},
      {2, 3, OldKeywordBody(0, {}), 0, "\b\\\b|\b/\bdone\r\n"},
      {1, 0, HeaderBody5(0, 25, 80, 0), 0, "\b\\\b|\b/\bdone\r\n"},
      {2, 0, HeaderBody5(0, 25, 80, 0), 255, "19 15 00000013h: bad record\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "version byte " << int{c.version_byte}
                                      << ", record type " << int{c.type});
    HelpFileBuilder b = Started(4, c.version_byte);
    b.Record(c.type, c.body).Record(9, Bytes()).Record(9, Bytes());
    RunResult r = RunInMemory(b.Build());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.console, ConsoleStart() + c.console);
    if (c.type == 3) {
      EXPECT_NE(r.source.find("\r\n\r\n;ENDSCREEN\r\n"), std::string::npos);
    }
  }
}

TEST(PrologueTest, MissingByte26AfterStamp) {
  Bytes bad;
  // Byte 27 stands at position 6; the message gives 7, the position after reading it.
  bad.Z("STAMP").U8(27).Z("G").U8(52).U8(2);
  RunResult r = RunInMemory(bad.str());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console,
            ConsoleStart() + "00000007h: $1a after stamp expected\r\n");
  EXPECT_EQ(r.source, HeaderBlock("help.hlp") + ";STAMP STAMP\r\n");
}

TEST(PrologueTest, LongStringsKeep255CharactersAndConsumeAll) {
  HelpFileBuilder b;
  // The signature can come out right only if the 45 characters cut from the stamp were read past
  // as well.
  b.Prologue(std::string(300, 'a'), std::string(255, 'b'), 52, 2)
      .Record(9, Bytes());
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.source.find(";STAMP " + std::string(255, 'a') + "\r\n"),
            std::string::npos);
  EXPECT_NE(r.source.find(";SIGNATURE " + std::string(255, 'b') + "\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace lorvane::testing
