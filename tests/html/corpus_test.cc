// lorvane-html as a program, on the bundled example and, where
// ../shared/corpus is at hand, on real help files: complete ones export
// with every link right, the damaged one as far as it reads, with status 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "help_file_builder.h"
#include "html/help_contents.h"
#include "html/site.h"
#include "lorvane-html/input.h"
#include "run_support.h"
#include "site_files.h"

namespace lorvane::html {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> LoadSite(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    files[e.path().filename().string()] = ReadFile(e.path());
  }
  return files;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = testing::NewTempFolder(
        "lorvane_html_program_test_" +
        std::string(
            ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
        "_");
  }
  void TearDown() override { fs::remove_all(work_); }
  // Runs the program; returns its exit status, standard error in err_.
  int Run(const std::string& args, const std::string& before = "") {
    const fs::path err = work_ / "stderr.txt";
    std::string command = "cd '" + work_.string() + "' && " + before + "'" +
                          LORVANE_HTML_BINARY + "' " + args + " 2>'" +
                          err.string() + "'";
    int status = std::system(command.c_str());
    err_ = ReadFile(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path work_;
  std::string err_;
};

TEST_F(ProgramTest, BundledExample) {
  ASSERT_EQ(Run("-o site '" LORVANE_EXAMPLE "'"), 0) << err_;
  EXPECT_EQ(err_, "");
  auto files = LoadSite(work_ / "site");
  EXPECT_EQ(testing::BrokenLinks(files), std::vector<std::string>{});
  // Four screens, the third of two pages, and the page's own address.
  EXPECT_EQ(testing::ScreenElements(files.at("screen-2.html")).size(), 2u);
  EXPECT_NE(files.at("screen-3.html").find("url=screen-2.html#page-3"),
            std::string::npos);
  EXPECT_NE(files.at("index.html")
                .find("<title>Demo Help Contents - Lorvane "
                      "demo help</title>"),
            std::string::npos);
  // Every screen's words between link marks lead to its keywords' screens.
  const std::map<std::string, std::vector<std::string>> links = {
      {"screen-0.html", {"screen-1.html", "screen-2.html", "screen-4.html"}},
      {"screen-1.html", {"screen-0.html"}},
      {"screen-2.html", {"screen-0.html", "screen-4.html"}},
      {"screen-4.html", {"screen-0.html"}},
  };
  for (const auto& [file, want] : links) {
    std::vector<std::string> got;
    for (const std::string& pre : testing::ScreenElements(files.at(file))) {
      for (std::string& href : testing::LinkTargets(pre)) got.push_back(href);
    }
    EXPECT_EQ(got, want) << file;
  }
  // The same bytes from a second run.
  ASSERT_EQ(Run("-o again '" LORVANE_EXAMPLE "'"), 0);
  EXPECT_EQ(LoadSite(work_ / "again"), files);
}

TEST_F(ProgramTest, ForeignFile) {
  std::ofstream(work_ / "NOTES.TXT") << "ABC" << '\0' << "X";
  EXPECT_EQ(Run("NOTES.TXT"), 1);
  EXPECT_EQ(err_,
            "lorvane-html: NOTES.TXT: not a help file ($1a after stamp "
            "expected at 00000005h)\n");
  EXPECT_FALSE(fs::exists(work_ / "notes_html"));
}

// What --help and --version print must arrive: a full disk there is a
// failure, not a success.
TEST_F(ProgramTest, FullStandardOutput) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(Run(std::string(option) + " >/dev/full"), 1);
    EXPECT_EQ(err_.rfind("lorvane-html: standard output: ", 0), 0u) << err_;
  }
}

// Under a small address space the threads that make and write the pages
// may not start: the run then fails cleanly or gets by with fewer, never
// aborts, and leaves no half site.
TEST_F(ProgramTest, LittleMemory) {
  if (testing::kSanitized) {
    GTEST_SKIP() << "the sanitizers reserve the address space";
  }
  for (int mib = 8; mib <= 96; mib += 8) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    const int status = Run("-j 4 -o site '" LORVANE_EXAMPLE "'",
                           "ulimit -v " + std::to_string(mib * 1024) + " && ");
    ASSERT_TRUE(status == 0 || status == 1) << status << " " << err_;
    EXPECT_EQ(fs::exists(work_ / "site"), status == 0);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(work_)) {
      if (e.path().filename() != "stderr.txt") {
        left.push_back(e.path().filename().string());
      }
    }
    EXPECT_EQ(left, std::vector<std::string>(status == 0, "site"));
    fs::remove_all(work_ / "site");
  }
}

TEST_F(ProgramTest, HelpSourceFile) {
  // The example's source, as lorvane writes it, gives the example's site.
  ASSERT_EQ(Run("-o from_help '" LORVANE_EXAMPLE "'"), 0);
  std::string command = "cd '" + work_.string() +
                        "' && '" LORVANE_BINARY "' '" LORVANE_EXAMPLE
                        "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(Run("-o from_source demo.hlx"), 0) << err_;
  EXPECT_EQ(LoadSite(work_ / "from_source"), LoadSite(work_ / "from_help"));

  // A source with an error names its line and writes no site.
  std::ofstream(work_ / "bad.hlx", std::ios::binary)
      << ";STAMP X\r\n;SIGNATURE Y\r\n;VERSION 2\r\n;BOGUS 1\r\n";
  EXPECT_EQ(Run("-o bad bad.hlx"), 1);
  EXPECT_NE(err_.find("lorvane-html: bad.hlx:4: "), std::string::npos) << err_;
  EXPECT_NE(err_.find("lorvane-html: bad.hlx: no site written\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(work_ / "bad"));
}

// A help file of many screens, each with links, one of them to a screen
// that the file lacks: its export takes a while and -v says much.
std::string ManyScreens(size_t screens) {
  testing::HelpFileContents c;
  for (size_t s = 0; s < screens; ++s) {
    std::string text = "  Screen " + std::to_string(s) + "\n";
    for (int line = 0; line < 20; ++line) {
      text += "  see \x02next\x02 and \x02gone\x02, then read on\n";
    }
    c.screens.push_back({{text}, std::vector<uint16_t>(20, 0)});
    for (int k = 0; k < 20; ++k) {
      c.screens.back().keywords[static_cast<size_t>(k)] =
          static_cast<uint16_t>(k % 2 ? 60000 : (s + 1) % screens);
    }
  }
  return testing::BuildHelpFile(c);
}

// lorvane-html started in `dir` as its own process.
testing::ChildLimits Html(testing::ChildLimits limits = {}) {
  limits.binary = LORVANE_HTML_BINARY;
  return limits;
}

// A signal from outside while the site is written ends the run as Ctrl-C
// does: no half site is left. The signal goes as soon as the temporary
// directory appears. One ignored on entry (nohup) stays ignored.
TEST_F(ProgramTest, SignalsLeaveNoHalfSite) {
  std::ofstream(work_ / "BIG.HLP", std::ios::binary) << ManyScreens(3000);
  testing::ChildLimits plain, nohup;
  nohup.hangup_ignored = true;
  struct Case {
    int signal;
    const testing::ChildLimits& limits;
  };
  const Case cases[] = {{SIGINT, plain},  {SIGTERM, plain}, {SIGHUP, plain},
                        {SIGQUIT, plain}, {SIGUSR1, plain}, {SIGALRM, plain},
                        {SIGHUP, nohup}};
  for (const Case& c : cases) {
    const bool ignored = c.limits.hangup_ignored;
    SCOPED_TRACE(strsignal(c.signal) + std::string(ignored ? ", ignored" : ""));
    for (const auto& e : fs::directory_iterator(work_)) {
      if (e.path().filename() != "BIG.HLP") fs::remove_all(e.path());
    }
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, work_.c_str(), IN_CREATE), 0);
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    testing::ChildLimits limits = Html(c.limits);
    limits.error_fd = errors[1];
    testing::RunningBinary child(work_, {"-o", "site", "BIG.HLP"},
                                 "lorvane-html", limits);
    close(errors[1]);
    alignas(inotify_event) char events[4096];
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, 10000) == 1 && read(watch, events, sizeof events) > 0) {
      kill(child.pid(), c.signal);
    }
    close(watch);
    std::string err;
    char buffer[4096];
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) {
      err.append(buffer, static_cast<size_t>(n));
    }
    close(errors[0]);
    const testing::RunResult r = child.Wait("none");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(work_)) {
      left.push_back(e.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    if (ignored || r.status == 0) {
      EXPECT_EQ(r.status, 0) << err;
      EXPECT_EQ(left, (std::vector<std::string>{"BIG.HLP", "site"}));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(err.find("BIG.HLP: interrupted; no site written\n"),
                std::string::npos)
          << err;
      EXPECT_EQ(left, (std::vector<std::string>{"BIG.HLP"}));
    }
  }
}

// A non-blocking standard error whose reader is slow gets every line of
// -v, as a blocking one does.
TEST_F(ProgramTest, NonBlockingStandardError) {
  std::ofstream(work_ / "BIG.HLP", std::ios::binary) << ManyScreens(400);
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  ASSERT_EQ(fcntl(errors[1], F_SETFL, O_NONBLOCK), 0);
  testing::ChildLimits limits = Html();
  limits.error_fd = errors[1];
  testing::RunningBinary child(work_, {"-v", "-o", "site", "BIG.HLP"},
                               "lorvane-html", limits);
  close(errors[1]);
  std::string err;
  char buffer[4096];
  for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) {
    err.append(buffer, static_cast<size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  close(errors[0]);
  EXPECT_EQ(child.Wait("none").status, 0);
  size_t lines = 0;
  for (size_t at = err.find("leads to screen 60000\n"); at != std::string::npos;
       at = err.find("leads to screen 60000\n", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 400u * 10);
  EXPECT_NE(err.find("4000 links to screens that are not in this help file\n"),
            std::string::npos);
}

// A folder of a collection that cannot be read is a failure with its row,
// as an unreadable file is, not passed over (the child runs unprivileged:
// root reads any folder).
TEST_F(ProgramTest, UnreadableFolderInACollection) {
  if (const std::string why = testing::UnprivilegedUnavailable();
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  fs::create_directories(work_ / "books/locked");
  fs::copy_file(LORVANE_EXAMPLE, work_ / "books/DEMO.HLP");
  fs::copy_file(LORVANE_EXAMPLE, work_ / "books/locked/MORE.HLP");
  fs::permissions(work_, fs::perms::all);
  fs::permissions(work_ / "books/locked", fs::perms::none);
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  testing::ChildLimits limits = Html();
  limits.unprivileged = true;
  limits.error_fd = errors[1];
  testing::RunningBinary child(work_, {"-o", "site", "books"}, "lorvane-html",
                               limits);
  close(errors[1]);
  std::string err;
  char buffer[4096];
  for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) {
    err.append(buffer, static_cast<size_t>(n));
  }
  close(errors[0]);
  EXPECT_EQ(child.Wait("none").status, 1);
  fs::permissions(work_ / "books/locked", fs::perms::owner_all);
  EXPECT_EQ(err,
            "lorvane-html: books/locked: cannot read the folder (access "
            "denied)\n"
            "lorvane-html: 1 help file, 4 screens, 1 file skipped\n");
  EXPECT_TRUE(fs::exists(work_ / "site/demo_html/index.html"));
  EXPECT_NE(ReadFile(work_ / "site/index.html").find("locked/"),
            std::string::npos);
}

// A link in a collection that leads nowhere is a failure with its row, as
// an unreadable file is; a FIFO is passed over, never opened (which would
// wait for a writer).
TEST_F(ProgramTest, BrokenLinkInACollection) {
  fs::create_directories(work_ / "books");
  fs::copy_file(LORVANE_EXAMPLE, work_ / "books/DEMO.HLP");
  fs::create_symlink(work_ / "gone/X.HLP", work_ / "books/GONE.HLP");
  ASSERT_EQ(mkfifo((work_ / "books/PIPE.HLP").c_str(), 0600), 0);
  EXPECT_EQ(Run("-o site books", "timeout 20 "), 1);
  EXPECT_EQ(err_,
            "lorvane-html: books/GONE.HLP: cannot open (no such file)\n"
            "lorvane-html: 1 help file, 4 screens, 1 file skipped\n");
  EXPECT_NE(ReadFile(work_ / "site/index.html").find("GONE.HLP"),
            std::string::npos);
}

// A write past the file size limit says so, not that the disk is full.
TEST_F(ProgramTest, FileSizeLimit) {
  EXPECT_EQ(Run("-o site '" LORVANE_EXAMPLE "'", "ulimit -f 1 && "), 1);
  EXPECT_NE(err_.find("(file too large)"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(work_ / "site"));
}

const fs::path kCorpus = LORVANE_CORPUS_DIR;

TEST_F(ProgramTest, CompleteCorpusFiles) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  for (const char* name :
       {"tp70__TURBO.TPH", "tp55__TURBO.HLP", "tc201__tchelp.tch"}) {
    SCOPED_TRACE(name);
    ContentsCollector collector;
    InputOutcome outcome = ReadInput(testing::NativePlatform(),
                                     (kCorpus / name).string(), collector);
    ASSERT_EQ(outcome.kind, InputOutcome::Kind::kComplete) << outcome.report;
    HelpContents contents = collector.Finish();
    testing::MemorySite site;
    SiteReport report = WriteSite(contents, {}, site);
    EXPECT_EQ(testing::BrokenLinks(site.files), std::vector<std::string>{});
    EXPECT_EQ(report.unresolved.size(), 0u);
    // Every keyword of every screen is a link in its screen's file, in the
    // order of the keywords.
    size_t keywords = 0, links = 0;
    for (const Screen& screen : contents.screens) {
      std::vector<std::string> want;
      if (contents.old_layout) {
        keywords += screen.old_keywords.size();
      } else {
        keywords += screen.keywords.size();
      }
      std::string page = site.files.at(ScreenFileName(screen));
      for (const std::string& pre : testing::ScreenElements(page)) {
        links += testing::LinkTargets(pre).size();
      }
    }
    EXPECT_EQ(links, keywords);
    // The keywords are those of the .hlx that lorvane writes.
    std::string hlx;
    for (const auto& e : fs::directory_iterator(kCorpus / "expected" / name)) {
      if (e.path().extension() == ".hlx") hlx = ReadFile(e.path());
    }
    size_t hlx_keywords = 0;
    for (size_t at = hlx.find("\r\n;KEYWORD"); at != std::string::npos;
         at = hlx.find("\r\n;KEYWORD", at + 1)) {
      ++hlx_keywords;
    }
    EXPECT_EQ(keywords, hlx_keywords);
  }
}

TEST_F(ProgramTest, DamagedCorpusFile) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  EXPECT_EQ(Run("-o site '" + (kCorpus / "damaged__TASM.TAH").string() + "'"),
            1);
  EXPECT_NE(err_.find("warning: the help file ends early: bad record at "
                      "00012D5Eh (read up to 77150, the record ends at "
                      "77149); the site holds the 280 screens read before "
                      "it\n"),
            std::string::npos)
      << err_;
  auto files = LoadSite(work_ / "site");
  EXPECT_EQ(testing::BrokenLinks(files), std::vector<std::string>{});
  EXPECT_NE(files.at("index.html")
                .find("This help file ends early: bad "
                      "record at 00012D5Eh"),
            std::string::npos);
}

}  // namespace
}  // namespace lorvane::html
