#include "lorvane/run.h"

#include <gtest/gtest.h>

#include "help_file_builder.h"
#include "io/hex.h"
#include "lorvane/console.h"
#include "memory_platform.h"
#include "run_support.h"
#include "test_files.h"

namespace lorvane::testing {
namespace {

const char kUsageHead[] =
    "\r\nLorvane                        Version 1.02 kq271108\r\n";

TEST(DriverTest, UsageOnAnyArgumentCountButOne) {
  const std::vector<std::vector<std::string>> calls = {
      {"lorvane"},
      {"/usr/local/bin/lorvane", "A.HLP", "B.HLP"},
      {"C:\\BIN\\TOOL.EXE", "x", "y", "z"},
  };
  const std::string names[] = {"lorvane", "lorvane", "tool"};
  for (size_t i = 0; i < calls.size(); ++i) {
    MemoryPlatform platform;
    platform.files["A.HLP"] = "whatever";
    EXPECT_EQ(lorvane::Run(calls[i], platform), 0);
    EXPECT_EQ(platform.console,
              std::string(kUsageHead) +
                  "decompiles Borland helpfiles into textfiles (*.hlx)\r\n"
                  "usage: " +
                  names[i] + " [ helpfile ]\r\n");
    EXPECT_EQ(platform.files.size(), 1u);
  }
}

TEST(DriverTest, EmptyProgramPath) {
  MemoryPlatform platform;
  EXPECT_EQ(lorvane::Run({}, platform), 0);
  EXPECT_NE(platform.console.find("usage:  [ helpfile ]\r\n"),
            std::string::npos);

  platform.files["HELP"] = Started().Record(9, Bytes()).Build();
  EXPECT_EQ(lorvane::Run({"", "HELP"}, platform), 0);
  EXPECT_TRUE(
      platform.files["help.hlx"].starts_with(HeaderBlock("help.", ".")));
}

TEST(DriverTest, HeaderBlockAndNamesFromDosPaths) {
  MemoryPlatform platform;
  platform.files["C:\\DOCS\\MANUAL.HLP"] = Started().Record(9, Bytes()).Build();
  EXPECT_EQ(
      lorvane::Run({"C:\\BIN\\TOOL.EXE", "C:\\DOCS\\MANUAL.HLP"}, platform), 0);
  const std::string stars(75, '*');
  EXPECT_TRUE(platform.files["manual.hlx"].starts_with(
      ";CBEGIN\r\n" + stars +
      "\r\n"
      "          Borland helpfile manual.hlp\r\n"
      "          decompiled with tool.exe Version 1.02 kq271108\r\n"
      "          rebuild: HL.EXE -e100 -p -i -omanual.hlp manual.hlx\r\n" +
      stars + "\r\n;CEND\r\n\r\n;STAMP S\r\n"));
}

TEST(DriverTest, SpinnerTurnsOncePerRecordAndDoneEndsTheLine) {
  HelpFileBuilder b = Started();
  for (int i = 0; i < 6; ++i) b.Record(200, Bytes());
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, ConsoleStart() + "\b\\\b|\b/\b-\b\\\b|\bdone\r\n");
  EXPECT_EQ(r.source, HeaderBlock("help.hlp") + PrologueLines52() + kClosing);
}

// A platform that keeps each console write of its own.
class RecordingPlatform : public MemoryPlatform {
 public:
  void WriteConsole(const char* data, size_t size) override {
    writes.emplace_back(data, size);
    MemoryPlatform::WriteConsole(data, size);
  }
  std::vector<std::string> writes;
};

TEST(DriverTest, ConsoleBytesAreTheSameOnATerminal) {
  const std::string file =
      Started().Record(9, Bytes()).Record(9, Bytes()).Build();
  RecordingPlatform gathered, terminal;
  terminal.terminal = true;
  gathered.files["H"] = terminal.files["H"] = file;
  // Reads of a few bytes: the run reads many times between its writes.
  gathered.read_chunk = terminal.read_chunk = 3;
  lorvane::Run({"lorvane", "H"}, gathered);
  lorvane::Run({"lorvane", "H"}, terminal);
  EXPECT_EQ(gathered.console, terminal.console);
  // A terminal shows each write at once.
  EXPECT_EQ(
      terminal.writes,
      (std::vector<std::string>{"\r\n", std::string(kBanner) + "\r\n",
                                "i'm working  ", "\b\\", "\b|", "\bdone\r\n"}));
  // Before every read, which may wait (a pipe), the gathered console has
  // shown all that the terminal shows.
  ASSERT_GT(terminal.console_at_reads.size(), 4u);
  EXPECT_EQ(gathered.console_at_reads, terminal.console_at_reads);
}

TEST(DriverTest, InterruptBetweenReadsStopsAfterTheRecord) {
  // The whole file comes in one read; Ctrl-C is pressed as the indicator
  // turns for the first or second record.
  const std::string file = Started()
                               .Record(kHeader, HeaderBody9(0, 0, 25, 80, 0))
                               .Record(kHeader, HeaderBody9(0, 0, 30, 90, 0))
                               .Record(kHeader, HeaderBody9(0, 0, 35, 99, 0))
                               .Build();
  const std::string lines[] = {";HEIGHT 25\r\n;WIDTH 80\r\n;LMARGIN 0\r\n",
                               ";HEIGHT 30\r\n;WIDTH 90\r\n;LMARGIN 0\r\n"};
  for (size_t records : {1u, 2u}) {
    SCOPED_TRACE(records);
    MemoryPlatform platform;
    platform.terminal = true;
    platform.files["H"] = file;
    // "\r\n", the banner line and "i'm working  " come first.
    platform.interrupt_at_console_write = 3 + records;
    EXPECT_EQ(lorvane::Run({"lorvane", "H"}, platform), 255);
    EXPECT_EQ(platform.console,
              ConsoleStart() + std::string("\b\\\b|", 2 * records));
    std::string source = HeaderBlock("h.") + PrologueLines52();
    for (size_t i = 0; i < records; ++i) source += lines[i];
    EXPECT_EQ(platform.files["h.hlx"], source);
  }
}

// A console that is not a terminal, with a clock the test moves.
class ClockedPlatform : public MemoryPlatform {
 public:
  int64_t MonotonicMillis() override { return now; }
  int64_t now = 0;
};

TEST(ConsoleTest, GatheredWritesWaitAtMost100Milliseconds) {
  ClockedPlatform platform;
  std::string written;
  std::vector<std::pair<int64_t, size_t>>
      times;  // (time, bytes written so far)
  {
    Console console(platform);
    // Fast writes, then slow ones, then a long pause; last, a write 100 ms
    // after the one before, which is then due.
    const int64_t steps[] = {0,  0,  0, 1,   1, 5, 30, 30,
                             30, 99, 0, 250, 1, 0, 100};
    for (int64_t step : steps) {
      platform.now += step;
      std::string text = "w";
      text += std::to_string(platform.now);
      text += ';';
      console.Write(text);
      written += text;
      times.emplace_back(platform.now, written.size());
      // Every byte written 100 ms ago or earlier has been handed on.
      for (const auto& [t, size] : times) {
        if (t <= platform.now - Console::kMaxDelayMillis) {
          EXPECT_GE(platform.console.size(), size) << "at " << platform.now;
        }
      }
      EXPECT_TRUE(written.starts_with(platform.console));
    }
  }
  EXPECT_EQ(platform.console, written);
}

TEST(HexTest, EightUpperCaseDigits) {
  EXPECT_EQ(HexLong(0), "00000000");
  EXPECT_EQ(HexLong(255), "000000FF");
  EXPECT_EQ(HexLong(1234), "000004D2");
  EXPECT_EQ(HexLong(0xDEADBEEF), "DEADBEEF");
}

TEST(RecordLoopTest, FileEndingAfterThePrologue) {
  RunResult r = RunInMemory(Started().Build());
  EXPECT_EQ(r.status, 100);
  EXPECT_TRUE(r.console.starts_with(ConsoleStart() + "Runtime error 100 at "))
      << r.console;
  EXPECT_TRUE(r.console.ends_with(".\r\n"));
  // What was written before the stop is kept.
  EXPECT_EQ(r.source, HeaderBlock("help.hlp") + PrologueLines52());
}

TEST(RecordLoopTest, OneOrTwoBytesAfterTheLastRecord) {
  for (int extra : {1, 2}) {
    HelpFileBuilder b = Started();
    b.Record(9, Bytes()).Raw(Bytes().Str(std::string(extra, '\0')));
    RunResult r = RunInMemory(b.Build());
    EXPECT_EQ(r.status, 100) << extra;
    EXPECT_TRUE(
        r.console.starts_with(ConsoleStart() + "\b\\Runtime error 100"));
  }
}

TEST(RecordLoopTest, FramingFailuresReportBothPositions) {
  // A compression record at position 100 that announces 20 bytes: its
  // handler reads 15 and stops at 118, where 123 was expected.
  HelpFileBuilder short_read;
  short_read.Prologue(std::string(50, 's'), std::string(45, 'g'), 52, 2);
  ASSERT_EQ(short_read.Size(), 100u);
  short_read.RecordWithLength(kCompression, 20,
                              CompressionBody("abcdefghijklm").Str("12345"));
  RunResult r = RunInMemory(short_read.Build());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console, ConsoleStart() + "118 123 00000076h: bad record\r\n");

  // Type 9 with length 4 at position 200: nothing of the body is read.
  HelpFileBuilder unknown;
  unknown.Prologue(std::string(50, 's'), std::string(45, 'g'), 52, 2)
      .Record(kText, Bytes().Str(std::string(97, '\x11')));
  ASSERT_EQ(unknown.Size(), 200u);
  unknown.RecordWithLength(9, 4, Bytes().U16(0).U16(0));
  r = RunInMemory(unknown.Build());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console,
            ConsoleStart() + "\b\\" + "203 207 000000CBh: bad record\r\n");
  // The lines of the records before the stop are kept.
  EXPECT_TRUE(r.source.ends_with("\r\n\r\n;SCREEN noscreen100\r\n" +
                                 std::string(194, '\0')));
}

TEST(RecordLoopTest, UnknownTypesOfLengthZeroPassBetweenOthers) {
  HelpFileBuilder b = Started();
  b.Record(kCompression, CompressionBody("abcdefghijklm"))
      .Record(7, Bytes())
      .Record(255, Bytes())
      .Record(kText, Nibbles({1, 2}));
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Body(r, PrologueLines52().size()),
            "\r\n\r\n;SCREEN noscreen" + std::to_string(7 + 18 + 3 + 3) +
                "\r\nab" + kClosing);
}

TEST(RecordLoopTest, MaximumLengthDoesNotWrapAt16Bits) {
  HelpFileBuilder b = Started();
  b.RecordWithLength(9, 65535, Bytes());
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.console, ConsoleStart() + "10 65545 0000000Ah: bad record\r\n");
}

}  // namespace
}  // namespace lorvane::testing
