// The driver of lorvane-html: options and usage, the site directory and its
// replacement, the reports and the exit statuses. The input file is not
// read: the reader reads a builder help file from memory instead, and the
// test says how the reading ends.
#include "lorvane-html/html_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "help_file_builder.h"
#include "helpfile/read/read_help_file.h"
#include "io/memory_input.h"
#include "run_support.h"
#include "site_files.h"

namespace lorvane::html {
namespace {

namespace fs = std::filesystem;

InputOutcome Ends(InputOutcome::Kind kind, std::string report) {
  InputOutcome outcome;
  outcome.kind = kind;
  outcome.report = std::move(report);
  return outcome;
}

// The events of the builder's help file of `contents`, as the reader reads
// them, up to EndOfHelpFile.
void ReadBuilt(const testing::HelpFileContents& contents, HelpHandler& h) {
  const std::string file = testing::BuildHelpFile(contents);
  MemoryInput input(file);
  ReadHelpFile(input, h);
  h.EndOfHelpFile();
}

testing::HelpFileContents Small() {
  testing::HelpFileContents c;
  c.screens = {{{"  Contents\n  \x02Next\x02 \x02Gone\x02\n"}, {1, 77}},
               {{"  Next\n"}, {0}}};
  return c;
}

class HtmlRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    dir_ = testing::NewTempFolder(
        "lorvane_html_run_test_" +
        std::string(
            ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
        "_");
    fs::current_path(dir_);
    std::ofstream("HELP.TPH") << "not read: the reader reads a builder file";
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }

  // What a run on `platform` is given: out_ and err_ gather its output,
  // and the input reads as Small().
  HtmlRunIo SmallOn(Platform& platform) {
    HtmlRunIo io;
    io.out = [this](std::string_view s) { out_ += s; };
    io.err = [this](std::string_view s) { err_ += s; };
    io.platform = &platform;
    io.read = [](const std::string&, HelpHandler& h) {
      ReadBuilt(Small(), h);
      return InputOutcome();
    };
    return io;
  }
  // Runs with `outcome` as what the reading ends with, after the events of
  // `contents`.
  int Run(std::vector<std::string> args, InputOutcome outcome = InputOutcome(),
          testing::HelpFileContents contents = Small()) {
    out_.clear();
    err_.clear();
    args.insert(args.begin(), "lorvane-html");
    HtmlRunIo io;
    io.out = [this](std::string_view s) { out_ += s; };
    io.err = [this](std::string_view s) { err_ += s; };
    io.platform = &testing::NativePlatform();
    io.read = [outcome, contents](const std::string&, HelpHandler& h) {
      if (outcome.kind != InputOutcome::Kind::kForeign) {
        ReadBuilt(contents, h);
      }
      return outcome;
    };
    return RunHtml(args, io);
  }
  static std::string ReadBack(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)),
                       std::istreambuf_iterator<char>());
  }
  // The names in the test's directory.
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path old_cwd_, dir_;
  std::string out_, err_;
};

TEST_F(HtmlRunTest, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-x", "HELP.TPH"},
      {"HELP.TPH", "OTHER"},
      {"-o"},
      {"HELP.TPH", "--css"},
      {"-o", "a", "-o", "b", "HELP.TPH"},
      {"-o", "", "HELP.TPH"},
      {"--force"},
      {"-o", "-", "HELP.TPH"},  // standard output, for the other programs
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), kExitUsage) << ::testing::PrintToString(args);
    EXPECT_NE(err_.find("usage: lorvane-html [-o DIR]"), std::string::npos);
    EXPECT_EQ(out_, "");
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"HELP.TPH"});
  // A directory named '-' by a path.
  EXPECT_EQ(Run({"-o", "./-", "HELP.TPH"}), kExitOk) << err_;
  EXPECT_TRUE(fs::exists("-/index.html"));
}

TEST_F(HtmlRunTest, HelpAndVersion) {
  EXPECT_EQ(Run({"--help"}), kExitOk);
  EXPECT_NE(out_.find("--css FILE"), std::string::npos);
  EXPECT_NE(out_.find("--keep-lines"), std::string::npos);
  EXPECT_NE(out_.find("--single-page"), std::string::npos);
  EXPECT_EQ(Run({"--version"}), kExitOk);
  EXPECT_EQ(out_.rfind("lorvane-html ", 0), 0u);
  EXPECT_EQ(err_, "");
}

TEST_F(HtmlRunTest, DefaultDirectoryNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"TURBO.TPH", "turbo_html"}, {"docs/TCHELP.TCH", "tchelp_html"},
      {"Help", "help_html"},       {"a.b.HLP", "a.b_html"},
      {".HLP", ".hlp_html"},       {"dir/", "dir_html"},
      {".", "help_html"},
  };
  for (auto [input, want] : cases) {
    EXPECT_EQ(DefaultSiteDirectory(input), want) << input;
  }
}

TEST_F(HtmlRunTest, CompleteExportWritesOnlyItsDirectory) {
  EXPECT_EQ(Run({"HELP.TPH"}), kExitOk);
  // One summary line for the link to screen 77, nothing else.
  EXPECT_EQ(err_,
            "lorvane-html: HELP.TPH: 1 link to screens that are not in this "
            "help file\n");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"HELP.TPH", "help_html"}));
  for (const char* f :
       {"index.html", "screen-0.html", "screen-1.html", "names.html",
        "search.html", "search-index.js", "style.css", "site.js"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::path("help_html") / f)) << f;
  }
  EXPECT_EQ(Run({"-o", "trailing/", "HELP.TPH"}), kExitOk);
  EXPECT_TRUE(fs::exists("trailing/index.html"));
  EXPECT_EQ(Run({"-v", "-o", "other", "--", "HELP.TPH"}), kExitOk);
  EXPECT_NE(
      err_.find("lorvane-html: screen-0.html: \"Gone\" leads to screen 77\n"),
      std::string::npos);
  EXPECT_TRUE(fs::is_directory("other"));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"HELP.TPH", "help_html",
                                                 "other", "trailing"}));
}

TEST_F(HtmlRunTest, ExistingDirectory) {
  fs::create_directory("site");
  std::ofstream("site/mine.txt") << "keep";
  EXPECT_EQ(Run({"-o", "site", "HELP.TPH"}), kExitFailed);
  EXPECT_NE(err_.find("site: exists and is not empty"), std::string::npos);
  EXPECT_TRUE(fs::exists("site/mine.txt"));

  // --force replaces an earlier site only, never a DIR of other files; a
  // file under the name of the old site's place is passed over.
  fs::create_directories("site/photos");
  std::ofstream("site/photos/me.jpg") << "keep";
  EXPECT_EQ(Run({"-o", "site", "--force", "HELP.TPH"}), kExitFailed);
  EXPECT_EQ(err_,
            "lorvane-html: site: holds mine.txt, which is no file of a site; "
            "it is not replaced\n");
  fs::remove("site/mine.txt");
  EXPECT_EQ(Run({"-o", "site", "--force", "HELP.TPH"}), kExitFailed);
  EXPECT_NE(err_.find("site: holds photos/me.jpg, which is no file"),
            std::string::npos);
  EXPECT_TRUE(fs::exists("site/photos/me.jpg"));
  fs::remove_all("site/photos");
  EXPECT_EQ(Run({"-o", "site", "HELP.TPH"}), kExitOk);
  std::ofstream(".site.old-1") << "keep";
  EXPECT_EQ(Run({"-o", "site", "--force", "HELP.TPH"}), kExitOk) << err_;
  EXPECT_TRUE(fs::exists("site/index.html"));
  EXPECT_EQ(ReadBack(".site.old-1"), "keep");
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{".site.old-1", "HELP.TPH", "site"}));
  fs::remove(".site.old-1");

  // An empty directory is taken as it is; a file of that name is not.
  fs::create_directory("empty");
  EXPECT_EQ(Run({"-o", "empty", "HELP.TPH"}), kExitOk);
  EXPECT_TRUE(fs::exists("empty/index.html"));
  std::ofstream("plain") << "x";
  EXPECT_EQ(Run({"-o", "plain", "--force", "HELP.TPH"}), kExitFailed);
  EXPECT_NE(err_.find("plain: exists and is not a directory"),
            std::string::npos);
  // DIR in a folder that is not there, or in a file: said of DIR.
  const std::string here = fs::current_path().string();
  EXPECT_EQ(Run({"-o", "none/site", "HELP.TPH"}), kExitFailed);
  EXPECT_EQ(err_, "lorvane-html: none/site: its folder " + here +
                      "/none does not exist\n");
  EXPECT_EQ(Run({"-o", "plain/site", "HELP.TPH"}), kExitFailed);
  EXPECT_EQ(err_, "lorvane-html: plain/site: its folder " + here +
                      "/plain is not a directory\n");
  EXPECT_FALSE(fs::exists("none"));
  // A link to a directory: the rename would replace the link itself.
  fs::create_directory_symlink("empty", "link");
  EXPECT_EQ(Run({"-o", "link/", "--force", "HELP.TPH"}), kExitFailed);
  EXPECT_NE(err_.find("link/: is a symbolic link; it is not replaced"),
            std::string::npos)
      << err_;
  EXPECT_TRUE(fs::is_symlink("link"));
}

TEST_F(HtmlRunTest, ForceNeverRemovesTheInputOrTheCurrentDirectory) {
  fs::create_directory("docs");
  std::ofstream("docs/HELP.TPH") << "x";
  EXPECT_EQ(Run({"-o", "docs", "--force", "docs/HELP.TPH"}), kExitFailed);
  EXPECT_TRUE(fs::exists("docs/HELP.TPH"));
  EXPECT_EQ(Run({"-o", ".", "--force", "HELP.TPH"}), kExitFailed);
  EXPECT_NE(err_.find("holds the current directory or the input"),
            std::string::npos);
  EXPECT_TRUE(fs::exists("HELP.TPH"));

  // A folder's export into a DIR inside that folder: an earlier site there
  // is replaced, but not a DIR that holds other files of the folder.
  fs::create_directories("books/site");
  fs::copy_file("HELP.TPH", "books/HELP.TPH");
  std::ofstream("books/site/index.html")
      << "<meta name=\"generator\" content=\"lorvane-html\">";
  EXPECT_EQ(Run({"-o", "books/site", "--force", "books"}), kExitOk) << err_;
  EXPECT_TRUE(fs::exists("books/site/catalogue-index.js"));
  fs::copy_file("HELP.TPH", "books/site/MORE.TPH");
  EXPECT_EQ(Run({"-o", "books/site", "--force", "books"}), kExitFailed);
  EXPECT_NE(err_.find("holds MORE.TPH, which is no file of a site"),
            std::string::npos)
      << err_;
  EXPECT_TRUE(fs::exists("books/site/MORE.TPH"));

  // A website of the user's own, of pages and style sheets alone, is no
  // earlier site either.
  fs::create_directory("mine");
  std::ofstream("mine/index.html") << "<p>my page</p>";
  std::ofstream("mine/mine.css") << "body {}";
  EXPECT_EQ(Run({"-o", "mine", "--force", "HELP.TPH"}), kExitFailed);
  EXPECT_NE(err_.find("mine: holds no site that lorvane-html wrote"),
            std::string::npos)
      << err_;
  EXPECT_TRUE(fs::exists("mine/mine.css"));
}

TEST_F(HtmlRunTest, ForeignFileWritesNothing) {
  EXPECT_EQ(Run({"HELP.TPH"},
                Ends(InputOutcome::Kind::kForeign, "$1a after stamp expected")),
            kExitFailed);
  EXPECT_EQ(err_,
            "lorvane-html: HELP.TPH: not a help file ($1a after stamp "
            "expected)\n");
  EXPECT_EQ(Listing(), std::vector<std::string>{"HELP.TPH"});
}

TEST_F(HtmlRunTest, EarlyEndExportsWhatWasRead) {
  EXPECT_EQ(Run({"HELP.TPH"}, Ends(InputOutcome::Kind::kEndedEarly,
                                   "bad record at 00000123h")),
            kExitFailed);
  EXPECT_NE(err_.find("lorvane-html: HELP.TPH: warning: the help file ends "
                      "early: bad record at 00000123h; the site holds the 2 "
                      "screens read before it\n"),
            std::string::npos);
  std::ifstream in("help_html/screen-1.html");
  std::string page((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  EXPECT_NE(page.find("This help file ends early: bad record at 00000123h."),
            std::string::npos);
}

// The native platform, but a disk that is full for every file made.
class FullDiskPlatform : public ForwardingPlatform {
 public:
  FullDiskPlatform() : ForwardingPlatform(testing::NativePlatform()) {}
  std::unique_ptr<OutputFile> CreateForWriting(const std::string&) override {
    throw IoError(IoErrorKind::kNoSpace, IoOperation::kCreateForWriting);
  }
};

TEST_F(HtmlRunTest, FailedWriteLeavesNoSite) {
  FullDiskPlatform platform;
  HtmlRunIo io = SmallOn(platform);
  EXPECT_EQ(RunHtml({"lorvane-html", "-o", "site", "HELP.TPH"}, io),
            kExitFailed);
  EXPECT_NE(err_.find("no site written"), std::string::npos) << err_;
  EXPECT_EQ(Listing(), std::vector<std::string>{"HELP.TPH"});
}

// The native platform, but for the keyboard interrupt, which comes after
// a given number of questions.
class InterruptingPlatform : public ForwardingPlatform {
 public:
  explicit InterruptingPlatform(int questions)
      : ForwardingPlatform(testing::NativePlatform()), left_(questions) {}
  bool ConsoleIsTerminal() override { return false; }
  bool InterruptRequested() override { return --left_ < 0; }

 private:
  std::atomic<int> left_;
};

TEST_F(HtmlRunTest, InterruptLeavesNoSite) {
  // Asked to stop after reading, or once the site is being written.
  for (int questions : {0, 1, 3}) {
    InterruptingPlatform platform(questions);
    HtmlRunIo io = SmallOn(platform);
    err_.clear();
    EXPECT_EQ(RunHtml({"lorvane-html", "HELP.TPH"}, io), kExitFailed);
    EXPECT_EQ(err_, "lorvane-html: HELP.TPH: interrupted; no site written\n");
    EXPECT_EQ(Listing(), std::vector<std::string>{"HELP.TPH"});
  }
}

// A keyboard interrupt while the input is being opened is an interrupt like
// any other, not an exception that ends the program.
class InterruptedOpenPlatform : public InterruptingPlatform {
 public:
  InterruptedOpenPlatform() : InterruptingPlatform(1 << 20) {}
  std::unique_ptr<InputFile> OpenForReading(const std::string&) override {
    throw InterruptStop();
  }
};

TEST_F(HtmlRunTest, InterruptWhileOpeningTheInput) {
  InterruptedOpenPlatform platform;
  HtmlRunIo io;
  io.out = [this](std::string_view s) { out_ += s; };
  io.err = [this](std::string_view s) { err_ += s; };
  io.platform = &platform;
  EXPECT_EQ(RunHtml({"lorvane-html", "HELP.TPH"}, io), kExitFailed);
  EXPECT_EQ(err_, "lorvane-html: HELP.TPH: interrupted; no site written\n");
  EXPECT_EQ(Listing(), std::vector<std::string>{"HELP.TPH"});
  // --force opens the earlier site's index.html, to tell it is one.
  EXPECT_EQ(Run({"-o", "site", "HELP.TPH"}), kExitOk) << err_;
  const std::string earlier = ReadBack("site/index.html");
  err_.clear();
  EXPECT_EQ(RunHtml({"lorvane-html", "--force", "-o", "site", "HELP.TPH"}, io),
            kExitFailed);
  EXPECT_EQ(err_, "lorvane-html: HELP.TPH: interrupted; no site written\n");
  EXPECT_EQ(ReadBack("site/index.html"), earlier);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"HELP.TPH", "site"}));
}

// The native platform, noting each flush of the file system and whether the
// site had taken DIR's place by then.
class FlushNotingPlatform : public InterruptingPlatform {
 public:
  FlushNotingPlatform() : InterruptingPlatform(1 << 20) {}
  bool FlushFileSystem(const std::string& path) override {
    flushes.push_back(fs::path(path).filename().string() +
                      (fs::exists("site/index.html") ? ", site in place"
                                                     : ", site not in place"));
    return true;
  }
  std::vector<std::string> flushes;
};

// No flush by default; --sync flushes once, before the site takes DIR's
// place, for a single help file and for a folder alike.
TEST_F(HtmlRunTest, SyncFlushesOnceBeforeTheRename) {
  fs::create_directory("books");
  std::ofstream("books/HELP.TPH") << "not read either";
  const std::vector<std::string> none, once = {
                                           ".site.partial-1, site not in "
                                           "place"};
  struct Case {
    std::vector<std::string> args;
    const std::vector<std::string>& flushes;
  };
  const Case cases[] = {
      {{"-o", "site", "HELP.TPH"}, none},
      {{"--sync", "-o", "site", "HELP.TPH"}, once},
      {{"--sync", "-o", "site", "books"}, once},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fs::remove_all("site");
    FlushNotingPlatform platform;
    HtmlRunIo io = SmallOn(platform);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "lorvane-html");
    EXPECT_EQ(RunHtml(args, io), kExitOk) << err_;
    EXPECT_EQ(platform.flushes, c.flushes);
    EXPECT_TRUE(fs::exists("site/index.html"));
  }
}

// Memory that runs out while the input is read is a failure told as such,
// with no site, not an abort.
TEST_F(HtmlRunTest, OutOfMemoryWhileReading) {
  HtmlRunIo io;
  io.out = [this](std::string_view s) { out_ += s; };
  io.err = [this](std::string_view s) { err_ += s; };
  io.platform = &testing::NativePlatform();
  io.read = [](const std::string&, HelpHandler&) -> InputOutcome {
    throw std::bad_alloc();
  };
  EXPECT_EQ(RunHtml({"lorvane-html", "-o", "site", "HELP.TPH"}, io),
            kExitFailed);
  EXPECT_EQ(err_, "lorvane-html: HELP.TPH: out of memory; no site written\n");
  EXPECT_FALSE(fs::exists("site"));
}

TEST_F(HtmlRunTest, UserStyleSheet) {
  std::ofstream("my.css") << "pre { font-size: 20px; }";
  EXPECT_EQ(Run({"--css", "my.css", "HELP.TPH"}), kExitOk);
  EXPECT_TRUE(fs::exists("help_html/user.css"));
  EXPECT_EQ(Run({"--css=none.css", "-o", "x", "HELP.TPH"}), kExitFailed);
  EXPECT_NE(err_.find("none.css: cannot read the style sheet"),
            std::string::npos);
  EXPECT_FALSE(fs::exists("x"));
  // A folder is no style sheet, though the system opens it.
  fs::create_directory("styles");
  EXPECT_EQ(Run({"--css", "styles", "-o", "x", "HELP.TPH"}), kExitFailed);
  EXPECT_NE(err_.find("styles: cannot read the style sheet"),
            std::string::npos);
  EXPECT_FALSE(fs::exists("x"));
  // One past any style sheet's size, and an endless one, are refused before
  // they fill the memory.
  std::ofstream("huge.css").close();
  fs::resize_file("huge.css", (size_t{16} << 20) + 1);
  for (const char* sheet : {"huge.css", "/dev/zero"}) {
    SCOPED_TRACE(sheet);
    EXPECT_EQ(Run({"--css", sheet, "-o", "x", "HELP.TPH"}), kExitFailed);
    EXPECT_NE(err_.find(std::string(sheet) +
                        ": cannot read the style sheet (larger than 16 MiB)"),
              std::string::npos)
        << err_;
    EXPECT_FALSE(fs::exists("x"));
  }
}

// A help file's site made from the screens kept whole and from a second
// reading a few screens at a time are the same, byte for byte, with the
// same reports and status: on inputs whose screens lead to one another in
// every way the site follows across screens.
TEST_F(HtmlRunTest, SecondReadingMakesTheSameSite) {
  using testing::Bytes;
  using testing::HelpFileBuilder;
  // Further pages (their screen-P.html), links to them, to a screen the
  // file lacks and back; index names of one and of two targets, one a
  // further page, tags; the main index on a later screen.
  // The builder numbers the pages in file order: 0; 1 2; 3 4 5; 6; 7.
  testing::HelpFileContents pages;
  pages.main_index = 6;
  pages.screens = {
      {{"  Intro\n  \x02Keys\x02 \x02Gone\x02\n"}, {7, 900}},
      {{"  Editing (1 of 2)\n  \x02"
        "Back\x02\n",
        "  Editing (2 of 2)\n"},
       {0}},
      {{"  Menus\n", "  Menus, more\n", "\n"}, {}},
      {{"  Contents \x02"
        "Edit\x02 \x02More\x02\n"},
       {2, 4}},
      {{"  Keys\n  \x02Page two\x02\n"}, {2}},
  };
  pages.index = {{"Keys", 7},  {"Editing", 1}, {"Editing", 2},
                 {"Menus", 3}, {"Menus", 4},   {"Nowhere", 700}};
  pages.tags = {{0xFFFF, "A test"}, {2, "Editing: the next page"}};
  const std::string built = testing::BuildHelpFile(pages);
  // Texts that no context names, then the context table, which makes each
  // of its numbers an alias of one of them: its numbers lead where the
  // plan could not know them at first.
  HelpFileBuilder late;
  late.Prologue("LATE HELP FILE", "G", 52, 0);
  late.Record(testing::kHeader, testing::HeaderBody9(4, 1, 25, 80, 0));
  late.Record(testing::kCompression, testing::CompressionBody(" etaonis"));
  std::vector<uint32_t> offsets;
  for (const char* text : {"  one \x02to three\x02\n", "  two\n",
                           "  three \x02nowhere\x02\n", "  four\n"}) {
    offsets.push_back(static_cast<uint32_t>(late.Size()));
    late.Record(testing::kText, testing::EncodeText(" etaonis", text));
    late.Record(testing::kKeywords, testing::KeywordBody(0, 0, {3, 9}));
  }
  late.Record(testing::kContexts,
              testing::ContextBody({offsets[1], offsets[0], offsets[3],
                                    offsets[2], offsets[1]}));
  // A source whose screens without a number name their places out of
  // order, some twice: files of one name told apart.
  const std::string source =
      ";STAMP TURBO PASCAL HELP FILE.\r\n;SIGNATURE $*$* &&&&$*$\r\n"
      ";VERSION 2\r\n;COMMENT FormatVersion 52 (TP70)\r\n;HEIGHT 25\r\n"
      ";WIDTH 80\r\n;LMARGIN 0\r\n\r\n\r\n"
      ";SCREEN noscreen5\r\nfive\r\n;ENDSCREEN\r\n\r\n\r\n"
      ";SCREEN noscreen3\r\nthree\r\n;ENDSCREEN\r\n\r\n\r\n"
      ";SCREEN noscreen5\r\nfive again\r\n;ENDSCREEN\r\n\r\n\r\n"
      ";SCREEN noscreen3\r\nthree again\r\n;ENDSCREEN\r\n\r\n\r\n"
      ";SCREEN 1\r\none\r\n;ENDSCREEN\r\n\r\n"
      ";COMMENT thats all, folks\r\n";
  struct Input {
    std::string name, bytes;
  };
  const std::vector<Input> inputs = {
      {"PAGES.TPH", built},
      // Read up to a stop: the report on top of every page.
      {"SHORT.TPH", built.substr(0, built.size() - 20)},
      {"LATE.TPH", late.Build()},
      {"ODD.HLX", source},
  };
  // Every file of the site in DIR, by name.
  auto site = [](const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
      files[e.path().filename().string()] = ReadBack(e.path());
    }
    fs::remove_all(dir);
    return files;
  };
  for (const Input& input : inputs) {
    std::ofstream(input.name, std::ios::binary) << input.bytes;
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{
             {}, {"--single-page"}, {"--keep-lines"}}) {
      // Kept whole, then read again a screen, two and seven at a time.
      std::map<std::string, std::string> first;
      std::string first_err;
      int first_status = 0;
      for (const size_t batch : {size_t{0}, size_t{1}, size_t{2}, size_t{7}}) {
        HtmlRunIo io;
        std::string err;
        io.out = [](std::string_view) {};
        io.err = [&](std::string_view s) { err += s; };
        io.platform = &testing::NativePlatform();
        io.two_passes = batch > 0;
        if (batch > 0) io.batch_screens = batch;
        std::vector<std::string> args = {"lorvane-html", "-v", "-o", "out"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(input.name);
        const int status = RunHtml(args, io);
        std::map<std::string, std::string> files = site("out");
        const std::string what = input.name + " " +
                                 (options.empty() ? "" : options[0]) +
                                 " batch " + std::to_string(batch);
        if (batch == 0) {
          first = std::move(files);
          first_err = err;
          first_status = status;
          EXPECT_GE(first.size(), 4u) << what << err;
          if (input.name == "PAGES.TPH" && options.empty()) {
            // A further page's redirect, and its own title in the index.
            EXPECT_EQ(first.count("screen-4.html"), 1u);
            EXPECT_NE(first["names.html"].find(">Menus, more</a>"),
                      std::string::npos);
          }
          if (input.name == "LATE.TPH" && options.empty()) {
            EXPECT_EQ(first.count("screen-3.html"), 1u);  // an alias
          }
          continue;
        }
        EXPECT_EQ(status, first_status) << what;
        EXPECT_EQ(err, first_err) << what;
        EXPECT_EQ(files.size(), first.size()) << what;
        for (const auto& [name, text] : first) {
          EXPECT_EQ(files[name], text) << what << ": " << name;
        }
      }
    }
  }
}

// Reads that fail once this many bytes of any file have been read.
class FailingReadPlatform : public ForwardingPlatform {
 public:
  explicit FailingReadPlatform(size_t good)
      : ForwardingPlatform(testing::NativePlatform()), good_(good) {}
  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override {
    class Failing : public InputFile {
     public:
      Failing(std::unique_ptr<InputFile> file, size_t good)
          : file_(std::move(file)), left_(good) {}
      size_t Read(uint8_t* dst, size_t size) override {
        if (left_ == 0) throw IoError(IoErrorKind::kDevice, IoOperation::kRead);
        const size_t n = file_->Read(dst, std::min(size, left_));
        left_ -= n;
        return n;
      }
      void Close() override { file_->Close(); }

     private:
      std::unique_ptr<InputFile> file_;
      size_t left_;
    };
    return std::make_unique<Failing>(ForwardingPlatform::OpenForReading(path),
                                     good_);
  }

 private:
  size_t good_;
};

// A help file held for a second reading ends where a read fails as one
// read as it comes does, with the same report, on both readings.
TEST_F(HtmlRunTest, AFailedReadEndsBothReadingsAlike) {
  testing::HelpFileContents c = Small();
  for (int i = 0; i < 40; ++i) {
    c.screens.push_back({{"  More " + std::to_string(i) + "\n"}, {}});
  }
  const std::string file = testing::BuildHelpFile(c);
  std::ofstream("FAILS.TPH", std::ios::binary) << file;
  FailingReadPlatform platform(file.size() / 2);
  ContentsCollector streamed, held;
  const InputOutcome as_it_comes =
      ReadInput(platform, "FAILS.TPH", streamed, true, nullptr, false);
  const InputOutcome whole =
      ReadInput(platform, "FAILS.TPH", held, true, nullptr, true);
  ASSERT_EQ(as_it_comes.kind, InputOutcome::Kind::kEndedEarly);
  EXPECT_NE(as_it_comes.report.find("a read failed at"), std::string::npos);
  EXPECT_EQ(whole.kind, as_it_comes.kind);
  EXPECT_EQ(whole.report, as_it_comes.report);
  const size_t screens = held.Finish().screens.size();
  EXPECT_GT(screens, 2u);
  EXPECT_EQ(screens, streamed.Finish().screens.size());
  ContentsCollector again;
  ASSERT_TRUE(ReadAgain(whole, again));
  EXPECT_EQ(again.Finish().screens.size(), screens);
  // The run: the same report and status kept whole and read again.
  std::vector<std::string> errs;
  for (const bool twice : {false, true}) {
    HtmlRunIo io;
    std::string err;
    io.out = [](std::string_view) {};
    io.err = [&](std::string_view s) { err += s; };
    io.platform = &platform;
    io.two_passes = twice;
    io.batch_screens = 3;
    EXPECT_EQ(RunHtml({"lorvane-html", "-o", "out", "FAILS.TPH"}, io),
              kExitFailed);
    fs::remove_all("out");
    errs.push_back(err);
  }
  EXPECT_NE(errs[0].find("ends early: a read failed at"), std::string::npos)
      << errs[0];
  EXPECT_EQ(errs[1], errs[0]);
}

}  // namespace
}  // namespace lorvane::html
