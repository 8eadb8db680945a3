// The ways a run of the real binary ends early: each run-time error code,
// each fatal report and the keyboard interrupt. Every case checks the
// console to the byte (the location of a run-time error by its form), the
// exit status, that the help file is untouched and what the help source
// file holds: everything written before the stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "expect_stops.h"
#include "help_file_builder.h"
#include "layout_files.h"
#include "lorvane/run.h"
#include "run_support.h"
#include "test_files.h"

namespace lorvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kCodeChars[] = " etaonisrhldu";

TEST(RuntimeErrorTest, MissingHelpFileOrDirectory) {
  struct Case {
    std::string arg;
    int code;
  };
  for (const Case& c : {Case{"NOFILE.HLP", 2}, Case{"nodir/NOFILE.HLP", 3},
                        Case{"nodir/deeper/NOFILE.HLP", 3}}) {
    SCOPED_TRACE(c.arg);
    TempDir dir;
    RunResult r = RunBinary(dir.path(), {c.arg}, "nofile.hlx");
    ExpectRuntimeError(r, ConsoleBeforeWork(), c.code);
    EXPECT_FALSE(r.source_exists);
  }
}

TEST(RuntimeErrorTest, NoDescriptorLeftForTheHelpSourceFile) {
  // UBSan's vptr check opens a pipe to probe memory; without descriptors
  // it reports every object as broken.
  if (kSanitized)
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
  // One spare descriptor: the help file takes it, the help source file
  // finds none.
  const std::string help = NewLayoutFile().bytes;
  ChildLimits limits;
  limits.spare_descriptors = 1;
  RunResult r = RunOn(help, limits);
  ExpectRuntimeError(r, ConsoleBeforeWork(), 4);
  EXPECT_FALSE(r.source_exists);
}

TEST(RuntimeErrorTest, AccessRefused) {
  const std::string help = NewLayoutFile().bytes;
  constexpr fs::perms kReadOnlyDirectory =
      fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  constexpr fs::perms kOpenDirectory =
      kReadOnlyDirectory | fs::perms::owner_write;
  struct Case {
    const char* what;
    bool needs_permissions;  // run unprivileged: root passes permission bits
    // Prepares the directory; returns the help file argument.
    std::function<std::string(const fs::path&)> setup;
    std::string source_name;
    // What stands under the help source file's name afterwards.
    enum { kNothing, kEmptyDirectory, kTheHelpFile } source;
  };
  const std::vector<Case> cases = {
      {"a directory as help file", false,
       [](const fs::path& d) {
         fs::create_directory(d / "HELP.HLP");
         return std::string("HELP.HLP");
       },
       "help.hlx", Case::kNothing},
      {"a directory under the help source file's name", false,
       [&](const fs::path& d) {
         fs::create_directory(d / "help.hlx");
         std::ofstream(d / "HELP.HLP", std::ios::binary) << help;
         return std::string("HELP.HLP");
       },
       "help.hlx", Case::kEmptyDirectory},
      {"the help file is the help source file", false,
       [&](const fs::path& d) {
         std::ofstream(d / "x.hlx", std::ios::binary) << help;
         return std::string("x.hlx");
       },
       "x.hlx", Case::kTheHelpFile},
      {"the help source file's name links to the help file", false,
       [&](const fs::path& d) {
         std::ofstream(d / "HELP.HLP", std::ios::binary) << help;
         fs::create_symlink("HELP.HLP", d / "help.hlx");
         return std::string("HELP.HLP");
       },
       "help.hlx", Case::kTheHelpFile},
      {"the help file reached through another directory", false,
       [&](const fs::path& d) {
         fs::create_directory(d / "sub");
         std::ofstream(d / "x.hlx", std::ios::binary) << help;
         return std::string("sub/../x.hlx");
       },
       "x.hlx", Case::kTheHelpFile},
      // The directory is open to everyone, so that it is the file's or the
      // directory's own bits that refuse, whoever runs the child.
      {"an unreadable help file", true,
       [&](const fs::path& d) {
         std::ofstream(d / "HELP.HLP", std::ios::binary) << help;
         fs::permissions(d / "HELP.HLP", fs::perms::none);
         fs::permissions(d, kOpenDirectory);
         return std::string("HELP.HLP");
       },
       "help.hlx", Case::kNothing},
      {"an unwritable current directory", true,
       [&](const fs::path& d) {
         std::ofstream(d / "HELP.HLP", std::ios::binary) << help;
         fs::permissions(d / "HELP.HLP", fs::perms::owner_read |
                                             fs::perms::group_read |
                                             fs::perms::others_read);
         fs::permissions(d, kReadOnlyDirectory);
         return std::string("HELP.HLP");
       },
       "help.hlx", Case::kNothing},
  };
  const std::string unprivileged_unavailable = UnprivilegedUnavailable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_permissions && !unprivileged_unavailable.empty()) continue;
    TempDir dir;
    const std::string arg = c.setup(dir.path());
    ChildLimits surroundings;
    surroundings.unprivileged = c.needs_permissions;
    RunResult r =
        RunBinary(dir.path(), {arg}, c.source_name, "lorvane", surroundings);
    ExpectRuntimeError(r, ConsoleBeforeWork(), 5);
    fs::path help_path = dir.path() / arg;
    if (fs::is_regular_file(help_path)) {
      fs::permissions(help_path, fs::perms::owner_read, fs::perm_options::add);
      EXPECT_EQ(ReadFile(help_path), help) << "the help file was changed";
    }
    fs::path source = dir.path() / c.source_name;
    switch (c.source) {
      case Case::kNothing:
        EXPECT_FALSE(r.source_exists);
        break;
      case Case::kEmptyDirectory:
        EXPECT_TRUE(fs::is_directory(source));
        EXPECT_TRUE(fs::is_empty(source));
        break;
      case Case::kTheHelpFile:
        EXPECT_EQ(r.source, help);
        break;
    }
  }
  if (!unprivileged_unavailable.empty()) {
    GTEST_SKIP() << "the cases that need permission bits did not run: "
                 << unprivileged_unavailable;
  }
}

TEST(RuntimeErrorTest, HelpFileEndsTooEarly) {
  const Layout fresh = NewLayoutFile();
  const Layout old = OldLayoutFile();
  const std::string complete_fresh = RunOn(fresh.bytes).source;
  const std::string complete_old = RunOn(old.bytes).source;
  ASSERT_TRUE(complete_fresh.ends_with(";COMMENT thats all, folks\r\n"));
  ASSERT_TRUE(complete_old.ends_with(";COMMENT thats all, folks\r\n"));
  const size_t prologue_end = fresh.starts[0];

  struct Case {
    const char* where;
    const Layout* file;
    const std::string* complete;
    size_t records_done;  // records read whole before the cut
    size_t cut;           // bytes kept
  };
  auto in = [](const Layout& l, size_t record, size_t offset) {
    return l.starts[record] + offset;
  };
  const Case cases[] = {
      {"prologue, stamp", &fresh, &complete_fresh, 0, 3},
      {"prologue, byte after the stamp", &fresh, &complete_fresh, 0, 6},
      {"prologue, signature", &fresh, &complete_fresh, 0, 9},
      {"prologue, version bytes", &fresh, &complete_fresh, 0, prologue_end - 1},
      {"no record after the prologue", &fresh, &complete_fresh, 0,
       prologue_end},
      {"record header, 1 byte", &fresh, &complete_fresh, 1, in(fresh, 1, 1)},
      {"record header, 2 bytes", &fresh, &complete_fresh, 3, in(fresh, 3, 2)},
      {"header body, 9 bytes", &fresh, &complete_fresh, 0, in(fresh, 0, 3 + 8)},
      {"header body, 5 bytes", &old, &complete_old, 0, in(old, 0, 3 + 4)},
      {"compression body", &fresh, &complete_fresh, 1, in(fresh, 1, 3 + 7)},
      {"tag body, in the id", &fresh, &complete_fresh, 2, in(fresh, 2, 3 + 1)},
      {"tag body, in the text", &fresh, &complete_fresh, 2,
       in(fresh, 2, 3 + 3 + 2)},
      {"index body, in the count", &fresh, &complete_fresh, 3,
       in(fresh, 3, 3 + 1)},
      {"index body, in a name", &fresh, &complete_fresh, 3,
       in(fresh, 3, 3 + 2 + 3)},
      {"index body, in a screen number", &fresh, &complete_fresh, 3,
       in(fresh, 3, 3 + 2 + 7)},
      {"context body", &fresh, &complete_fresh, 4, in(fresh, 4, 3 + 3)},
      {"text body", &fresh, &complete_fresh, 5, in(fresh, 5, 3 + 4)},
      {"keyword body, new layout head", &fresh, &complete_fresh, 6,
       in(fresh, 6, 3 + 3)},
      {"keyword body, new layout value", &fresh, &complete_fresh, 6,
       in(fresh, 6, 3 + 6 + 3)},
      {"keyword body, old layout head", &old, &complete_old, 3,
       in(old, 3, 3 + 2)},
      {"keyword body, old layout entry", &old, &complete_old, 3,
       in(old, 3, 3 + 5 + 9 + 4)},
      {"last record, one byte short", &fresh, &complete_fresh, 6,
       fresh.bytes.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string cut = c.file->bytes.substr(0, c.cut);
    RunResult r = RunOn(cut);
    ExpectRuntimeError(r, ConsoleStart() + Spinner(c.records_done), 100);
    // The stop writes out the buffer: the source holds what the core wrote
    // before the failed read, and that is the start of the complete one.
    EXPECT_EQ(r.source, RunInMemory(cut).source);
    EXPECT_TRUE(c.complete->starts_with(r.source));
    EXPECT_LT(r.source.size(), c.complete->size());
  }
  // Cut before the byte after the stamp: the header block and ";STAMP".
  EXPECT_EQ(RunOn(fresh.bytes.substr(0, 6)).source,
            HeaderBlock("help.hlp") + ";STAMP STAMP\r\n");
}

TEST(RuntimeErrorTest, WriteToTheHelpSourceFileFails) {
  const std::string help = LargeHelpFile();
  const std::string complete = RunOn(help).source;
  ASSERT_GT(complete.size(), 700000u);

  {
    SCOPED_TRACE("the help source file's name links to /dev/full");
    TempDir dir;
    dir.Write("HELP.HLP", help);
    fs::create_symlink("/dev/full", dir.path() / "help.hlx");
    RunResult r = RunBinary(dir.path(), {"HELP.HLP"}, "help.hlx");
    ExpectRuntimeError(r, ConsoleBeforeWork(), 101);
    EXPECT_EQ(ReadFile(dir.path() / "HELP.HLP"), help);
    EXPECT_EQ(fs::read_symlink(dir.path() / "help.hlx"), "/dev/full");
  }

  // A file size limit: the writes stop there, and the source holds exactly
  // what fitted.
  // Where in the run the failure shows depends on the buffer's size: among
  // the records, or at the closing after "done".
  const std::regex working("i'm working  (\b[\\\\|/-])*(\bdone\r\n)?");
  for (uint64_t limit : {uint64_t{200}, uint64_t{complete.size() / 2}}) {
    SCOPED_TRACE(limit);
    ChildLimits limits;
    limits.file_size = limit;
    RunResult r = RunOn(help, limits);
    EXPECT_EQ(r.source, complete.substr(0, limit));
    if (limit < HeaderBlock("help.hlp").size()) {
      ExpectRuntimeError(r, ConsoleBeforeWork(), 101);
    } else {
      const std::string start = ConsoleBeforeWork();
      size_t at = r.console.find("Runtime error");
      ASSERT_NE(at, std::string::npos) << r.console;
      ASSERT_TRUE(r.console.starts_with(start));
      EXPECT_TRUE(std::regex_match(
          r.console.substr(start.size(), at - start.size()), working))
          << r.console;
      RunResult rest = r;
      rest.console = r.console.substr(at);
      ExpectRuntimeError(rest, "", 101);
    }
  }
}

TEST(RuntimeErrorTest, MemoryExhausted) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve the address space";
  // Large tables, so that memory runs out at different places of the run.
  HelpFileBuilder b;
  b.Prologue("S", "G", 52, 0);
  std::vector<uint32_t> offsets(16000, 1);
  b.Record(kContexts, ContextBody(offsets));
  std::vector<IndexItem> items;
  for (unsigned i = 0; i < 1900; ++i) {
    items.push_back({0, std::string(31, static_cast<char>('a' + i % 26)), i});
  }
  b.Record(kIndex, IndexBody(items));
  std::vector<Tag> tags;
  for (unsigned i = 0; i < 250; ++i) tags.push_back({i, std::string(250, 't')});
  b.Record(kTags, TagBody(tags));
  b.Record(kText, EncodeText(kCodeChars, "a screen\n"));
  b.Record(kKeywords, KeywordBody(0, 0, {1}));
  const std::string help = b.Build();
  const RunResult complete = RunOn(help);
  ASSERT_EQ(complete.status, 0);

  // From a limit under which the binary cannot even start, up in steps
  // until the run is complete. Every run that got to its banner must end
  // with the run-time error 203 or be complete.
  const std::regex console(
      std::string("\r\n") + kBanner +
      "\r\n(i'm working  (\b[\\\\|/-])*)?"
      "Runtime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  int exhausted = 0;
  bool completed = false;
  for (uint64_t limit = 1 << 20; limit <= 256u << 20 && !completed;
       limit += 64 << 10) {
    ChildLimits limits;
    limits.address_space = limit;
    RunResult r = RunOn(help, limits);
    if (r.console.empty()) continue;  // not started
    SCOPED_TRACE(limit);
    if (r.status == 0) {
      EXPECT_EQ(r.console, complete.console);
      EXPECT_EQ(r.source, complete.source);
      completed = true;
      continue;
    }
    EXPECT_EQ(r.status, 203);
    EXPECT_TRUE(std::regex_match(r.console, console)) << r.console;
    EXPECT_TRUE(complete.source.starts_with(r.source));
    ++exhausted;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(exhausted, 0);
}

TEST(FatalErrorTest, EveryReportWithItsPosition) {
  const std::string header_block = HeaderBlock("help.hlp");
  auto prologue = [](uint8_t fv) {
    HelpFileBuilder b;
    b.Prologue("S", "G", fv, 0);
    return b;
  };
  const std::string lines52 =
      ";STAMP S\r\n;SIGNATURE G\r\n;VERSION 0\r\n"
      ";COMMENT FormatVersion 52 (TP70)\r\n";
  struct Case {
    std::string help;
    std::string console;  // after ConsoleStart()
    std::string source;   // after the header block
  };
  const Case cases[] = {
      {Bytes().Z("S").U8(27).Z("G").U8(52).U8(0).str(),
       "00000003h: $1a after stamp expected\r\n", ";STAMP S\r\n"},
      // A header body one byte longer than its layout: the lines are
      // written, then the framing check fails.
      {prologue(52)
           .RecordWithLength(kHeader, 10, HeaderBody9(0, 0, 25, 80, 0).U8(0))
           .Build(),
       "19 20 00000013h: bad record\r\n",
       lines52 + ";HEIGHT 25\r\n;WIDTH 80\r\n;LMARGIN 0\r\n"},
      {prologue(1).Record(kHeader, HeaderBody5(0, 25, 80, 0)).Build(),
       "0000000Ah: can't handle this old format!\r\n",
       ";STAMP S\r\n;SIGNATURE G\r\n;VERSION 0\r\n"
       ";COMMENT FormatVersion 1, can't rebuild with HL.EXE V6.10 !!\r\n"},
      {prologue(52)
           .Record(kCompression, CompressionBody(kCodeChars, 3))
           .Build(),
       "00000019h: comptype ct_nibble expected\r\n", lines52},
      {prologue(52).Record(kContexts, Bytes().U16(16001)).Build(),
       "0000000Ch: too much context entries\r\n", lines52},
      {prologue(52)
           .Record(kKeywords, KeywordBody(0, 5, {}))
           .Record(kText, Bytes())
           .Build(),
       Spinner(1) + "00000013h: bad page numbering (DownContext)\r\n",
       lines52 + "\r\n\r\n"},
      {prologue(52).Record(kKeywords, KeywordBody(3, 0, {})).Build(),
       "00000010h: bad page numbering (UpContext)\r\n", lines52},
      // A literal "A", then a repeat whose code is a repeat again.
      {prologue(52).Record(kText, Nibbles({15, 1, 4, 14, 0, 14})).Build(),
       "0000000Dh: NC_RepChar nested\r\n",
       lines52 + "\r\n\r\n;SCREEN noscreen7\r\nA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    RunResult r = RunOn(c.help);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.console, ConsoleStart() + c.console);
    EXPECT_EQ(r.source, header_block + c.source);
  }
}

TEST(InterruptTest, SigintWhileWaitingForInputEndsSilently) {
  TempDir dir;
  const fs::path fifo = dir.path() / "HELP.HLP";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string head = InterruptedHead();

  RunningBinary child(dir.path(), {"HELP.HLP"});
  // Kept open, so that the child waits in its read for more.
  int writer = OpenFifoWriter(fifo);
  ASSERT_GE(writer, 0) << "the child did not open the help file";
  ASSERT_EQ(write(writer, head.data(), head.size()),
            static_cast<ssize_t>(head.size()));
  ASSERT_TRUE(WaitsForInput(child.pid(), writer))
      << "the child did not wait for more input";
  // What the console held back is shown before the read that waits.
  EXPECT_EQ(child.Console(), ConsoleStart() + Spinner(2));

  ASSERT_EQ(kill(child.pid(), SIGINT), 0);
  RunResult r = child.Wait("help.hlx", 5000);
  close(writer);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console, ConsoleStart() + Spinner(2));
  EXPECT_EQ(r.source, HeaderBlock("help.hlp") +
                          ";STAMP S\r\n;SIGNATURE G\r\n;VERSION 0\r\n"
                          ";COMMENT FormatVersion 52 (TP70)\r\n"
                          ";HEIGHT 25\r\n;WIDTH 80\r\n;LMARGIN 0\r\n");
}

TEST(InterruptTest, AnInterruptIgnoredOnEntryStaysIgnored) {
  TempDir dir;
  const fs::path fifo = dir.path() / "HELP.HLP";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string head = InterruptedHead();
  const std::string tail =
      Bytes()
          .U8(kText)
          .U16(static_cast<unsigned>(EncodeText(kCodeChars, "a\n").size()))
          .Append(EncodeText(kCodeChars, "a\n"))
          .str();
  const RunResult complete = RunOn(head + tail);
  ASSERT_EQ(complete.status, 0);

  ChildLimits surroundings;
  surroundings.interrupt_ignored = true;
  RunningBinary child(dir.path(), {"HELP.HLP"}, "lorvane", surroundings);
  int writer = OpenFifoWriter(fifo);
  ASSERT_GE(writer, 0) << "the child did not open the help file";
  ASSERT_EQ(write(writer, head.data(), head.size()),
            static_cast<ssize_t>(head.size()));
  ASSERT_TRUE(WaitsForInput(child.pid(), writer))
      << "the child did not wait for more input";
  ASSERT_EQ(kill(child.pid(), SIGINT), 0);
  ASSERT_EQ(write(writer, tail.data(), tail.size()),
            static_cast<ssize_t>(tail.size()));
  close(writer);
  RunResult r = child.Wait("help.hlx", 5000);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, complete.console);
  EXPECT_EQ(r.source, complete.source);
}

// The places a process may be started in: the run there gives the same
// help source file and status as a plain run, and never loses a console
// byte.
TEST(SurroundingsTest, ClosedStandardStreams) {
  const std::string complete = NewLayoutFile().bytes;
  const std::string cut = complete.substr(0, complete.size() - 1);
  const std::string bad = Bytes().Z("S").U8(27).Z("G").U8(52).U8(0).str();
  for (const std::string* help : {&complete, &cut, &bad}) {
    const RunResult plain = RunOn(*help);
    for (const std::vector<int>& closed :
         {std::vector<int>{0, 1}, std::vector<int>{1},
          std::vector<int>{0, 1, 2}}) {
      SCOPED_TRACE(::testing::Message() << "closed " << closed.size()
                                        << ", help file of " << help->size());
      ChildLimits surroundings;
      surroundings.closed_streams = closed;
      RunResult r = RunOn(*help, surroundings);
      EXPECT_EQ(r.status, plain.status);
      EXPECT_EQ(r.source, plain.source);
      EXPECT_EQ(r.console, "");
    }
  }
  // The companions there: the same status and the same files made (a help
  // file, a site), with no message of theirs inside.
  auto files = [](const fs::path& dir) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file()) {
        tree[fs::relative(e.path(), dir).string()] = ReadFile(e.path());
      }
    }
    return tree;
  };
  const std::string source = RunInMemory(complete).source;
  struct Companion {
    std::string program, input_name, input;
    std::vector<std::string> args;
  };
  const Companion companions[] = {
      {LORVANE_BUILD_BINARY, "in.hlx", source, {"-o", "out.hlp", "in.hlx"}},
      {LORVANE_BUILD_BINARY,
       "in.hlx",
       source.substr(0, source.size() / 2),
       {"-o", "out.hlp", "in.hlx"}},
      {LORVANE_HTML_BINARY,
       "in.hlp",
       complete,
       {"-v", "--encoding", "auto", "in.hlp", "-o", "site"}},
      {LORVANE_HTML_BINARY, "in.hlp", cut, {"in.hlp", "-o", "site"}},
      {LORVANE_HTML_BINARY, "in.hlp", bad, {"in.hlp", "-o", "site"}},
  };
  // Each companion plainly and with stderr or all three closed (the files
  // it opens then take 0, 1 and 2), all the runs at once.
  const std::vector<int> closings[] = {{}, {2}, {0, 1, 2}};
  struct Run {
    Run(const Companion* c, const std::vector<int>* cl)
        : companion(c), closed(cl) {}
    const Companion* companion;
    const std::vector<int>* closed;
    TempDir dir;
    std::unique_ptr<RunningBinary> child;
  };
  std::list<Run> runs;
  for (const Companion& c : companions) {
    for (const std::vector<int>& closed : closings) {
      Run& run = runs.emplace_back(&c, &closed);
      run.dir.Write(c.input_name, c.input);
      ChildLimits surroundings;
      surroundings.binary = c.program;
      surroundings.closed_streams = closed;
      run.child = std::make_unique<RunningBinary>(run.dir.path(), c.args,
                                                  c.program, surroundings);
    }
  }
  const Run* plain = nullptr;
  RunResult plain_result;
  for (Run& run : runs) {
    const RunResult r = run.child->Wait("");
    if (run.closed->empty()) {
      plain = &run;
      plain_result = r;
      continue;
    }
    SCOPED_TRACE(::testing::Message() << run.companion->program << ", input of "
                                      << run.companion->input.size()
                                      << ", closed " << run.closed->size());
    EXPECT_EQ(r.status, plain_result.status);
    EXPECT_EQ(files(run.dir.path()), files(plain->dir.path()));
    if (run.closed->size() == 3) {
      EXPECT_EQ(r.console, "");
    }
  }
}

TEST(SurroundingsTest, NonBlockingConsoleWithASlowReader) {
  // Far more console bytes than the pipe holds: one turn of the indicator
  // for each of 6000 empty tag records.
  HelpFileBuilder b;
  b.Prologue("S", "G", 52, 0);
  for (int i = 0; i < 6000; ++i) b.Record(kTags, Bytes());
  const std::string help = b.Build();
  const RunResult plain = RunOn(help);
  ASSERT_EQ(plain.console, ConsoleStart() + Spinner(6000) + "\bdone\r\n");

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const int pipe_size = fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(pipe_size, 0);
  ASSERT_LT(static_cast<size_t>(pipe_size), plain.console.size() / 2);
  fcntl(pipe_fds[1], F_SETFL, fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
  TempDir dir;
  dir.Write("HELP.HLP", help);
  ChildLimits surroundings;
  surroundings.console_fd = pipe_fds[1];
  RunningBinary child(dir.path(), {"HELP.HLP"}, "lorvane", surroundings);
  close(pipe_fds[1]);
  // The reader takes nothing until the pipe is well filled (the console
  // writes more than it holds) or the child is gone, then takes little at
  // a time.
  for (int polls = 0; polls < 10000; ++polls) {
    int unread = 0;
    ASSERT_EQ(ioctl(pipe_fds[0], FIONREAD, &unread), 0);
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child.pid()), &info,
           WEXITED | WNOHANG | WNOWAIT);
    if (unread >= pipe_size / 2 || info.si_pid != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string console;
  char chunk[512];
  for (;;) {
    ssize_t n = read(pipe_fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    console.append(chunk, static_cast<size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  close(pipe_fds[0]);
  RunResult r = child.Wait("help.hlx", 5000);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.source, plain.source);
  EXPECT_EQ(console, plain.console);
}

}  // namespace
}  // namespace lorvane::testing
