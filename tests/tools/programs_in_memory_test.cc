// All four programs on the in-memory platform: a help source built into a
// help file, decompiled, exported and made a site without a file on disk,
// and the write rules of -o that every program keeps (whole or not at all,
// a folder refused, the input never replaced).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"
#include "help_file_builder.h"
#include "lorvane-build/build_run.h"
#include "lorvane-export/export_run.h"
#include "lorvane-html/html_run.h"
#include "lorvane/run.h"
#include "memory_platform.h"

namespace lorvane::testing {
namespace {

constexpr char kSource[] =
    ";STAMP TURBO PASCAL HELP FILE.\r\n"
    ";SIGNATURE $*$* &&&&$*$\r\n"
    ";VERSION 2\r\n"
    ";COMMENT FormatVersion 52 (TP70)\r\n"
    ";HEIGHT 25\r\n"
    ";WIDTH 80\r\n"
    ";LMARGIN 0\r\n"
    ";DESCRIPTION demo\r\n"
    "\r\n"
    "\r\n"
    ";SCREEN 0\r\n"
    "  Contents\r\n"
    ";KEYWORD 1\r\n"
    ";INDEX Contents\r\n"
    ";MAININDEX\r\n"
    ";ENDSCREEN\r\n"
    "\r\n"
    "\r\n"
    ";SCREEN 1\r\n"
    "  Page one\r\n"
    ";ENDSCREEN\r\n"
    "\r\n"
    ";COMMENT thats all, folks\r\n";

struct Streams {
  std::string out, err;
  std::function<void(std::string_view)> Out() {
    return [this](std::string_view s) { out += s; };
  }
  std::function<void(std::string_view)> Err() {
    return [this](std::string_view s) { err += s; };
  }
};

int Build(MemoryPlatform& platform, std::vector<std::string> args, Streams& s) {
  args.insert(args.begin(), "lorvane-build");
  return build::RunBuild(platform, args, s.out, s.err);
}

int Export(MemoryPlatform& platform, std::vector<std::string> args,
           Streams& s) {
  args.insert(args.begin(), "lorvane-export");
  exporting::ExportRunIo io;
  io.out = s.Out();
  io.err = s.Err();
  io.platform = &platform;
  return exporting::RunExport(args, io);
}

int Html(MemoryPlatform& platform, std::vector<std::string> args, Streams& s) {
  args.insert(args.begin(), "lorvane-html");
  html::HtmlRunIo io;
  io.out = s.Out();
  io.err = s.Err();
  io.platform = &platform;
  return html::RunHtml(args, io);
}

TEST(ProgramsInMemoryTest, SourceToHelpFileToSourceExportAndSite) {
  MemoryPlatform platform;
  platform.files["demo.hlx"] = kSource;
  Streams s;
  ASSERT_EQ(Build(platform, {"-o", "DEMO.TPH", "demo.hlx"}, s), 0) << s.err;
  const std::string help_file = platform.files.at("DEMO.TPH");
  EXPECT_TRUE(help_file.starts_with("TURBO PASCAL HELP FILE.\0"));

  EXPECT_EQ(lorvane::Run({"lorvane", "DEMO.TPH"}, platform), 0)
      << platform.console;
  EXPECT_NE(platform.files.at("demo.hlx").find("  Page one"),
            std::string::npos);

  ASSERT_EQ(Export(platform, {"-f", "text", "-o", "demo.txt", "DEMO.TPH"}, s),
            0)
      << s.err;
  EXPECT_NE(platform.files.at("demo.txt").find("Page one"), std::string::npos);

  ASSERT_EQ(Html(platform, {"-o", "site", "DEMO.TPH"}, s), 0) << s.err;
  EXPECT_EQ(platform.KindOf("/memory/site", true), PathKind::kDirectory);
  EXPECT_NE(platform.files.at("/memory/site/index.html").find("lorvane-html"),
            std::string::npos);
  // The site took its place whole: no folder beside it is left.
  EXPECT_EQ(platform.ListFolder("/memory").size(), 1u);
  // A second run replaces the earlier site only with --force.
  EXPECT_EQ(Html(platform, {"-o", "site", "DEMO.TPH"}, s), 1);
  EXPECT_EQ(Html(platform, {"--force", "-o", "site", "DEMO.TPH"}, s), 0)
      << s.err;
  EXPECT_EQ(platform.ListFolder("/memory").size(), 1u);
  EXPECT_EQ(platform.files.at("DEMO.TPH"), help_file);

  // The UTF-8 source makes no site of its bytes taken for code page 437.
  ASSERT_EQ(Export(platform, {"-f", "hlx", "-o", "u.hlx", "DEMO.TPH"}, s), 0)
      << s.err;
  s.err.clear();
  EXPECT_EQ(Html(platform, {"-o", "usite", "u.hlx"}, s), 1);
  EXPECT_NE(s.err.find("u.hlx:1: a UTF-8 source; make a help file of it"),
            std::string::npos)
      << s.err;
  EXPECT_EQ(platform.KindOf("/memory/usite", true), PathKind::kNone);

  // A source that iconv made UTF-8 (no first line of ours): the site and
  // the export are of its bytes, with a warning at its first such line, as
  // lorvane-build gives.
  std::string iconv = kSource;
  iconv.replace(iconv.find("Page one"), 8, "Page \xC3\xA9t\xC3\xA9");
  platform.files["iconv.hlx"] = iconv;
  const std::string warning =
      "iconv.hlx:20: warning: the source reads as UTF-8";
  s.err.clear();
  EXPECT_EQ(Html(platform, {"-o", "isite", "iconv.hlx"}, s), 0) << s.err;
  EXPECT_NE(s.err.find("lorvane-html: " + warning), std::string::npos) << s.err;
  s.err.clear();
  EXPECT_EQ(Export(platform, {"-o", "i.json", "iconv.hlx"}, s), 0) << s.err;
  EXPECT_EQ(s.err.substr(0, warning.size()), warning) << s.err;
  s.err.clear();
  EXPECT_EQ(Build(platform, {"-o", "I.TPH", "iconv.hlx"}, s), 0) << s.err;
  EXPECT_EQ(s.err.substr(0, warning.size()), warning) << s.err;
  // A slip in an edited source, which lorvane-build warns of: the preview
  // of it warns of it too, the line's code-page bytes shown as lorvane-build
  // shows them.
  std::string slip = kSource;
  slip.replace(slip.find(";INDEX Contents"), 15, ";INDX Cont\x82nts");
  platform.files["slip.hlx"] = slip;
  const std::string said =
      "slip.hlx:14: warning: ';INDX Cont\\x82nts' reads as screen text, but "
      "looks like the directive ';INDEX'\n";
  s.err.clear();
  EXPECT_EQ(Html(platform, {"-o", "ssite", "slip.hlx"}, s), 0) << s.err;
  EXPECT_NE(s.err.find("lorvane-html: " + said), std::string::npos) << s.err;
  s.err.clear();
  EXPECT_EQ(Export(platform, {"-o", "s.json", "slip.hlx"}, s), 0) << s.err;
  EXPECT_EQ(s.err, said);
  s.err.clear();
  EXPECT_EQ(Build(platform, {"-o", "S.TPH", "slip.hlx"}, s), 0) << s.err;
  EXPECT_EQ(s.err, said);
  // Saved by an editor as UTF-16: said as such.
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string_view{kSource}.substr(0, 100)) {
    utf16 += {c, '\0'};
  }
  platform.files["u16.hlx"] = utf16;
  const std::string utf16_said =
      "u16.hlx: not a help file (a UTF-16 text, by its byte-order mark; a "
      "help source saved so is saved as UTF-8 and built with lorvane-build "
      "--encoding NAME)";
  s.err.clear();
  EXPECT_EQ(Html(platform, {"-o", "usite16", "u16.hlx"}, s), 1);
  EXPECT_EQ(s.err, "lorvane-html: " + utf16_said + "\n");
  s.err.clear();
  EXPECT_EQ(Export(platform, {"-o", "u16.json", "u16.hlx"}, s), 1);
  EXPECT_EQ(s.err, "lorvane-export: " + utf16_said + "; nothing written\n");
  // Of the source in its code page, not a word.
  s.err.clear();
  EXPECT_EQ(Html(platform, {"-o", "dsite", "demo.hlx"}, s), 0) << s.err;
  EXPECT_EQ(Export(platform, {"-o", "d.json", "demo.hlx"}, s), 0) << s.err;
  EXPECT_EQ(s.err.find("UTF-8"), std::string::npos) << s.err;
}

// What -o may name, the same through each program: a failed write leaves
// the earlier file as it was, a folder is refused, the input is never the
// output.
TEST(ProgramsInMemoryTest, OutputRules) {
  struct Case {
    const char* name;
    std::vector<std::string> build_args, export_args;
    size_t write_limit;
    std::string build_err, export_err;
  };
  const Case cases[] = {
      {"write fails",
       {"-o", "out", "demo.hlx"},
       {"-o", "out", "DEMO.TPH"},
       16,
       "lorvane-build: out: no space left\n",
       "lorvane-export: out: no space left; nothing written\n"},
      {"a folder",
       {"-o", "dir", "demo.hlx"},
       {"-o", "dir", "DEMO.TPH"},
       SIZE_MAX,
       "lorvane-build: dir: Is a directory\n",
       "lorvane-export: dir: access denied; nothing written\n"},
      {"the input itself",
       {"-o", "demo.hlx", "demo.hlx"},
       {"-o", "DEMO.TPH", "DEMO.TPH"},
       SIZE_MAX,
       "lorvane-build: demo.hlx: is the source file itself; name another "
       "help file with -o\n",
       "lorvane-export: DEMO.TPH: is the input itself; name another file "
       "with -o\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform platform;
    platform.files["demo.hlx"] = kSource;
    Streams built;
    ASSERT_EQ(Build(platform, {"-o", "DEMO.TPH", "demo.hlx"}, built), 0);
    platform.files["out"] = "old";
    platform.folders.insert("dir");
    platform.write_limit = c.write_limit;
    Streams b, e;
    EXPECT_EQ(Build(platform, c.build_args, b), 1);
    EXPECT_EQ(b.err, c.build_err);
    EXPECT_EQ(Export(platform, c.export_args, e), 1);
    EXPECT_EQ(e.err, c.export_err);
    EXPECT_EQ(platform.files.at("out"), "old");
    EXPECT_EQ(platform.files.at("demo.hlx"), kSource);
    EXPECT_EQ(platform.KindOf("dir", true), PathKind::kDirectory);
  }
}

// An interrupt that comes once the export has begun to write its output
// (which it writes as it makes it): the earlier file stays as it was.
TEST(ProgramsInMemoryTest, ExportInterruptedWhileWriting) {
  class InterruptedWriting : public ForwardingPlatform {
   public:
    explicit InterruptedWriting(Platform& base) : ForwardingPlatform(base) {}
    std::unique_ptr<ReplacingFile> BeginReplace(const std::string& path,
                                                bool flush) override {
      writing_ = true;
      return ForwardingPlatform::BeginReplace(path, flush);
    }
    bool InterruptRequested() override { return writing_; }

   private:
    bool writing_ = false;
  };
  MemoryPlatform memory;
  memory.files["demo.hlx"] = kSource;
  Streams built;
  ASSERT_EQ(Build(memory, {"-o", "DEMO.TPH", "demo.hlx"}, built), 0);
  memory.files["out"] = "old";
  for (const char* format : {"json", "markdown", "text", "hlx"}) {
    SCOPED_TRACE(format);
    InterruptedWriting platform(memory);
    Streams s;
    exporting::ExportRunIo io;
    io.out = s.Out();
    io.err = s.Err();
    io.platform = &platform;
    EXPECT_EQ(
        exporting::RunExport(
            {"lorvane-export", "-f", format, "-o", "out", "DEMO.TPH"}, io),
        1);
    EXPECT_EQ(s.err,
              "lorvane-export: DEMO.TPH: interrupted; nothing written\n");
    EXPECT_EQ(memory.files.at("out"), "old");
  }
}

// The export decodes large screen texts on threads where there are several
// processors: whatever stops the reading (a text that does not decode, one
// whose last code takes bytes after it, a file that ends inside a text or
// between records), the run ends exactly as on one processor, to the byte
// of the output, the messages and the status.
// A help file whose screens reach across each other: links to later
// screens, to a number the context table gives another page's offset and
// to one it lacks; a further page, reached by such a number too; records
// that the table lacks between screens; the main index late; high bytes
// late (for --encoding auto); the description and the index at the end.
std::string CrossingHelpFile() {
  constexpr char kChars[] = " etaonisrhldu";
  HelpFileBuilder b;
  b.Prologue("S", "G", 52, 2)
      .Record(kHeader, HeaderBody9(0, 6, 25, 80, 0))
      .Record(kCompression, CompressionBody(kChars));
  struct Text {
    std::string text;
    unsigned down;
    std::vector<uint16_t> keywords;
    bool numbered = true;
  };
  const std::vector<Text> texts = {
      {"  Contents\n  see \x02next\x02, \x02"
       "alias\x02 and \x02gone\x02\n",
       0,
       {1, 8, 40}},
      {"  One\n  back to \x02start\x02\n", 0, {0}},
      {"  a record the table lacks\n", 0, {}, false},
      {"  Two\n  p\xF8\xEDli\x9A \x9Elu\x9Fou\x9Fk\xFD k\xF9\xE5\n", 0, {}},
      {"  Three\n  the \x02page\x02 after four\n", 0, {9}},
      {"  Four\n  its first page\n", 5, {}},
      {"  the page after four\n", 0, {}},
      {"  another record the table lacks\n", 0, {}, false},
      {"  Six, the main index\n  \x02one\x02\n", 0, {1}},
      {"  Seven\n  \xE8\xE9\xE0 \x87\x82\x85 \xA0\xA1\xA2\n", 0, {}},
  };
  // Context n leads to the n-th numbered text; 8 and 9 to the offsets of 2
  // and of the page after four.
  std::vector<uint32_t> offsets;
  size_t at = b.Size() + 3 + ContextBody(std::vector<uint32_t>(10)).size();
  Bytes records;
  for (const Text& t : texts) {
    if (t.numbered) offsets.push_back(static_cast<uint32_t>(at));
    const Bytes body = EncodeText(kChars, t.text);
    const Bytes keys = KeywordBody(0, t.down, t.keywords);
    records.U8(kText).U16(static_cast<unsigned>(body.size())).Append(body);
    records.U8(kKeywords).U16(static_cast<unsigned>(keys.size())).Append(keys);
    at += 3 + body.size() + 3 + keys.size();
  }
  offsets.push_back(offsets[2]);
  offsets.push_back(offsets[5]);
  b.Record(kContexts, ContextBody(offsets));
  b.Raw(records);
  b.Record(kIndex, IndexBody({{0, "contents", 0}, {0, "six", 6}}));
  b.Record(kTags, TagBody({{0xFFFF, "crossing screens"}, {0, "first"}}));
  return b.Build();
}

// The export read in windows of a few screens, twice (as a help file of very
// many screens is), and the source written as it is read, give the bytes,
// messages and status of the export made whole: for each thing that
// crosses screens, on a whole file and on one cut anywhere, from a file and
// from standard input, in every format.
TEST(ProgramsInMemoryTest, ExportInWindowsAsWhole) {
  const std::string crossing = CrossingHelpFile();
  std::vector<std::pair<std::string, std::string>> inputs;
  for (size_t cut = 40; cut < crossing.size(); cut += 23) {
    inputs.emplace_back("CUT.HLP", crossing.substr(0, cut));
  }
  inputs.emplace_back("CROSS.HLP", crossing);
  inputs.emplace_back("demo.hlx", kSource);
  MemoryPlatform source_platform;
  source_platform.files["CROSS.HLP"] = crossing;
  Streams utf8;
  ASSERT_EQ(
      Export(source_platform,
             {"-f", "hlx", "--encoding", "cp852", "-o", "U.hlx", "CROSS.HLP"},
             utf8),
      0)
      << utf8.err;
  inputs.emplace_back("U.hlx", source_platform.files.at("U.hlx"));
  for (const unsigned version : {52u, 4u}) {  // the new layout and the old
    HelpFileContents c;
    c.format_version = static_cast<uint8_t>(version);
    c.main_index = 1;
    c.screens = {{{"  Zero\n  to \x02one\x02\n"}, {1}},
                 {{"  One\n  \x02zero\x02 \x82\x85\n", "  page two\n"}, {0}},
                 {{"no number\n"}, {}, false},
                 {{"  Three\n  \x02zero\x02\n"}, {0}}};
    c.index = {{"one", 1}};
    c.tags = {{0xFFFF, "layouts"}};
    inputs.emplace_back("L.HLP", BuildHelpFile(c));
  }
  int two_readings = 0;
  for (const auto& entry : inputs) {
    const std::string& name = entry.first;
    const std::string& bytes = entry.second;
    for (const char* format : {"json", "markdown", "text", "hlx"}) {
      for (const char* encoding : {"cp437", "auto"}) {
        for (const bool piped : {false, true}) {
          SCOPED_TRACE(name + " " + std::to_string(bytes.size()) + " " +
                       format + " " + encoding + (piped ? " -" : ""));
          const std::string input = piped ? "-" : name;
          auto run = [&](size_t window, unsigned processors, Streams& s) {
            MemoryPlatform platform;
            platform.files[input] = bytes;
            platform.processors = processors;
            exporting::ExportRunIo io;
            io.out = s.Out();
            io.err = s.Err();
            io.platform = &platform;
            io.screen_window = window;
            io.source_budget = window;
            return exporting::RunExport(
                {"lorvane-export", "-f", format, "--encoding", encoding, "-o",
                 "-", input},
                io);
          };
          Streams whole;
          const int status = run(0, 1, whole);
          for (const size_t window : {1, 2, 3}) {
            for (const unsigned processors : {1u, 3u}) {
              SCOPED_TRACE(std::to_string(window) + " " +
                           std::to_string(processors));
              Streams windows;
              EXPECT_EQ(run(window, processors, windows), status);
              EXPECT_EQ(windows.err, whole.err);
              ASSERT_EQ(windows.out, whole.out);
              ++two_readings;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(two_readings, 0);
}

// A platform whose file `path` becomes `changed` at its open number
// `change_at`; its files tell their sizes, as a disk's do.
class ChangingPlatform : public MemoryPlatform {
 public:
  std::string path, changed;
  size_t change_at = static_cast<size_t>(-1);
  size_t opens = 0;
  std::unique_ptr<InputFile> OpenForReading(const std::string& name) override {
    if (name == path && ++opens == change_at) files[name] = changed;
    return std::make_unique<Sized>(MemoryPlatform::OpenForReading(name),
                                   files[name].size());
  }

 private:
  class Sized : public InputFile {
   public:
    Sized(std::unique_ptr<InputFile> file, uint64_t size)
        : file_(std::move(file)), size_(size) {}
    size_t Read(uint8_t* dst, size_t size) override {
      return file_->Read(dst, size);
    }
    std::optional<uint64_t> SizeHint() const override { return size_; }
    std::optional<FileIdentity> Identity() const override {
      return file_->Identity();
    }
    void Close() override { file_->Close(); }

   private:
    std::unique_ptr<InputFile> file_;
    uint64_t size_;
  };
};

TEST(ProgramsInMemoryTest, ExportOfAFileChangedBetweenReadingsFails) {
  const std::string crossing = CrossingHelpFile();
  const std::vector<std::pair<const char*, std::string>> changes = {
      {"cut", crossing.substr(0, crossing.size() / 2)},
      {"grown", crossing + std::string(64, '\0')}};
  for (const auto& [change, bytes] : changes) {
    for (const char* format : {"json", "hlx"}) {
      SCOPED_TRACE(std::string(change) + " " + format);
      auto run = [&](ChangingPlatform& platform, Streams& s) {
        platform.path = "CROSS.HLP";
        platform.files["CROSS.HLP"] = crossing;
        exporting::ExportRunIo io;
        io.out = s.Out();
        io.err = s.Err();
        io.platform = &platform;
        io.screen_window = 1;  // read twice
        io.source_budget = 1;
        return exporting::RunExport(
            {"lorvane-export", "-f", format, "-o", "OUT", "CROSS.HLP"}, io);
      };
      ChangingPlatform same;
      Streams unchanged;
      ASSERT_EQ(run(same, unchanged), 0) << unchanged.err;
      // The file changes as it is opened for the second reading: the last
      // open of the unchanged run.
      ChangingPlatform platform;
      platform.change_at = same.opens;
      platform.changed = bytes;
      Streams s;
      EXPECT_EQ(run(platform, s), 1);
      EXPECT_EQ(s.err,
                "lorvane-export: CROSS.HLP: changed while it was read; nothing "
                "written\n");
      EXPECT_EQ(platform.files.count("OUT"), 0u);
    }
  }
}

// A platform whose TAIL.HLP reads as its bytes followed by 64 MiB of
// zeros, as a pipe that goes on past the help file would; `handed` counts
// the bytes read.
class TailPlatform : public MemoryPlatform {
 public:
  size_t handed = 0;
  std::unique_ptr<InputFile> OpenForReading(const std::string& name) override {
    if (name != "TAIL.HLP") return MemoryPlatform::OpenForReading(name);
    return std::make_unique<Tail>(files.at(name), handed);
  }

 private:
  class Tail : public InputFile {
   public:
    Tail(std::string bytes, size_t& handed)
        : bytes_(std::move(bytes)), handed_(handed) {}
    size_t Read(uint8_t* dst, size_t size) override {
      size = std::min({size, size_t{4096}, bytes_.size() + (64u << 20) - at_});
      for (size_t i = 0; i < size; ++i, ++at_) {
        dst[i] = at_ < bytes_.size() ? static_cast<uint8_t>(bytes_[at_]) : 0;
      }
      handed_ += size;
      return size;
    }
    void Close() override {}

   private:
    std::string bytes_;
    size_t& handed_;
    size_t at_ = 0;
  };
};

TEST(ProgramsInMemoryTest, InputPastTheHelpFileIsNotRead) {
  const std::string crossing = CrossingHelpFile();
  for (const bool html : {true, false}) {
    SCOPED_TRACE(html ? "lorvane-html" : "lorvane-export");
    TailPlatform platform;
    platform.files["TAIL.HLP"] = crossing;
    Streams s;
    EXPECT_EQ(html ? Html(platform, {"-o", "site", "TAIL.HLP"}, s)
                   : Export(platform, {"-o", "T.json", "TAIL.HLP"}, s),
              1);
    EXPECT_NE(s.err.find("ends early"), std::string::npos) << s.err;
    EXPECT_LT(platform.handed, crossing.size() + (1u << 20));
  }
}

TEST(ProgramsInMemoryTest, ExportOnThreadsEndsAsOnOneProcessor) {
  enum class Fault { kNone, kNested, kRunsPast, kCutBody, kCutBetween };
  constexpr char kChars[] = " etaonisrhldu";
  for (const Fault fault : {Fault::kNone, Fault::kNested, Fault::kRunsPast,
                            Fault::kCutBody, Fault::kCutBetween}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(static_cast<int>(fault) * 10 + seed);
      std::mt19937 random(seed);
      HelpFileBuilder b;
      b.Prologue("S", "G", 52, 2)
          .Record(kHeader, HeaderBody9(0, 0, 25, 80, 0))
          .Record(kCompression, CompressionBody(kChars));
      // Texts of many sizes, most of them large enough for the threads,
      // over several batches of them.
      const size_t texts = 60;
      const size_t broken = 10 + random() % 40;
      std::string cut;
      for (size_t t = 0; t < texts; ++t) {
        // Characters, a line end every 40 (and repeats), ending exactly at
        // the body's end.
        std::vector<uint8_t> codes;
        const size_t size = random() % 4 == 0 ? 60 : 200 + random() % 4000;
        const bool nested = t == broken && fault == Fault::kNested;
        while (codes.size() < 2 * size - 3) {
          if (nested && codes.size() >= size && codes.size() < size + 3) {
            codes.insert(codes.end(), {NC_RepChar, 3, NC_RepChar});
          } else if (codes.size() % 80 == 79) {
            codes.push_back(NC_LineEnd);
          } else if (random() % 30 == 0) {
            codes.insert(codes.end(),
                         {NC_RepChar, static_cast<uint8_t>(random() % 16),
                          static_cast<uint8_t>(1 + random() % 13)});
          } else {
            codes.push_back(static_cast<uint8_t>(1 + random() % 13));
          }
        }
        while (codes.size() < 2 * size) codes.push_back(1);
        if (t == broken && fault == Fault::kRunsPast) {
          codes.back() = NC_Literal;
        }
        const std::string body = Nibbles(codes).str();
        b.Record(kText, Bytes().Str(body));
        if (t == broken && fault == Fault::kCutBody) {
          cut = b.Build().substr(0, b.Size() - 1 - random() % 100);
        }
        b.Record(kKeywords, KeywordBody(0, 0, {1}));
        if (t == broken && fault == Fault::kCutBetween) cut = b.Build();
      }
      MemoryPlatform platform;
      platform.files["T.HLP"] = cut.empty() ? b.Build() : cut;
      for (const char* format : {"json", "markdown", "text"}) {
        SCOPED_TRACE(format);
        Streams one, several;
        platform.processors = 1;
        const int one_status =
            Export(platform, {"-f", format, "-o", "-", "T.HLP"}, one);
        platform.processors = 3;
        const int status =
            Export(platform, {"-f", format, "-o", "-", "T.HLP"}, several);
        EXPECT_EQ(status, one_status);
        // A file that ends between records is whole.
        EXPECT_EQ(status,
                  fault == Fault::kNone || fault == Fault::kCutBetween ? 0 : 1);
        EXPECT_EQ(several.err, one.err);
        EXPECT_TRUE(several.out == one.out);
        EXPECT_GT(one.out.size(), size_t{1000});
      }
    }
  }
}

}  // namespace
}  // namespace lorvane::testing
