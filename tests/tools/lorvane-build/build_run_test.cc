// lorvane-build as a program: its options, where it writes, the file
// errors, and the sources it refuses, each with its line.
#include "lorvane-build/build_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "build_support.h"
#include "help_file_builder.h"
#include "helpfile/write/help_file_writer.h"
#include "io/output_buffer.h"
#include "lorvane-build/build_run.h"
#include "platform/platform.h"
#include "run_support.h"

namespace lorvane::testing {
namespace {

namespace fs = std::filesystem;

struct BuildRun {
  int status = -1;
  std::string out, err;
};

BuildRun Build(std::vector<std::string> args) {
  args.insert(args.begin(), "lorvane-build");
  BuildRun r;
  r.status = build::RunBuild(args, r.out, r.err);
  return r;
}

// Lines joined with CR LF, each ended.
std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// A small source in the new keyword layout and one in the old. The line
// numbers of the tables below are theirs.
std::vector<std::string> NewLayout() {
  return {";STAMP TURBO PASCAL HELP FILE.",  // 1
          ";SIGNATURE $*$* &&&&$*$",
          ";VERSION 2",
          ";COMMENT FormatVersion 52 (TP70)",
          ";HEIGHT 25",  // 5
          ";WIDTH 80",
          ";LMARGIN 0",
          ";DESCRIPTION demo",
          "",
          "",  // 10
          ";SCREEN 0",
          "  Contents",
          ";KEYWORD 1",
          ";INDEX Contents",
          ";MAININDEX",  // 15
          ";ENDSCREEN",
          "",
          "",
          ";SCREEN 1",
          "  Page one",  // 20
          ";ENDSCREEN",
          "",
          ";COMMENT thats all, folks"};
}
std::vector<std::string> OldLayout() {
  return {";STAMP TURBO C HELP FILE.",  // 1
          ";SIGNATURE $*$* &&&&$*$",
          ";VERSION 1",
          ";COMMENT FormatVersion 4, can't rebuild with HL.EXE V6.10 !!",
          ";HEIGHT 15",  // 5
          ";WIDTH 50",
          ";LMARGIN 2",
          "",
          "",
          ";SCREEN 0",  // 10
          "text",
          ";KEYWORD4 1 AT (1,3-11)",
          "",
          ";ENDSCREEN",
          "",  // 15
          ";COMMENT thats all, folks"};
}

// Runs of the byte 1 where it has no code of its own: the reader drops a
// lone literal 1, so no run may leave a rest of one (18 = 16 + 2, not
// 17 + 1). Letters that come often take every code.
std::vector<std::string> RunsOfOne() {
  std::vector<std::string> lines = NewLayout();
  std::string text;
  for (int i = 0; i < 12; ++i) text += "abcdefghijklmn ";
  for (size_t run : {2, 16, 17, 18, 19, 34, 35, 36}) {
    text += std::string(run, '\x01') + "x";
  }
  lines[19] = text;
  return lines;
}

TEST(BuildTest, SmallSourcesRoundTrip) {
  for (const auto& lines : {NewLayout(), OldLayout(), RunsOfOne()}) {
    const std::string source = HeaderBlock("demo.hlp") + Lines(lines);
    const BuildResult built = BuildInMemory(source);
    ASSERT_TRUE(built.ok) << built.errors[0];
    const RunResult back = RunInMemory(built.help_file);
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.source, HeaderBlock("help.hlp") + Lines(lines));
  }
  // The runs of 1 above are literals: the byte 1 has no code there.
  const std::vector<std::string> codes =
      RecordBodies(BuildInMemory(Lines(RunsOfOne())).help_file, 5);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].find('\x01', 2), std::string::npos);
}

// The writer given CodeChars (as lorvane-build chooses them beforehand)
// that cannot hold a text: an error, not a help file that loses the byte.
TEST(BuildTest, TextThatTheGivenCodesCannotHold) {
  CompressionInfo codes;
  codes.bytes[0] = ct_nibble;
  codes.bytes[2] = 'a';
  for (const std::string_view text : {"a\x01"
                                      "b",
                                      "\x01", "ab\x01\x01\x01"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    HelpFileWriter writer(codes);
    writer.Stamp("S");
    writer.Signature("G");
    writer.Version(52, 2, 0);
    writer.TextRecord();
    writer.ScreenText().Write("text\r\n");
    writer.ScreenTextEnd();
    writer.TextRecord();
    writer.ScreenText().Write(text);
    writer.ScreenTextEnd();
    writer.EndOfHelpFile();
    const bool lone = text.find("\x01\x01") == std::string_view::npos;
    if (lone) {
      ASSERT_EQ(writer.errors().size(), 1u);
      EXPECT_EQ(writer.errors()[0].text_record, 1u);
      EXPECT_EQ(writer.help_file(), "");
    } else {
      EXPECT_TRUE(writer.errors().empty());
      EXPECT_NE(writer.help_file(), "");
    }
  }
}

// An editor that leaves the last line without its line end: the closing
// line still closes the source.
TEST(BuildTest, ClosingLineWithoutLineEnd) {
  std::string source = Lines(NewLayout());
  const BuildResult whole = BuildInMemory(source);
  ASSERT_TRUE(whole.ok);
  source.resize(source.size() - 2);
  const BuildResult cut = BuildInMemory(source);
  ASSERT_TRUE(cut.ok) << cut.errors[0];
  EXPECT_EQ(cut.help_file, whole.help_file);
}

// An editor that drops the blanks at line ends: a directive with an empty
// value, which lorvane writes with its blank, reads the same without it.
TEST(BuildTest, EmptyValuesWithoutTheirBlank) {
  for (const auto& [line, word] : {std::pair<size_t, const char*>{1, ";STAMP"},
                                   {2, ";SIGNATURE"},
                                   {8, ";DESCRIPTION"},
                                   {14, ";INDEX"}}) {
    SCOPED_TRACE(word);
    std::vector<std::string> lines = NewLayout();
    lines[line - 1] = std::string(word) + " ";
    const BuildResult with_blank = BuildInMemory(Lines(lines));
    ASSERT_TRUE(with_blank.ok) << with_blank.errors[0];
    lines[line - 1] = word;
    const BuildResult bare = BuildInMemory(Lines(lines));
    ASSERT_TRUE(bare.ok) << bare.errors[0];
    EXPECT_EQ(bare.help_file, with_blank.help_file);
  }
}

TEST(BuildTest, Options) {
  const BuildRun help = Build({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(
      help.out.starts_with("usage: lorvane-build [-o HELPFILE] "
                           "[--original HELPFILE] [--strict]\n"
                           "                     [--encoding NAME] [--] "
                           "SOURCE\n"));
  EXPECT_EQ(help.err, "");
  const BuildRun version = Build({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "lorvane-build 1.0.2\n");

  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const Case usage[] = {
      {{}, "lorvane-build: no source file given"},
      {{"a.hlx", "b.hlx"}, "lorvane-build: more than one source file given"},
      {{"-x", "a.hlx"}, "lorvane-build: unknown option '-x'"},
      {{"a.hlx", "-o"}, "lorvane-build: '-o' needs a file name"},
      {{"-o", "a", "-o", "b", "s.hlx"}, "lorvane-build: '-o' given twice"},
      {{"--index-from="}, "lorvane-build: '--index-from' needs a file name"},
      {{"--", "a.hlx", "-o"}, "lorvane-build: more than one source file given"},
  };
  for (const Case& c : usage) {
    const BuildRun r = Build(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    EXPECT_NE(r.err.find("\nusage: lorvane-build"), std::string::npos);
  }
}

// Runs in `dir` as the current directory.
class InDir {
 public:
  explicit InDir(const fs::path& dir) : old_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~InDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BuildTest, WhereTheHelpFileGoes) {
  TempDir dir;
  fs::create_directory(dir.path() / "src");
  const std::string body = Lines(NewLayout());
  dir.Write("src/tp.hlx", HeaderBlock("tp70__tu.tph") + body);
  dir.Write("src/plain.source", body);
  // The source of a help file without an extension, "HELP".
  dir.Write("src/help.hlx", HeaderBlock("help.") + body);
  const std::string expected = BuildInMemory(body).help_file;
  {
    InDir in(dir.path());
    // The rebuild line's name, in the current directory; silent.
    BuildRun r = Build({"src/tp.hlx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(ReadFile("tp70__tu.tph"), expected);
    // "help." is the DOS form of the name "help", not a name with a dot.
    r = Build({"src/help.hlx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("help"), expected);
    // Without a rebuild line: the source's name with .hlp.
    r = Build({"--", "src/plain.source"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("plain.hlp"), expected);
  }
  // -o anywhere, replacing a file; no temporary file stays.
  dir.Write("src/old.hlp", "old");
  const std::string out = (dir.path() / "src/old.hlp").string();
  const BuildRun r = Build({"-o", out, (dir.path() / "src/tp.hlx").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(out), expected);
  EXPECT_EQ(Names(dir.path() / "src"),
            (std::vector<std::string>{"help.hlx", "old.hlp", "plain.source",
                                      "tp.hlx"}));
  EXPECT_EQ(
      Names(dir.path()),
      (std::vector<std::string>{"help", "plain.hlp", "src", "tp70__tu.tph"}));
}

// Every path below the folder, with "/" after a directory's name; links
// are listed, not followed.
std::vector<std::string> Tree(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(e.path(), dir).string() +
                    (e.is_directory() && !e.is_symlink() ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file error: its message and status 1, and the folder as it was, with
// no help file and no temporary file in it. Each case runs in a folder of
// its own that holds the source a.hlx and is the current directory.
TEST(BuildTest, FileErrors) {
  const std::string body = Lines(NewLayout());
  auto make_dir = [](const char* name) {
    return [name](const TempDir& d) { fs::create_directory(d.path() / name); };
  };
  auto rebuild_line = [&](const std::string& name) {
    return [&body, name](const TempDir& d) {
      d.Write("named.hlx", HeaderBlock(name) + body);
    };
  };
  auto plain_name_refused = [](const std::string& shown) {
    return "named.hlx:5: the rebuild line names the help file '" + shown +
           "', which is not a plain file name; give the help file's name "
           "with -o\n";
  };
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"a missing source",
       nullptr,
       {"none.hlx"},
       "lorvane-build: none.hlx: No such file or directory\n"},
      {"a missing directory",
       nullptr,
       {"-o", "no/where.hlp", "a.hlx"},
       "lorvane-build: no/where.hlp: No such file or directory\n"},
      // A directory is refused by what it is, before any work, whatever
      // the system's rename says of it (into "out/" some kernels say
      // "Directory not empty", of the temporary file it would hold).
      {"a directory",
       make_dir("out"),
       {"-o", "out", "a.hlx"},
       "lorvane-build: out: Is a directory\n"},
      {"a directory with its slash",
       make_dir("out"),
       {"-o", "out/", "a.hlx"},
       "lorvane-build: out/: Is a directory\n"},
      {"a link to a directory",
       [](const TempDir& d) {
         fs::create_directory(d.path() / "out");
         fs::create_directory_symlink("out", d.path() / "link");
       },
       {"-o", "link", "a.hlx"},
       "lorvane-build: link: Is a directory\n"},
      {"a directory, before the source is read",
       make_dir("out"),
       {"-o", "out/", "none.hlx"},
       "lorvane-build: out/: Is a directory\n"},
      {"a directory under the rebuild line's name",
       [&](const TempDir& d) {
         fs::create_directory(d.path() / "x.hlp");
         rebuild_line("x.hlp")(d);
       },
       {"named.hlx"},
       "lorvane-build: x.hlp: Is a directory\n"},
      {"the source itself, by another name",
       [](const TempDir& d) {
         fs::create_symlink("a.hlx", d.path() / "link.hlp");
       },
       {"-o", "link.hlp", "a.hlx"},
       "lorvane-build: link.hlp: is the source file itself; name another "
       "help file with -o\n"},
      {"an original that lorvane does not read to its end",
       nullptr,
       {"--original", "a.hlx", "-o", "x.hlp", "a.hlx"},
       "lorvane-build: a.hlx: not the original of a.hlx (it is not a help "
       "file that lorvane reads to its end: it ends too early)\n"},
      // The original of another source: its stamp, signature or
      // FormatVersion differ.
      {"another help file's original",
       [](const TempDir& d) {
         d.Write("old.hlp", BuildInMemory(Lines(OldLayout())).help_file);
       },
       {"--original", "old.hlp", "-o", "x.hlp", "a.hlx"},
       "lorvane-build: old.hlp: not the original of a.hlx (its stamp is "
       "'TURBO C HELP FILE.', the source's 'TURBO PASCAL HELP FILE.')\n"},
      {"an endless original",
       nullptr,
       {"--original", "/dev/zero", "-o", "x.hlp", "a.hlx"},
       "lorvane-build: /dev/zero: not the original of a.hlx (it is larger "
       "than a help file can be)\n"},
      {"the original as the help file",
       [&](const TempDir& d) {
         d.Write("orig.hlp", BuildInMemory(body).help_file);
       },
       {"--original", "orig.hlp", "-o", "orig.hlp", "a.hlx"},
       "lorvane-build: orig.hlp: is the original help file itself; name "
       "another help file with -o\n"},
      {"an original of another FormatVersion",
       [](const TempDir& d) {
         std::vector<std::string> lines = NewLayout();
         lines[3] = ";COMMENT FormatVersion 51 (TP60)";
         d.Write("old.hlp", BuildInMemory(Lines(lines)).help_file);
       },
       {"--original", "old.hlp", "-o", "x.hlp", "a.hlx"},
       "lorvane-build: old.hlp: not the original of a.hlx (its "
       "FormatVersion is 51, the source's 52)\n"},
      // A rebuild line that names a path, a hidden file (.profile, .bashrc:
      // no help file's name begins with a dot) or control bytes is not
      // followed; the message shows the bytes escaped.
      {"a rebuild line with a path",
       rebuild_line("../x.hlp"),
       {"named.hlx"},
       plain_name_refused("../x.hlp")},
      {"a rebuild line with a hidden file",
       rebuild_line(".bashrc"),
       {"named.hlx"},
       plain_name_refused(".bashrc")},
      {"a rebuild line with control bytes",
       rebuild_line("a\x1b[2Jb.hlp"),
       {"named.hlx"},
       plain_name_refused("a\\x1B[2Jb.hlp")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("a.hlx", body);
    if (c.setup) c.setup(dir);
    const std::vector<std::string> before = Tree(dir.path());
    BuildRun r;
    {
      InDir in(dir.path());
      r = Build(c.args);
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Tree(dir.path()), before);
    EXPECT_EQ(ReadFile(dir.path() / "a.hlx"), body);
  }
}

// What -o does with each kind of target: a regular file or nothing is
// replaced through a temporary file (a replaced file keeps its mode, a new
// one takes the umask's), a link is followed, a device or a FIFO is written
// into, and nothing is left beside.
TEST(BuildTest, OutputTargets) {
  const std::string body = Lines(NewLayout());
  const std::string expected = BuildInMemory(body).help_file;
  struct Case {
    const char* what;
    // Prepares the target "out.hlp"; returns a descriptor to read the
    // help file from afterwards, or -1 to read "out.hlp".
    std::function<int(const fs::path&)> setup;
    fs::perms mode;      // of the help file afterwards
    fs::file_type type;  // what "out.hlp" is afterwards (not followed)
  };
  constexpr auto kRw_r__r__ = fs::perms::owner_read | fs::perms::owner_write |
                              fs::perms::group_read | fs::perms::others_read;
  constexpr auto kRw_r_____ =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  const Case cases[] = {
      {"nothing", [](const fs::path&) { return -1; }, kRw_r__r__,
       fs::file_type::regular},
      {"a private file",
       [](const fs::path& d) {
         std::ofstream(d / "out.hlp") << "old";
         fs::permissions(d / "out.hlp", kRw_r_____);
         return -1;
       },
       kRw_r_____, fs::file_type::regular},
      {"a link to a private file",
       [](const fs::path& d) {
         fs::create_directory(d / "real");
         std::ofstream(d / "real/help.hlp") << "old";
         fs::permissions(d / "real/help.hlp", kRw_r_____);
         fs::create_symlink("real/help.hlp", d / "out.hlp");
         return -1;
       },
       kRw_r_____, fs::file_type::symlink},
      {"a link that leads nowhere yet",
       [](const fs::path& d) {
         fs::create_directory(d / "real");
         fs::create_symlink("real/help.hlp", d / "out.hlp");
         return -1;
       },
       kRw_r__r__, fs::file_type::symlink},
      {"a FIFO",
       [](const fs::path& d) {
         mkfifo((d / "out.hlp").c_str(), 0644);
         // Open for reading and writing, so that the build's open finds a
         // reader and the test's reads find the writer.
         return open((d / "out.hlp").c_str(), O_RDWR | O_NONBLOCK);
       },
       kRw_r__r__, fs::file_type::fifo},
      {"a link to a device",
       [](const fs::path& d) {
         fs::create_symlink("/dev/null", d / "out.hlp");
         return -2;
       },
       fs::perms::unknown, fs::file_type::symlink},
  };
  const mode_t mask = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string source = dir.Write("a.hlx", body).string();
    const int reader = c.setup(dir.path());
    const fs::path out = dir.path() / "out.hlp";
    const BuildRun r = Build({"-o", out.string(), source});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::symlink_status(out).type(), c.type);
    if (reader >= 0) {
      std::string got(expected.size() + 1, '\0');
      const ssize_t n = read(reader, got.data(), got.size());
      close(reader);
      got.resize(n < 0 ? 0 : static_cast<size_t>(n));
      EXPECT_EQ(got, expected);
    } else if (reader == -1) {
      EXPECT_EQ(ReadFile(out), expected);
      EXPECT_EQ(fs::status(out).permissions(), c.mode);
    } else {
      EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
    }
    std::vector<std::string> names = Names(dir.path());
    std::erase(names, "real");
    EXPECT_EQ(names, (std::vector<std::string>{"a.hlx", "out.hlp"}));
  }
  umask(mask);

  // Standard output, by its two names, gets the help file itself; neither
  // a file "-" nor a temporary file is made (the child runs unprivileged:
  // as root, a rename over /dev/stdout would succeed).
  if (const std::string why = UnprivilegedUnavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  dir.Write("a.hlx", body);
  for (const char* name : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(name);
    BuildChild child;
    child.unprivileged = true;
    const BuildBinaryRun r =
        RunBuildBinary(dir.path(), {"-o", name, "a.hlx"}, child);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.hlx"}));
  }
  // A folder named "-" (as lorvane-html -o ./- makes one) hides it not.
  fs::create_directory(dir.path() / "-");
  {
    BuildChild child;
    child.unprivileged = true;
    const BuildBinaryRun r =
        RunBuildBinary(dir.path(), {"-o", "-", "a.hlx"}, child);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
  fs::remove(dir.path() / "-");

  // A file that the user may not write is not replaced, though the
  // directory would let the rename do it: read-only for everyone, so that
  // it holds whether the suite runs as root (the child as nobody) or as a
  // user (the child as that user, the file's owner).
  dir.Write("theirs.hlp", "old");
  fs::permissions(dir.path() / "theirs.hlp", fs::perms::owner_read |
                                                 fs::perms::group_read |
                                                 fs::perms::others_read);
  BuildChild child;
  child.unprivileged = true;
  const BuildBinaryRun refused =
      RunBuildBinary(dir.path(), {"-o", "theirs.hlp", "a.hlx"}, child);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "lorvane-build: theirs.hlp: Permission denied\n");
  EXPECT_EQ(ReadFile(dir.path() / "theirs.hlp"), "old");
  EXPECT_EQ(Names(dir.path()),
            (std::vector<std::string>{"a.hlx", "theirs.hlp"}));
}

// The help file reaches the disk before its name does: flushed, renamed
// into place, and the directory that holds the name flushed.
TEST(BuildTest, FlushesBeforeTheRename) {
  static std::vector<std::string> calls;
  static LastingCalls real;
  real = Lasting();
  calls.clear();
  Lasting() = {
      [](intptr_t fd) {
        calls.push_back("sync file");
        return real.sync_file(fd);
      },
      [](const std::string& from, const std::string& to) {
        calls.push_back("rename to " + fs::path(to).filename().string());
        return real.rename(from, to);
      },
      [](const std::string& directory) {
        calls.push_back("sync " + directory);
        return real.sync_directory(directory);
      },
  };
  TempDir dir;
  const std::string source = dir.Write("a.hlx", Lines(NewLayout())).string();
  const std::string folder = dir.path().string() + "/";
  const BuildRun r = Build({"-o", folder + "out.hlp", source});
  Lasting() = real;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(calls, (std::vector<std::string>{"sync file", "rename to out.hlp",
                                             "sync " + folder}));
}

// The program's process under the limits of its surroundings: each failure
// reported as a file error with status 1, no temporary file left and an
// existing help file untouched.
TEST(BuildTest, ProcessLimits) {
  TempDir dir;
  std::vector<std::string> lines = NewLayout();
  lines[19].clear();
  for (int line = 0; line < 300; ++line) {
    lines[19] += std::string(30, 'x') + "\xB0" + std::string(30, 'y') + "\r\n";
  }
  lines[19].resize(lines[19].size() - 2);
  dir.Write("a.hlx", Lines(lines));
  BuildChild small_files, little_memory, full_output, closed_pipe, no_output;
  small_files.file_size = 1024;
  little_memory.address_space = uint64_t{256} << 20;
  full_output.stdout_path = "/dev/full";
  // A pipe whose reader has gone, as in `lorvane-build --help | true`.
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  close(pipe_ends[0]);
  closed_pipe.stdout_fd = pipe_ends[1];
  // Started without standard output (`lorvane-build -o - a.hlx >&-`).
  no_output.stdout_closed = true;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const BuildChild& child;
    std::string err;
  };
  const Case cases[] = {
      {"file size",
       {"-o", "out.hlp", "a.hlx"},
       small_files,
       "lorvane-build: out.hlp: File too large\n"},
      {"memory",
       {"-o", "out.hlp", "/dev/zero"},
       little_memory,
       "lorvane-build: /dev/zero: Cannot allocate memory\n"},
      {"full output",
       {"--help"},
       full_output,
       "lorvane-build: standard output: No space left on device\n"},
      {"closed pipe",
       {"--help"},
       closed_pipe,
       "lorvane-build: standard output: Broken pipe\n"},
      {"closed pipe as the help file",
       {"-o", "-", "a.hlx"},
       closed_pipe,
       "lorvane-build: -: Broken pipe\n"},
      {"no standard output",
       {"--help"},
       no_output,
       "lorvane-build: standard output: Bad file descriptor\n"},
      {"no standard output for the help file",
       {"-o", "-", "a.hlx"},
       no_output,
       "lorvane-build: -: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (kSanitized && c.child.address_space) continue;
    dir.Write("out.hlp", "old");
    const BuildBinaryRun r = RunBuildBinary(dir.path(), c.args, c.child);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(dir.path() / "out.hlp"), "old");
    EXPECT_EQ(Names(dir.path()),
              (std::vector<std::string>{"a.hlx", "out.hlp"}));
  }
  close(pipe_ends[1]);
}

// Standard output that does not wait (O_NONBLOCK, as some process runners
// leave it) and a reader slower than the build: every byte arrives, the
// program waiting where the pipe is full, for the help file (-o -) and for
// the usage text alike. Standard output named as the descriptor it is
// (/dev/fd/1, as bash's >(...) names a pipe) is written to, not taken for
// a path to make a file beside.
TEST(BuildTest, NonBlockingStandardOutput) {
  TempDir dir;
  std::vector<std::string> lines = NewLayout();
  uint32_t x = 7;
  std::string text;
  while (text.size() < 300000) {
    x = x * 1103515245 + 12345;
    text.push_back(static_cast<char>(64 + (x >> 16) % 60));
    if (text.size() % 70 == 0) text += "\r\n";
  }
  for (int s = 2; s < 17; ++s) {
    lines.insert(lines.end() - 2,
                 {"", "", ";SCREEN " + std::to_string(s),
                  text.substr(static_cast<size_t>(s) * 16000, 16000) + "x",
                  ";ENDSCREEN"});
  }
  dir.Write("a.hlx", Lines(lines));
  const std::string built = BuildInMemory(Lines(lines)).help_file;
  ASSERT_GT(built.size(), 131072u);  // twice a pipe's usual room
  for (const char* what : {"-", "/dev/fd/1", "--help"}) {
    SCOPED_TRACE(what);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    BuildChild child;
    child.stdout_fd = ends[1];
    const bool help = std::strcmp(what, "--help") == 0;
    BuildBinary build(dir.path(),
                      help ? std::vector<std::string>{"--help"}
                           : std::vector<std::string>{"-o", what, "a.hlx"},
                      child);
    close(ends[1]);
    usleep(200000);  // the pipe fills meanwhile
    std::string got;
    char chunk[4096];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) {
      got.append(chunk, static_cast<size_t>(n));
    }
    close(ends[0]);
    const BuildBinaryRun r = build.Wait();
    EXPECT_EQ(r.status, 0) << r.err;
    if (help) {
      EXPECT_NE(got.find("lorvane-build"), std::string::npos);
    } else {
      EXPECT_EQ(got.size(), built.size());
      EXPECT_TRUE(got == built);
    }
  }
}

// A signal while the help file is written: the temporary file goes with
// the process, whichever signal ends it. The signal is sent as soon as the
// file appears, while a few megabytes are written into it. A signal ignored
// on entry (a background build, nohup) stays ignored: the build completes.
// Under a limit on the address space that leaves room for the build but
// not for the stacks of threads beside it, the build still builds (on one
// thread), and the same bytes.
TEST(BuildTest, BuildsUnderAnAddressSpaceLimit) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space";
  TempDir dir;
  // 3000 screens of 30 lines (5 MB): texts enough for every thread.
  std::vector<std::string> lines = NewLayout();
  const std::vector<std::string> closing(lines.end() - 2, lines.end());
  lines.resize(lines.size() - 2);
  for (int screen = 2; screen < 3002; ++screen) {
    lines.insert(lines.end(), {"", "", ";SCREEN " + std::to_string(screen)});
    for (int line = 0; line < 30; ++line) {
      lines.push_back("  line " + std::to_string(line) + std::string(40, ' ') +
                      "of the page");
    }
    lines.push_back(";ENDSCREEN");
  }
  lines.insert(lines.end(), closing.begin(), closing.end());
  dir.Write("a.hlx", Lines(lines));
  BuildChild limited;
  limited.address_space = uint64_t{36} << 20;
  const BuildBinaryRun free_run =
      RunBuildBinary(dir.path(), {"-o", "free.hlp", "a.hlx"}, BuildChild{});
  const BuildBinaryRun limited_run =
      RunBuildBinary(dir.path(), {"-o", "limited.hlp", "a.hlx"}, limited);
  ASSERT_EQ(free_run.status, 0) << free_run.err;
  ASSERT_EQ(limited_run.status, 0) << limited_run.err;
  EXPECT_EQ(ReadFile(dir.path() / "limited.hlp"),
            ReadFile(dir.path() / "free.hlp"));
}

TEST(BuildTest, InterruptLeavesNoTemporaryFile) {
  TempDir dir;
  std::string source = HeaderBlock("big.hlp");
  std::vector<std::string> lines = NewLayout();
  uint32_t x = 7;
  std::string text;
  while (text.size() < 4000000) {
    x = x * 1103515245 + 12345;
    text.push_back(static_cast<char>(64 + (x >> 16) % 60));
    if (text.size() % 70 == 0) text += "\r\n";
  }
  for (int s = 2; s < 200; ++s) {
    lines.insert(lines.end() - 2,
                 {"", "", ";SCREEN " + std::to_string(s),
                  text.substr(static_cast<size_t>(s) * 20000, 20000) + "x",
                  ";ENDSCREEN"});
  }
  dir.Write("big.hlx", source + Lines(lines));
  const std::string built = BuildInMemory(source + Lines(lines)).help_file;
  ASSERT_GT(built.size(), 1000000u);
  BuildChild plain, background, nohup;
  background.interrupt_ignored = true;
  nohup.hangup_ignored = true;
  struct Case {
    int signal;
    const BuildChild& child;
    bool ignored;
  };
  const Case cases[] = {
      {SIGINT, plain, false},  {SIGINT, plain, false},
      {SIGTERM, plain, false}, {SIGHUP, plain, false},
      {SIGQUIT, plain, false}, {SIGUSR1, plain, false},
      {SIGALRM, plain, false}, {SIGINT, background, true},
      {SIGHUP, nohup, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal) +
                 std::string(c.ignored ? ", ignored" : ""));
    for (const std::string& name : Names(dir.path())) {
      if (name != "big.hlx") fs::remove(dir.path() / name);
    }
    dir.Write("big.hlp", "old");
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
    BuildBinary child(dir.path(), {"big.hlx"}, c.child);
    alignas(inotify_event) char events[4096];
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, 10000) == 1 && read(watch, events, sizeof events) > 0) {
      kill(child.pid(), c.signal);
    }
    close(watch);
    const BuildBinaryRun r = child.Wait();
    if (c.ignored) {
      EXPECT_EQ(r.status, 0);
    } else {
      EXPECT_TRUE(r.status == 1000 + c.signal || r.status == 0) << r.status;
    }
    EXPECT_EQ(Names(dir.path()).size(), 2u);
    // A signal that comes while the file is renamed ends the process once
    // the help file is complete.
    const std::string now = ReadFile(dir.path() / "big.hlp");
    EXPECT_TRUE(now == built || (r.status != 0 && now == "old"));
    EXPECT_TRUE(ReadFile(dir.path() / "big.hlx") == source + Lines(lines));
  }
}

// Sources that no help file gives: each error with its line, status 1, no
// file written and an existing one untouched.
TEST(BuildTest, BadSources) {
  struct Case {
    bool old_layout;
    size_t line;           // replaced (0: none)
    std::string with;      // "" with `line` set: the line is removed
    std::string expected;  // the first line of standard error
  };
  const std::string long_name(33, 'n');
  const std::string long_text(256, 'd');
  // More than a record holds, however it is packed; refused unpacked.
  const std::string huge_text(1485500, 'h');
  const Case cases[] = {
      {false, 3, ";VERSION 256",
       "3: ';VERSION 256': the version byte is a number from 0 to 255"},
      {false, 2, "",
       "2: expected the ';SIGNATURE' line of the prologue, not ';VERSION 2'"},
      {false, 1, "\xEF\xBB\xBF;STAMP TURBO PASCAL HELP FILE.",
       "1: the source begins with a UTF-8 byte order mark (EF BB BF); a help "
       "source file is bytes of code page 437: save it without the mark, and "
       "without converting its text"},
      // Its letters in UTF-8 too: the mark alone is told, not that the
      // source was built as bytes.
      {false, 1, "\xEF\xBB\xBF;STAMP TURBO PASCAL HELP FILE \xC3\xA9.",
       "1: the source begins with a UTF-8 byte order mark (EF BB BF); a help "
       "source file is bytes of code page 437: save it without the mark, and "
       "without converting its text"},
      {false, 5, ";HEIGHT 300",
       "5: ';HEIGHT 300': the height 300 is out of range (0 to 255)"},
      {false, 6, ";WIDTH 8x",
       "6: ';WIDTH 8x': the width is a number from 0 to 255"},
      {false, 6, ";LMARGIN 0",
       "6: ';LMARGIN 0': expected ';WIDTH': the header lines ;CASESENSE (if "
       "any), ;HEIGHT, ;WIDTH and ;LMARGIN come together, in this order"},
      {false, 8, ";KEYWORD4 1 AT (1,2-3)",
       "8: ';KEYWORD4 1 AT (1,2-3)': FormatVersion 52 has the new keyword "
       "layout: ';KEYWORD' lines, not ';KEYWORD4'"},
      {false, 8, ";DESCRIPTION " + long_text,
       "8: the description is 256 characters long; at most 255"},
      {false, 13, ";KEYWORD 70000",
       "13: ';KEYWORD 70000': a keyword value 70000 is out of range (0 to "
       "65535)"},
      {false, 14, ";INDEX " + long_name,
       "14: the index name is 33 characters long; at most 32"},
      {false, 15, ";MAININDEX now",
       "15: ';MAININDEX now': nothing may follow the directive"},
      {false, 16, ";ENDSCREEN\t",
       "16: ';ENDSCREEN\\x09': a tab follows the directive; only a blank may "
       "separate it from its value"},
      {false, 16, ";ENDSCREEN\n",
       "16: ';ENDSCREEN': the line ends in LF alone; a help source file's "
       "lines end in CR LF"},
      {false, 13, ";KEYWORD 1\n;KEYWORD 2",
       "13: ';KEYWORD 1': the line ends in LF alone; a help source file's "
       "lines end in CR LF"},
      {false, 19, ";SCREEN 16000",
       "19: screen number 16000 is past the context table, which holds "
       "screens 0 to 15999"},
      {false, 19, ";SCREEN 0",
       "19: screen 0 is opened a second time (first at line 11)"},
      {false, 20, huge_text,
       "19: the screen's text is 1485502 bytes long; packed, a record holds "
       "at most 1485494"},
      {false, 19, ";SCREEN x1",
       "19: ';SCREEN x1': expected a screen number from 0 to 65535, or "
       "'noscreen' and a position"},
      {false, 23, "",
       "22: the source ends without its closing line ';COMMENT thats all, "
       "folks' (the text of the screen at line 19 runs to the end)"},
      {true, 12, ";KEYWORD4 1 AT (1,-3-4)",
       "12: ';KEYWORD4 1 AT (1,-3-4)': a column is out of range: with the left "
       "margin 2, columns go from -2 to 253"},
      {true, 12, ";KEYWORD4 1 AT (256,3-4)",
       "12: ';KEYWORD4 1 AT (256,3-4)': the keyword's line 256 is out of range "
       "(0 to 255)"},
      {true, 12, ";KEYWORD4 1 AT 3-4",
       "12: ';KEYWORD4 1 AT 3-4': expected ';KEYWORD4 value AT "
       "(line,first-last)'"},
      {true, 7, ";LMARGIN 2\r\n;KEYWORD 5",
       "8: ';KEYWORD 5': FormatVersion 4 has the old keyword layout: "
       "';KEYWORD4' lines, not ';KEYWORD'"},
      {true, 10, ";PAGE 1",
       "10: ';PAGE 1': FormatVersion 4 has the old keyword layout, which has "
       "no pages"},
      {true, 4, ";COMMENT FormatVersion 1, can't rebuild with HL.EXE V6.10 !!",
       "5: ';HEIGHT 15': FormatVersion 1 has no header record (;CASESENSE, "
       ";HEIGHT, ;WIDTH, ;LMARGIN)"},
  };
  TempDir dir;
  const std::string out = dir.Write("out.hlp", "old").string();
  for (const Case& c : cases) {
    std::vector<std::string> lines = c.old_layout ? OldLayout() : NewLayout();
    if (c.line > 0) {
      if (c.with.empty()) {
        lines.erase(lines.begin() + static_cast<long>(c.line) - 1);
      } else {
        lines[c.line - 1] = c.with;
      }
    }
    const std::string source = dir.Write("bad.hlx", Lines(lines)).string();
    SCOPED_TRACE(c.expected);
    dir.Write("out.hlp", "old");
    const BuildRun r = Build({"-o", out, source});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), source + ":" + c.expected);
    EXPECT_EQ(ReadFile(out), "old");
    EXPECT_EQ(Names(dir.path()),
              (std::vector<std::string>{"bad.hlx", "out.hlp"}));
  }
}

// Slips of an editor that still read (as lorvane reads them, for the round
// trips): a warning at the line, the help file written; under --strict an
// error, no help file. Lines that only resemble them say nothing.
TEST(BuildTest, SlipsWarned) {
  struct Case {
    bool old_layout;
    size_t line;          // replaced (0: none)
    std::string with;     // "\x7f": the line is removed; lines joined by CR LF
    std::string warning;  // "" for none
  };
  const std::string wide(300, 'w');
  const std::string full = std::string(78, 'f') + "\x02" + "ab" + "\x02\x14";
  const Case cases[] = {
      {false, 17, "\r\n",
       "20: ';SCREEN 1' follows 3 empty lines after a "
       "directive line, where lorvane writes 2: the lines "
       "before it read as screen text"},
      {false, 17, "\x7f",
       "18: ';SCREEN 1' follows 1 empty line after a "
       "directive line, where lorvane writes 2: the lines "
       "before it read as screen text"},
      {false, 14, ";index Contents",
       "14: ';index Contents' reads as screen "
       "text, but looks like the directive "
       "';INDEX'"},
      {false, 14, ";INDX Contents",
       "14: ';INDX Contents' reads as screen "
       "text, but looks like the directive "
       "';INDEX'"},
      {false, 13, ";KEYWROD 1",
       "13: ';KEYWROD 1' reads as screen text, but "
       "looks like the directive ';KEYWORD'"},
      {false, 12, "  Contents\n  more",
       "12: '  Contents\\x0A  more': a lone "
       "LF (byte 10) in the screen's text, "
       "which shows as a character; a help "
       "source file's lines end in CR LF"},
      {false, 20, "a\rb",
       "20: 'a\\x0Db': a lone CR (byte 13) in the "
       "screen's text, which shows as a character; a help "
       "source file's lines end in CR LF"},
      {false, 20,
       "a\x01"
       "b",
       "20: 'a\\x01b': a byte 1 in the screen's text; the DOS readers take "
       "it for the end of a screen, so they may show nothing of the screen "
       "after it"},
      {false, 20, "  " + wide,
       "20: the screen's line is 302 characters "
       "wide, wider than ';WIDTH 80'"},
      {true, 12, ";KEYWORD4 1 AT (200,70-90)",
       "12: ';KEYWORD4 1 AT (200,70-90)': the place lies outside its page (1 "
       "line): the link shows nowhere"},
      {true, 12, ";KEYWORD4 1 AT (1,5-9)",
       "12: ';KEYWORD4 1 AT (1,5-9)': the place lies outside its page (1 "
       "line, line 1 has 4 characters): the link shows nowhere"},
      {false, 20, "  \x02Page\x02 one",
       "19: ';SCREEN 1': 1 link (pairs of 0x02 marks) in the page's text, "
       "but 0 ;KEYWORD lines after it, which its links take in order: a link "
       "added or a ;KEYWORD line lost sends the links after it elsewhere, and "
       "the last lead nowhere"},
      // The last page, before the closing line without ;ENDSCREEN.
      {false, 21, "  \x02Page\x02 two",
       "19: ';SCREEN 1': 1 link (pairs of 0x02 marks) in the page's text, "
       "but 0 ;KEYWORD lines after it, which its links take in order: a link "
       "added or a ;KEYWORD line lost sends the links after it elsewhere, and "
       "the last lead nowhere"},
      // An empty line too many before the closing line: the last screen's
      // ;ENDSCREEN is its text.
      {false, 22, "\r\n",
       "24: ';COMMENT thats all, folks' follows 2 empty lines after a "
       "directive line, where lorvane writes 1: the lines before it read as "
       "screen text"},
      {true, 15, "\r\n",
       "17: ';COMMENT thats all, folks' follows 2 empty lines after a "
       "directive line, where lorvane writes 1: the lines before it read as "
       "screen text"},
      // Like them, but none (screen 0's link has its ;KEYWORD line).
      {false, 12, full, ""},
      {false, 20, ";PATH c:\\tp", ""},
      {false, 20, "; a comment\r\n;PARSE x", ""},
      {true, 12, ";KEYWORD4 1 AT (1,4-9)", ""},
      {true, 11,
       "a\x01"
       "b",
       ""},  // the old layout has no end mark
  };
  // The notes about the help file (the old layout's small source has
  // some) are no warnings: --strict leaves them notes.
  auto source_lines = [](const std::string& err) {
    std::string kept;
    for (size_t at = 0; at < err.size();) {
      const size_t end = err.find('\n', at) + 1;
      if (err.compare(at, 15, "lorvane-build: ") != 0) {
        kept += err.substr(at, end - at);
      }
      at = end;
    }
    return kept;
  };
  TempDir dir;
  const std::string out = (dir.path() / "out.hlp").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning.empty() ? c.with : c.warning);
    std::vector<std::string> lines = c.old_layout ? OldLayout() : NewLayout();
    if (c.with == "\x7f") {
      lines.erase(lines.begin() + static_cast<long>(c.line) - 1);
    } else {
      lines[c.line - 1] = c.with;
    }
    const std::string source = dir.Write("s.hlx", Lines(lines)).string();
    const BuildRun r = Build({"-o", out, source});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        source_lines(r.err),
        c.warning.empty()
            ? ""
            : source + ":" + c.warning.substr(0, c.warning.find(':') + 2) +
                  "warning: " + c.warning.substr(c.warning.find(':') + 2) +
                  "\n");
    EXPECT_TRUE(fs::exists(out));
    fs::remove(out);
    const BuildRun strict = Build({"--strict", "-o", out, source});
    EXPECT_EQ(strict.status, c.warning.empty() ? 0 : 1);
    EXPECT_EQ(source_lines(strict.err),
              c.warning.empty() ? "" : source + ":" + c.warning + "\n");
    EXPECT_EQ(fs::exists(out), c.warning.empty());
    fs::remove(out);
  }
}

// The closing line may be followed by what editors add: empty lines and
// the DOS end-of-file byte. A number in a directive ends with it.
TEST(BuildTest, ClosingLineAndNumberEnds) {
  const std::string body = Lines(NewLayout());
  const std::string built = BuildInMemory(body).help_file;
  for (const std::string_view after :
       {"\r\n", "\r\n\r\n", "\x1a", "\r\n\x1a", "  \r\n", "\r\n \t\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(after));
    const BuildResult r = BuildInMemory(body + std::string(after));
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(r.help_file, built);
  }
  std::vector<std::string> lines = NewLayout();
  lines[3] = ";COMMENT FormatVersion 5\x8a (TP70)";
  const BuildResult junk = BuildInMemory(Lines(lines));
  ASSERT_FALSE(junk.ok);
  EXPECT_EQ(junk.errors[0],
            "4: ';COMMENT FormatVersion 5\x8a (TP70)': the FormatVersion is a "
            "number from 0 to 255");
}

TEST(BuildTest, ErrorsStopAfterAHandful) {
  std::vector<std::string> lines = NewLayout();
  for (int i = 0; i < 8; ++i) {
    lines.insert(lines.begin() + 8, ";DESCRIPTION " + std::string(300, 'x'));
  }
  const BuildResult r = BuildInMemory(Lines(lines));
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.errors.size(), 5u);
  EXPECT_EQ(r.errors[4],
            "13: the description is 300 characters long; at most 255");
}

TEST(BuildTest, PackedTextLimit) {
  // Text of many different bytes packs to more than one record holds.
  std::string text;
  uint32_t x = 1;
  while (text.size() < 70000) {
    x = x * 1103515245 + 12345;
    const char c = static_cast<char>(32 + (x >> 16) % 200);
    if (c != ';') text.push_back(c);
  }
  std::vector<std::string> lines = NewLayout();
  lines[19] = text;
  const BuildResult r = BuildInMemory(Lines(lines));
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_TRUE(r.errors[0].starts_with(
      "19: the screen's packed text with its end mark is "));
  EXPECT_TRUE(r.errors[0].ends_with(" more than a record holds (65535)"));
}

// Records other than texts at what a record holds: the largest of each is
// written whole, and one keyword, name, tag or description more is refused
// at the line that makes it overflow, said of the right record.
TEST(BuildTest, RecordLimits) {
  auto many = [](size_t n, const std::function<std::string(size_t)>& line) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < n; ++i) lines.push_back(line(i));
    return lines;
  };
  // `n` keyword lines in a row, ";KEYWORD 1" (line 13 of NewLayout) last:
  // 6 bytes of head and 2 a keyword.
  auto keywords = [&](size_t n) {
    std::vector<std::string> lines = NewLayout();
    const std::vector<std::string> k =
        many(n - 1, [](size_t) { return ";KEYWORD 2"; });
    lines.insert(lines.begin() + 12, k.begin(), k.end());
    return lines;
  };
  // After the record's 2 bytes and "Contents" (11), 6550 names that share
  // no first character with the name before take 10 bytes each, and a last
  // one of `last` characters 3 and those.
  auto names = [&](size_t last) {
    std::vector<std::string> lines = NewLayout();
    std::vector<std::string> n = many(6550, [](size_t i) {
      return ";INDEX " + std::string(1, static_cast<char>('A' + i % 26)) +
             std::to_string(100000 + i);
    });
    n.push_back(";INDEX Z" + std::string(last - 1, 'z'));
    lines.insert(lines.begin() + 14, n.begin(), n.end());
    return lines;
  };
  // Screen tags and descriptions share the tag record (4 bytes and the
  // text each): the description "demo" and 253 screen tags of 255
  // characters fill it.
  const std::string tag(255, 't');
  auto tags = [&](int screens) {
    std::vector<std::string> lines = NewLayout();
    lines.resize(10);
    for (int s = 0; s < screens; ++s) {
      std::string number = std::to_string(1000 + s);
      lines.insert(lines.end(),
                   {";SCREEN " + std::to_string(s), "text", ";KEYWORD 1",
                    ";SCREENTAG " + tag, ";INDEX n" + number});
      if (s == 0) lines.push_back(";MAININDEX");
      lines.insert(lines.end(), {";ENDSCREEN", "", ""});
    }
    lines.back() = ";COMMENT thats all, folks";
    return lines;
  };
  // 253 descriptions of 255 characters and one of `last` (line 261).
  auto descriptions = [&](size_t last) {
    std::vector<std::string> lines = NewLayout();
    std::vector<std::string> d =
        many(253, [&](size_t) { return ";DESCRIPTION " + tag; });
    d.push_back(";DESCRIPTION " + std::string(last, 'd'));
    lines[7] = d[0];
    lines.insert(lines.begin() + 8, d.begin() + 1, d.end());
    return lines;
  };

  struct Case {
    const char* name;
    std::vector<std::string> lines;
    uint8_t type;          // of the record at the limit
    size_t body;           // its length when written
    std::string expected;  // the first error, or "" when written
  };
  const Case cases[] = {
      {"keywords", keywords(32764), kKeywords, 65534, ""},
      {"a keyword more", keywords(32765), kKeywords, 0,
       "32777: more than 32764 ';KEYWORD' lines in a row: a keyword record "
       "holds at most 32764"},
      {"index", names(19), kIndex, 65535, ""},
      {"a character more", names(20), kIndex, 0,
       "6565: the index record grows to 65536 bytes at this name, 1 more "
       "than a record holds (65535)"},
      {"tags", tags(253), kTags, 65535, ""},
      {"a tag more", tags(254), kTags, 0,
       "2039: the tag record grows to 65794 bytes at this screen tag, 259 "
       "more than a record holds (65535)"},
      {"descriptions", descriptions(4), kTags, 65535, ""},
      {"a character more", descriptions(5), kTags, 0,
       "261: the tag record grows to 65536 bytes at this description, 1 "
       "more than a record holds (65535)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BuildResult r = BuildInMemory(Lines(c.lines));
    if (c.expected.empty()) {
      ASSERT_TRUE(r.ok) << r.errors[0];
      size_t largest = 0;
      for (const std::string& body : RecordBodies(r.help_file, c.type)) {
        largest = std::max(largest, body.size());
      }
      EXPECT_EQ(largest, c.body);
    } else {
      ASSERT_FALSE(r.errors.empty());
      EXPECT_EQ(r.errors[0], c.expected);
    }
  }
}

// The index record: every ;INDEX line, old layout too, in the order the
// products' viewers show: names that begin with a non-letter first, then by
// the upper-cased name, ties by the bytes.
std::vector<std::pair<std::string, unsigned>> IndexOf(const std::string& help) {
  std::vector<std::pair<std::string, unsigned>> names;
  const std::vector<std::string> bodies = RecordBodies(help, 4);
  if (bodies.empty()) return names;
  const std::string& b = bodies.back();
  std::string previous;
  for (size_t at = 2; at + 3 <= b.size();) {
    const auto lengths = static_cast<uint8_t>(b[at]);
    std::string name = previous.substr(0, lengths >> 5);
    name += b.substr(at + 1, lengths & 31);
    at += 1 + (lengths & 31);
    names.push_back(
        {name, static_cast<uint8_t>(b[at]) |
                   static_cast<unsigned>(static_cast<uint8_t>(b[at + 1]))
                       << 8});
    at += 2;
    previous = name;
  }
  return names;
}

TEST(BuildTest, IndexOrder) {
  std::vector<std::string> lines = NewLayout();
  lines.insert(lines.begin() + 13, {";INDEX _x", ";INDEX beta"});
  // Names that share 7, 8 and 13 leading characters with the name before
  // them in the index: an entry takes over 7 at most.
  lines.insert(lines.begin() + 22, {";INDEX 9", ";INDEX Alpha", ";INDEX BETA",
                                    ";INDEX Content", ";INDEX Contents list",
                                    ";INDEX Contents list 2", ";INDEX zebra"});
  // The upper-cased name decides to the last letter: ZEBRA before ZETA.
  lines.insert(lines.begin() + 16, ";INDEX Zeta");
  const BuildResult built = BuildInMemory(Lines(lines));
  ASSERT_TRUE(built.ok) << built.errors[0];
  EXPECT_EQ(
      IndexOf(built.help_file),
      (std::vector<std::pair<std::string, unsigned>>{{"9", 1},
                                                     {"_x", 0},
                                                     {"Alpha", 1},
                                                     {"BETA", 1},
                                                     {"beta", 0},
                                                     {"Content", 1},
                                                     {"Contents", 0},
                                                     {"Contents list", 1},
                                                     {"Contents list 2", 1},
                                                     {"zebra", 1},
                                                     {"Zeta", 0}}));
  // A screen shows its names in the order of the index record, so that
  // order keeps each screen's own: "beta" before "_x" here.
  std::swap(lines[13], lines[14]);
  const BuildResult unsorted = BuildInMemory(Lines(lines));
  ASSERT_TRUE(unsorted.ok) << unsorted.errors[0];
  EXPECT_EQ(RunInMemory(unsorted.help_file).source,
            HeaderBlock("help.hlp") + Lines(lines));

  std::vector<std::string> old = OldLayout();
  old.insert(old.begin() + 12, {";INDEX WRITELN", ";INDEX abs"});
  const BuildResult old_built = BuildInMemory(Lines(old));
  ASSERT_TRUE(old_built.ok) << old_built.errors[0];
  EXPECT_EQ(IndexOf(old_built.help_file),
            (std::vector<std::pair<std::string, unsigned>>{{"abs", 0},
                                                           {"WRITELN", 0}}));
  // lorvane shows no index in the old layout.
  EXPECT_EQ(RunInMemory(old_built.help_file).source,
            HeaderBlock("help.hlp") + Lines(OldLayout()));
}

// Built from the source alone, the old keyword layout's note says what
// index the help file gets: none, or the names of the source's ;INDEX lines.
TEST(BuildTest, OldLayoutIndexNote) {
  TempDir dir;
  std::vector<std::string> old = OldLayout();
  const std::string plain = dir.Write("plain.hlx", Lines(old)).string();
  old.insert(old.begin() + 12, {";INDEX WRITELN", ";INDEX abs"});
  const std::string indexed = dir.Write("indexed.hlx", Lines(old)).string();
  const std::string out = (dir.path() / "new.hlp").string();
  BuildRun r = Build({"-o", out, plain});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("lorvane-build: the old keyword layout's source shows "
                       "no index: the help file has none; give --original "
                       "HELPFILE to keep it\n"),
            std::string::npos)
      << r.err;
  r = Build({"-o", out, indexed});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("lorvane-build: the old keyword layout's source shows "
                       "no index but its 2 ;INDEX lines: the help file has "
                       "those names alone; give --original HELPFILE to keep "
                       "the original's index\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("has none"), std::string::npos) << r.err;
}

TEST(BuildTest, IndexFrom) {
  HelpFileContents c;
  c.format_version = 4;
  c.version_byte = 2;
  c.screens = {{{"one\n"}, {1}}, {{"two\n"}, {0}}, {{"three\n"}, {}}};
  c.index = {{"ZED", 2}, {"ABS", 0}, {"ADDR", 1}, {"ABSOLUTE", 0}};
  c.tags = {{1, "abs tag"}};
  const std::string original = BuildHelpFile(c);
  TempDir dir;
  const std::string from = dir.Write("orig.hlp", original).string();
  std::string source = RunInMemory(original).source;
  // The source loses screen 2.
  source.erase(
      source.find("\r\n\r\n;SCREEN 2"),
      source.find("\r\n;COMMENT thats") - source.find("\r\n\r\n;SCREEN 2"));
  const std::string src = dir.Write("s.hlx", source).string();
  const std::string out = (dir.path() / "new.hlp").string();
  const BuildRun r = Build({"--index-from", from, "-o", out, src});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rebuilt = ReadFile(out);
  EXPECT_EQ(IndexOf(rebuilt), (std::vector<std::pair<std::string, unsigned>>{
                                  {"ABS", 0}, {"ADDR", 1}, {"ABSOLUTE", 0}}));
  EXPECT_EQ(RecordBodies(rebuilt, 6),
            (std::vector<std::string>{std::string("\x00\x00\x07"
                                                  "abs tag\x00",
                                                  11)}));
  EXPECT_EQ(MaskNoScreen(RunInMemory(rebuilt).source), MaskNoScreen(source));
}

// A name of 32 characters that shares its first with the name before it
// cannot stay where that name is left out: refused at its screen's line,
// not written as an entry that no reader reads.
TEST(BuildTest, IndexFromNameThatNoLongerFits) {
  std::vector<std::string> lines = OldLayout();
  const std::string name = "A" + std::string(31, 'B');
  lines.insert(lines.begin() + 14, ";INDEX " + name);
  lines.insert(lines.end() - 1,
               {"", ";SCREEN 1", "one", "", ";ENDSCREEN", ";INDEX A", ""});
  const BuildResult original = BuildInMemory(Lines(lines));
  ASSERT_TRUE(original.ok) << original.errors[0];
  TempDir dir;
  const std::string from = dir.Write("orig.hlp", original.help_file).string();
  const std::string src = dir.Write("s.hlx", Lines(OldLayout())).string();
  const std::string out = (dir.path() / "new.hlp").string();
  const BuildRun r = Build({"--index-from", from, "-o", out, src});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, src + ":10: the index name '" + name +
                       "' of this screen, from the original help file, has 32 "
                       "characters but shares none with the name before it "
                       "there, '': an index entry holds at most 31 characters "
                       "of its own\n");
  EXPECT_FALSE(fs::exists(out));
}

// The old-layout files of ../shared/corpus keep their index through
// --index-from: the original's names for the same screens, in its order.
TEST(BuildTest, IndexFromCorpus) {
  const fs::path corpus = LORVANE_CORPUS_DIR;
  if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  for (const char* name : {"tp55__TURBO.HLP", "tc201__tchelp.tch"}) {
    SCOPED_TRACE(name);
    const fs::path path = corpus / name;
    if (!fs::exists(path)) continue;
    const std::string original = ReadFile(path);
    TempDir dir;
    const std::string src =
        dir.Write("s.hlx", RunInMemory(original).source).string();
    const std::string out = (dir.path() / "new.hlp").string();
    const BuildRun r = Build({"--index-from", path.string(), "-o", out, src});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(IndexOf(ReadFile(out)), IndexOf(original));
  }
}

}  // namespace
}  // namespace lorvane::testing
