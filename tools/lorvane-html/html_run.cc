#include "lorvane-html/html_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "codepage/detect.h"
#include "common/program_front.h"
#include "html/catalogue.h"
#include "html/help_contents.h"
#include "html/html_chars.h"
#include "html/site.h"

namespace lorvane::html {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "lorvane-html";

constexpr std::string_view kUsage =
    "usage: lorvane-html [-o DIR] [--force] [--sync] [--css FILE]\n"
    "                    [--encoding NAME] [--keep-lines] [--single-page]\n"
    "                    [-j N] [-v] [--] INPUT\n"
    "       lorvane-html --help | --version\n";

constexpr std::string_view kHelp =
    "Writes a help file (or a help source file, .hlx) as a website of linked\n"
    "pages that works from disk: one page per screen, the index A-Z and a\n"
    "search. INPUT may be a folder: every help file in it and below becomes\n"
    "a site of its own under DIR, listed in a catalogue, DIR/index.html.\n"
    "\n"
    "  -o DIR       write the site into DIR (default: the input's name,\n"
    "               lower-cased, with _html, in the current directory)\n"
    "  --force      replace DIR when it exists and holds an earlier site\n"
    "               (nothing but pages, scripts and style sheets)\n"
    "  --sync       flush the site to the disk before it takes DIR's place\n"
    "  --css FILE   add the style sheet FILE to every page\n"
    "  --encoding NAME\n"
    "               the code page of the text: cp437 (the default), cp850,\n"
    "               cp852, cp866, kamenicky, mazovia, or auto to choose one\n"
    "               from the text itself\n"
    "  --keep-lines every line break of the text kept (paragraphs are not\n"
    "               joined and wrapped to the window)\n"
    "  --single-page\n"
    "               the whole help file as one page, DIR/index.html, every\n"
    "               screen an anchor in it (to print or to make a PDF of)\n"
    "  -j N         export N help files of a folder at once\n"
    "  -v           list the links to screens that the help file lacks,\n"
    "               the code page chosen and why, and the files skipped\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 the whole help file is in the site (for a folder: every\n"
    "help file in it), 1 a help file ends early (its site holds what was\n"
    "read) or no site was written, 2 a usage error.\n";

struct Options {
  std::string input;
  std::optional<std::string> dir;
  std::optional<std::string> css;
  std::optional<std::string> encoding;
  std::optional<std::string> jobs_text;
  bool automatic = false;  // --encoding auto
  CodePage code_page = CodePage::kCp437;
  unsigned jobs = 0;  // 0: as many as the machine suggests
  bool force = false;
  bool keep_lines = false;
  bool single_page = false;
  bool sync = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
};

// A usage error: the message, or empty when the arguments are fine.
std::string ParseOptions(const std::vector<std::string>& args, Options& o) {
  front::OptionScanner s(args, front::TwiceNaming::kAsSpelt);
  while (s.Next()) {
    if (s.Value("-o", "--output", o.dir) || s.Value("", "--css", o.css) ||
        s.Value("", "--encoding", o.encoding) ||
        s.Value("-j", "--jobs", o.jobs_text)) {
    } else if (s.Is("--force")) {
      o.force = true;
    } else if (s.Is("--keep-lines")) {
      o.keep_lines = true;
    } else if (s.Is("--single-page")) {
      o.single_page = true;
    } else if (s.Is("--sync")) {
      o.sync = true;
    } else if (s.Is("-v", "--verbose")) {
      o.verbose = true;
    } else if (!s.HelpOrVersion(o.help, o.version)) {
      s.Unknown();
    }
  }
  if (!s.error().empty()) return s.error();
  if (o.help || o.version) return "";
  std::string error =
      front::ParseEncoding(o.encoding, o.automatic, o.code_page);
  if (!error.empty()) return error;
  if (o.jobs_text) {
    const std::string& t = *o.jobs_text;
    unsigned n = 0;
    bool ok = !t.empty() && t.size() <= 3;
    for (char c : t) {
      ok = ok && c >= '0' && c <= '9';
      if (ok) n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (!ok || n < 1 || n > 64) {
      return "option -j needs a number from 1 to 64, not '" + t + "'";
    }
    o.jobs = n;
  }
  error = front::TakeInput(s.operands(), o.input);
  if (!error.empty()) return error;
  if (o.dir && o.dir->empty()) return "the site directory's name is empty";
  return "";
}

// Why the site could not be written; what() says it.
class SiteFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The run was interrupted while the site was written.
class Interrupted {};
// A folder that holds no help file: the report, for standard error as it
// stands.
class NoHelpFiles {
 public:
  std::string report;
};

// Writes each file of the site into a directory. Creating a file costs
// the system far more than making its text, so a few threads create the
// files while the site is made. A file written in pieces goes straight to
// its file, so that it never sits in memory whole.
class DirectoryOutput : public SiteOutput {
 public:
  DirectoryOutput(Platform& platform, fs::path dir, unsigned threads)
      : platform_(platform), dir_(std::move(dir)) {
    // Writers that the system cannot start leave the files to the others;
    // without any, the site cannot be written.
    for (unsigned t = 0; t < threads; ++t) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (...) {
        if (workers_.empty()) throw;
        break;
      }
    }
  }
  ~DirectoryOutput() override { Stop(); }

  void WriteFile(std::string name, std::string text) override {
    if (platform_.InterruptRequested()) throw Interrupted();
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] {
      return pending_bytes_ < kMaxPending || failure_ || interrupted_;
    });
    ThrowIfFailed();
    pending_bytes_ += text.size();
    queue_.push_back({std::move(name), std::move(text)});
    work_.notify_one();
  }
  void Open(std::string_view name) override {
    direct_name_ = std::string(name);
    Guard(direct_name_, [&] {
      direct_ = platform_.CreateForWriting((dir_ / direct_name_).string());
    });
  }
  void Write(std::string_view bytes) override {
    Guard(direct_name_, [&] { direct_->Write(bytes.data(), bytes.size()); });
  }
  void Close() override {
    Guard(direct_name_, [&] { direct_->Close(); });
    direct_.reset();
  }
  // Waits until every file is written; throws the first failure.
  void Finish() {
    Stop();
    ThrowIfFailed();
  }

 private:
  // Text waiting for the writer threads, at most; the pages wait beyond.
  static constexpr size_t kMaxPending = 1 << 20;
  struct File {
    std::string name;
    std::string text;
  };

  // Runs `operation` on the file `name`, its failure as a SiteFailure.
  template <typename F>
  void Guard(const std::string& name, F operation) {
    try {
      operation();
    } catch (const IoError& e) {
      throw SiteFailure("cannot write " + (dir_ / name).string() + " (" +
                        Describe(e) + ")");
    } catch (const InterruptStop&) {
      throw Interrupted();
    }
  }
  void ThrowIfFailed() {
    if (interrupted_) throw Interrupted();
    if (failure_) throw SiteFailure(*failure_);
  }
  void Work() {
    for (;;) {
      File file;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        file = std::move(queue_.front());
        queue_.pop_front();
      }
      std::optional<std::string> failure;
      bool interrupted = false;
      try {
        Guard(file.name, [&] {
          std::unique_ptr<OutputFile> out =
              platform_.CreateForWriting((dir_ / file.name).string());
          out->Write(file.text.data(), file.text.size());
          out->Close();
        });
      } catch (const SiteFailure& e) {
        failure = e.what();
      } catch (const Interrupted&) {
        interrupted = true;
      } catch (const std::bad_alloc&) {
        failure = "out of memory";
      }
      std::lock_guard lock(mutex_);
      pending_bytes_ -= file.text.size();
      if (failure && !failure_) failure_ = failure;
      if (interrupted) interrupted_ = true;
      room_.notify_all();
    }
  }
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) {
      if (t.joinable()) t.join();
    }
  }

  Platform& platform_;
  fs::path dir_;
  std::string direct_name_;
  std::unique_ptr<OutputFile> direct_;

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::deque<File> queue_;
  size_t pending_bytes_ = 0;
  bool stopping_ = false;
  std::optional<std::string> failure_;
  bool interrupted_ = false;
  std::vector<std::thread> workers_;
};

// A new directory beside `dir`, named after it: ".NAME.KIND-N", the first
// N whose name is free (a file of that name is passed over, not replaced).
fs::path MakeSibling(const fs::path& dir, std::string_view kind) {
  fs::path parent = dir.parent_path();
  std::string base = ".";
  base += dir.filename().string();
  base += '.';
  base += kind;
  for (int n = 1;; ++n) {
    fs::path candidate = parent / (base + "-" + std::to_string(n));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) return candidate;
    if (ec && ec != std::errc::file_exists) {
      throw std::system_error(ec, "cannot create " + candidate.string());
    }
  }
}

// True when `inner` is `outer` or lies inside it (both made absolute and
// normal).
bool IsWithin(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  fs::path b = fs::weakly_canonical(outer, ec);
  if (ec) return false;
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // A folder opens for reading here but yields nothing: it is no file.
  std::error_code ec;
  if (fs::is_directory(fs::path(path), ec)) {
    errno = EISDIR;
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

std::string Prefixed(std::string_view name, std::string_view message) {
  return front::Prefixed(kProgram, name, message);
}

}  // namespace

std::string DefaultSiteDirectory(std::string_view input) {
  fs::path p = fs::path(std::string(input)).lexically_normal();
  if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
  std::string name = p.filename().string();
  if (name.empty() || name == "." || name == "..") name = "help";
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name + "_html";
}

namespace {

// The directory that a run writes, as found before the run.
struct Target {
  fs::path dir;  // absolute, without a trailing separator
  bool exists = false;
  bool empty = false;
};

// The first file under `dir` that no site holds (a site holds only pages,
// scripts and style sheets), as a path relative to `dir`; empty when there
// is none. A folder that cannot be read counts as holding such a file.
std::string FileNoSiteHolds(const fs::path& dir) {
  std::error_code ec;
  auto it = fs::recursive_directory_iterator(dir, ec);
  if (ec) return "a folder that cannot be read";
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return "a folder that cannot be read";
    const fs::directory_entry& e = *it;
    if (e.is_directory(ec) && !e.is_symlink(ec)) continue;
    std::string ext = e.path().extension().string();
    for (char& c : ext) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (ext != ".html" && ext != ".js" && ext != ".css") {
      return fs::relative(e.path(), dir, ec).string();
    }
  }
  if (ec) return "a folder that cannot be read";
  return "";
}

bool IsOwnSite(const fs::path& dir);

// Checks that DIR may be written; the error for standard error otherwise.
std::string CheckTarget(const std::string& dir_name, const Options& o,
                        Target& t) {
  // DIR as an absolute path without a trailing separator, so that its
  // sibling is beside it ("site/" and "site/." are "site").
  t.dir = fs::absolute(fs::path(dir_name)).lexically_normal();
  if (!t.dir.has_filename()) t.dir = t.dir.parent_path();
  if (t.dir == t.dir.root_path()) {
    return Prefixed(dir_name, "is the root directory; it is not replaced");
  }
  std::error_code ec;
  fs::file_status dir_status = fs::symlink_status(t.dir, ec);
  t.exists = fs::exists(dir_status);
  if (fs::is_symlink(dir_status)) {
    // The site takes DIR's place by a rename, which would replace the link
    // itself, not what it leads to.
    return Prefixed(dir_name,
                    "is a symbolic link; it is not replaced (name the "
                    "directory it leads to)");
  }
  if (t.exists && !fs::is_directory(dir_status)) {
    return Prefixed(dir_name, "exists and is not a directory");
  }
  t.empty = t.exists && fs::is_empty(t.dir, ec);
  if (t.exists && !t.empty) {
    if (!o.force) {
      return Prefixed(dir_name,
                      "exists and is not empty (--force replaces it)");
    }
    if (IsWithin(fs::current_path(ec), t.dir) || IsWithin(o.input, t.dir)) {
      return Prefixed(dir_name,
                      "holds the current directory or the input; it is "
                      "not replaced");
    }
    // Only an earlier site is replaced: a DIR that holds anything else
    // (a thesis, a photo) would lose it. A DIR inside a folder that is the
    // input is left out of the export, so its files would be lost unread.
    std::string foreign = FileNoSiteHolds(t.dir);
    if (!foreign.empty()) {
      return Prefixed(dir_name, std::string(IsWithin(t.dir, o.input)
                                                ? "lies in the input folder "
                                                  "and holds "
                                                : "holds ") +
                                    foreign +
                                    ", which is no file of a site; it is not "
                                    "replaced");
    }
    // Pages, scripts and style sheets of the user's own (a website of
    // theirs) are no site of ours either: ours names lorvane-html in its
    // index.html.
    if (!IsOwnSite(t.dir)) {
      return Prefixed(dir_name,
                      "holds no site that lorvane-html wrote (its index.html "
                      "does not name lorvane-html); it is not replaced");
    }
  }
  return "";
}

// Puts the finished site `temp` in the place of the target directory; with
// --sync the file system is flushed first, once for all the files.
void Install(fs::path& temp, const Target& t, const Options& o,
             Platform& platform) {
  if (o.sync && !platform.FlushFileSystem(temp.string())) {
    throw SiteFailure("cannot flush " + temp.string() + " to the disk (" +
                      std::strerror(errno) + ")");
  }
  std::error_code ec;
  if (t.exists) {
    if (t.empty) {
      fs::remove(t.dir);
    } else {
      fs::path old = MakeSibling(t.dir, "old");
      fs::remove(old);
      fs::rename(t.dir, old);
      fs::rename(temp, t.dir);
      temp.clear();
      fs::remove_all(old, ec);
    }
  }
  if (!temp.empty()) fs::rename(temp, t.dir);
  temp.clear();
}

unsigned MachineThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

// The code page of `contents`' text, and for -v the reason.
CodePage ChooseCodePage(const Options& o, const HelpContents& contents,
                        std::string& why) {
  if (!o.automatic) {
    why = "code page " + std::string(CodePageName(o.code_page)) +
          (o.encoding ? " (given)" : " (the default)");
    return o.code_page;
  }
  CodePageDetector detector;
  for (const Screen& screen : contents.screens) {
    for (const Page& page : screen.pages) detector.Add(page.text);
  }
  CodePageGuess guess = detector.Guess();
  why = "code page " + DescribeGuess(guess);
  return guess.chosen;
}

// Writes the site of `contents` into the existing directory `dir`.
SiteReport WriteSiteInto(Platform& platform, const fs::path& dir,
                         const HelpContents& contents, SiteOptions options,
                         unsigned threads) {
  options.threads = threads;
  DirectoryOutput out(platform, dir, threads);
  SiteReport report = WriteSite(contents, options, out);
  out.Finish();
  if (platform.InterruptRequested()) throw Interrupted();
  return report;
}

// The warnings of one help file's export.
void ReportExport(const std::string& input, const InputOutcome& outcome,
                  const SiteReport& report, bool verbose, const HtmlRunIo& io) {
  if (outcome.kind == InputOutcome::Kind::kEndedEarly) {
    io.err(Prefixed(
        input, "warning: the help file ends early: " + outcome.report +
                   "; the site holds the " + std::to_string(report.screens) +
                   " screens read before it"));
  }
  if (!report.unresolved.empty()) {
    size_t n = report.unresolved.size();
    io.err(Prefixed(input, std::to_string(n) + (n == 1 ? " link" : " links") +
                               " to screens that are not in this help "
                               "file"));
    if (verbose) {
      for (const UnresolvedLink& link : report.unresolved) {
        io.err(Prefixed(link.file, "\"" + link.text + "\" leads to screen " +
                                       std::to_string(link.screen)));
      }
    }
  }
}

InputOutcome Read(const HtmlRunIo& io, const std::string& path,
                  HelpHandler& handler, bool take_sources) {
  return io.read ? io.read(path, handler)
                 : ReadInput(*io.platform, path, handler, take_sources);
}

// Builds a site through `write`, which makes the temporary directory in
// `temp` and puts it in DIR's place; on any failure the temporary directory
// is removed and the reason reported. False when no site was written.
template <typename Write>
bool BuildSite(const std::string& input, const HtmlRunIo& io, Write write) {
  fs::path temp;
  std::string reason;
  try {
    write(temp);
    return true;
  } catch (const NoHelpFiles& e) {
    std::error_code ec;
    if (!temp.empty()) fs::remove_all(temp, ec);
    io.err(e.report);
    return false;
  } catch (const Interrupted&) {
    reason = "interrupted; no site written";
  } catch (const std::bad_alloc&) {
    reason = "out of memory; no site written";
  } catch (const std::exception& e) {
    // A SiteFailure, or a directory that could not be made or renamed.
    reason = std::string("no site written: ") + e.what();
  }
  std::error_code ec;
  if (!temp.empty()) fs::remove_all(temp, ec);
  io.err(Prefixed(input, reason));
  return false;
}

int RunOne(const Options& o, const Target& target, SiteOptions site_options,
           const HtmlRunIo& io) {
  ContentsCollector collector;
  InputOutcome outcome = Read(io, o.input, collector, true);
  HelpContents contents = collector.Finish();
  if (outcome.kind == InputOutcome::Kind::kInterrupted ||
      io.platform->InterruptRequested()) {
    io.err(Prefixed(o.input, "interrupted; no site written"));
    return kExitFailed;
  }
  switch (outcome.kind) {
    case InputOutcome::Kind::kComplete:
      break;
    case InputOutcome::Kind::kEndedEarly:
      site_options.early_end = outcome.report;
      break;
    case InputOutcome::Kind::kForeign:
      io.err(Prefixed(o.input, "not a help file (" + outcome.report + ")"));
      return kExitFailed;
    case InputOutcome::Kind::kUnreadable:
      io.err(Prefixed(o.input, outcome.report));
      return kExitFailed;
    case InputOutcome::Kind::kInterrupted:
      break;
    case InputOutcome::Kind::kBadSource:
      for (const std::string& e : outcome.source_errors) {
        io.err(std::string(kProgram) + ": " + o.input + ":" + e + "\n");
      }
      io.err(Prefixed(o.input, "no site written"));
      return kExitFailed;
  }
  std::string why;
  site_options.code_page = ChooseCodePage(o, contents, why);
  site_options.name = fs::path(o.input).filename().string();
  if (o.verbose) io.err(Prefixed(o.input, why));

  // The site goes into a new directory beside DIR, which takes DIR's place
  // only once every file is written.
  SiteReport report;
  const bool written = BuildSite(o.input, io, [&](fs::path& temp) {
    temp = MakeSibling(target.dir, "partial");
    // The pages are made by a few threads and written by a few more; what
    // they write does not depend on how many.
    report = WriteSiteInto(*io.platform, temp, contents, site_options,
                           o.jobs ? o.jobs : MachineThreads());
    Install(temp, target, o, *io.platform);
  });
  if (!written) return kExitFailed;
  ReportExport(o.input, outcome, report, o.verbose, io);
  return outcome.kind == InputOutcome::Kind::kComplete ? kExitOk : kExitFailed;
}

// One file of a collection and what became of it.
struct Member {
  fs::path path;        // as found under the folder
  std::string name;     // its path in the folder, '/' between names
  bool help = false;    // a site was written, into its work directory
  bool failed = false;  // not exported completely (unreadable, ends early)
  InputOutcome outcome;
  SiteReport report;
  CatalogueEntry entry;
  std::string why;  // the code page chosen, for -v
};

// True when `dir` holds a site or a catalogue that lorvane-html wrote: its
// index.html names the program as its generator.
bool IsOwnSite(const fs::path& dir) {
  std::ifstream in(dir / "index.html", std::ios::binary);
  if (!in) return false;
  std::string head(1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return head.find("<meta name=\"generator\" content=\"lorvane-html\">") !=
         std::string::npos;
}

// Path order with case ignored (ASCII letters), then by the bytes.
bool PathLess(const std::string& a, const std::string& b) {
  auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(fold(a[i]));
    const unsigned char y = static_cast<unsigned char>(fold(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The files under `folder`, sorted by their path in it with case ignored;
// the target directory and the sites that lorvane-html wrote earlier are
// left out (they may lie inside the folder), and links to folders are not
// followed. A folder that cannot be read is a member of its own that
// failed, named with a '/' at its end.
void FindFilesIn(const fs::path& folder, const fs::path& top,
                 const fs::path& target_real, std::vector<Member>& files) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& e = *it;
    std::error_code entry_ec;
    if (e.is_directory(entry_ec)) {
      if (e.is_symlink(entry_ec) ||
          fs::weakly_canonical(e.path(), entry_ec) == target_real ||
          IsOwnSite(e.path())) {
        continue;
      }
      FindFilesIn(e.path(), top, target_real, files);
      continue;
    }
    if (!e.is_regular_file(entry_ec)) continue;
    Member m;
    m.path = e.path();
    m.name = e.path().lexically_relative(top).generic_string();
    files.push_back(std::move(m));
  }
  if (!ec) return;
  if (folder == top) throw fs::filesystem_error("", folder, ec);
  Member m;
  m.path = folder;
  m.name = folder.lexically_relative(top).generic_string() + "/";
  m.failed = true;
  m.entry.file = m.name;
  m.entry.report =
      "cannot read the folder (" +
      (ec == std::errc::permission_denied ? std::string("access denied")
                                          : ec.message()) +
      ")";
  files.push_back(std::move(m));
}

std::vector<Member> FindFiles(const fs::path& folder, const fs::path& target) {
  std::vector<Member> files;
  FindFilesIn(folder, folder, fs::weakly_canonical(target), files);
  std::sort(files.begin(), files.end(), [](const Member& a, const Member& b) {
    return PathLess(a.name, b.name);
  });
  return files;
}

// Reads and exports member `m` into `temp`/.site-K.
void ExportMember(const Options& o, const SiteOptions& base, Member& m,
                  size_t k, const fs::path& temp, const HtmlRunIo& io) {
  if (m.failed) return;  // a folder that could not be read
  ContentsCollector collector;
  const std::string path = m.path.string();
  m.outcome = Read(io, path, collector, false);
  HelpContents contents = collector.Finish();
  m.entry.file = m.name;
  switch (m.outcome.kind) {
    case InputOutcome::Kind::kInterrupted:
      throw Interrupted();
    case InputOutcome::Kind::kForeign:
      m.entry.report = "not a help file (" + m.outcome.report + ")";
      return;
    case InputOutcome::Kind::kUnreadable:
      m.entry.report = m.outcome.report;
      m.failed = true;
      return;
    case InputOutcome::Kind::kBadSource:
      m.entry.report = "a help source file with errors";
      return;
    case InputOutcome::Kind::kEndedEarly:
      m.entry.report = m.outcome.report;
      m.failed = true;
      break;
    case InputOutcome::Kind::kComplete:
      break;
  }
  if (io.platform->InterruptRequested()) throw Interrupted();
  SiteOptions options = base;
  if (m.outcome.kind == InputOutcome::Kind::kEndedEarly) {
    options.early_end = m.outcome.report;
  }
  options.code_page = ChooseCodePage(o, contents, m.why);
  options.name = m.path.filename().string();
  const fs::path dir = temp / (".site-" + std::to_string(k));
  fs::create_directory(dir);
  m.report = WriteSiteInto(*io.platform, dir, contents, options, 1);
  m.help = true;
  if (contents.description && !contents.description->empty()) {
    m.entry.description = Decode(*contents.description, options.code_page);
  }
  m.entry.stamp = Decode(contents.stamp, options.code_page);
  // The site's title, as the site gives it: the description, else the
  // stamp, else the file's name.
  m.entry.title = !m.entry.description.empty() ? m.entry.description
                  : !m.entry.stamp.empty()     ? m.entry.stamp
                                               : options.name;
  if (contents.format_version)
    m.entry.format_version = *contents.format_version;
  m.entry.code_page = std::string(CodePageName(options.code_page));
  m.entry.screens = contents.screens.size();
}

// "3,827": a count with its thousands apart.
std::string Count(size_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

int RunCollection(const Options& o, const Target& target,
                  const SiteOptions& site_options, const HtmlRunIo& io) {
  const std::string no_help = Prefixed("", "no help files in " + o.input);
  std::vector<Member> members;
  try {
    // A site that lorvane-html wrote is no collection.
    if (!IsOwnSite(fs::path(o.input))) {
      members = FindFiles(fs::path(o.input), target.dir);
    }
  } catch (const std::exception& e) {
    io.err(
        Prefixed(o.input, std::string("cannot read the folder: ") + e.what()));
    return kExitFailed;
  }
  if (members.empty()) {
    io.err(no_help);
    return kExitFailed;
  }

  const bool written = BuildSite(o.input, io, [&](fs::path& temp) {
    temp = MakeSibling(target.dir, "partial");
    // Whole help files are exported at once, each by one thread; a site's
    // bytes do not depend on which thread made it.
    const unsigned jobs = o.jobs ? o.jobs : MachineThreads();
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::exception_ptr failure;
    size_t done = 0;
    size_t progress_width = 0;
    auto work = [&] {
      for (size_t k; (k = next.fetch_add(1)) < members.size();) {
        try {
          ExportMember(o, site_options, members[k], k, temp, io);
        } catch (...) {
          std::lock_guard lock(mutex);
          if (!failure) failure = std::current_exception();
          next = members.size();
          return;
        }
        std::lock_guard lock(mutex);
        ++done;
        if (io.err_is_terminal) {
          std::string line = "\r[" + std::to_string(done) + "/" +
                             std::to_string(members.size()) + "] " +
                             members[k].name;
          size_t width = line.size();
          if (width < progress_width) line.append(progress_width - width, ' ');
          progress_width = width;
          io.err(line);
        }
      }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < jobs && t < members.size(); ++t) {
      // A helper that the system cannot start leaves its files to the
      // others.
      try {
        helpers.emplace_back(work);
      } catch (...) {
        break;
      }
    }
    work();
    for (std::thread& t : helpers) t.join();
    if (io.err_is_terminal && progress_width > 0) {
      io.err("\r" + std::string(progress_width, ' ') + "\r");
    }
    if (failure) std::rethrow_exception(failure);
    if (std::none_of(members.begin(), members.end(),
                     [](const Member& m) { return m.help; })) {
      throw NoHelpFiles{no_help};
    }

    // The sites take their names in the order of the files' paths.
    std::set<std::string> used;
    std::vector<CatalogueEntry> entries;
    for (size_t k = 0; k < members.size(); ++k) {
      Member& m = members[k];
      if (m.help) {
        std::string base = DefaultSiteDirectory(m.path.filename().string());
        std::string name = base;
        for (int n = 2; used.count(name); ++n) {
          name = base + "-" + std::to_string(n);
        }
        used.insert(name);
        fs::rename(temp / (".site-" + std::to_string(k)), temp / name);
        m.entry.site = name;
      }
      entries.push_back(m.entry);
    }
    {
      DirectoryOutput out(*io.platform, temp, 1);
      WriteCatalogue(entries, out);
      out.Finish();
    }
    if (io.platform->InterruptRequested()) throw Interrupted();
    Install(temp, target, o, *io.platform);
  });
  if (!written) return kExitFailed;

  bool all_complete = true;
  size_t sites = 0, screens = 0, early = 0, skipped = 0;
  for (const Member& m : members) {
    const std::string shown = m.path.string();
    if (m.failed) all_complete = false;
    if (m.help) {
      ++sites;
      screens += m.entry.screens;
      if (m.outcome.kind == InputOutcome::Kind::kEndedEarly) ++early;
    } else {
      ++skipped;
    }
    if (m.help) {
      if (o.verbose) io.err(Prefixed(shown, m.why));
      ReportExport(shown, m.outcome, m.report, o.verbose, io);
    } else if (m.failed) {
      io.err(Prefixed(shown, m.entry.report));
    } else if (o.verbose) {
      io.err(Prefixed(shown, "skipped: " + m.entry.report));
    }
  }
  // What the collection came to, in one line.
  std::string summary =
      Count(sites) + (sites == 1 ? " help file, " : " help files, ") +
      Count(screens) + (screens == 1 ? " screen" : " screens");
  if (early > 0) summary += ", " + Count(early) + " ending early";
  if (skipped > 0) {
    summary += ", " + Count(skipped) +
               (skipped == 1 ? " file skipped" : " files skipped");
  }
  io.err(Prefixed("", summary));
  return all_complete ? kExitOk : kExitFailed;
}

}  // namespace

int RunHtml(const std::vector<std::string>& args, const HtmlRunIo& io) {
  Options o;
  const std::string usage_error = ParseOptions(args, o);
  if (std::optional<int> status =
          front::Front({kProgram, kUsage, kHelp}, usage_error, o.help,
                       o.version, io.out, io.err)) {
    return *status;
  }

  const std::string dir_name = o.dir ? *o.dir : DefaultSiteDirectory(o.input);
  Target target;
  std::string refusal = CheckTarget(dir_name, o, target);
  if (!refusal.empty()) {
    io.err(refusal);
    return kExitFailed;
  }

  SiteOptions site_options;
  site_options.keep_lines = o.keep_lines;
  site_options.single_page = o.single_page;
  if (o.css) {
    site_options.user_css = ReadWholeFile(*o.css);
    if (!site_options.user_css) {
      io.err(Prefixed(*o.css, std::string("cannot read the style sheet (") +
                                  std::strerror(errno) + ")"));
      return kExitFailed;
    }
  }
  std::error_code ec;
  if (fs::is_directory(fs::path(o.input), ec)) {
    return RunCollection(o, target, site_options, io);
  }
  return RunOne(o, target, site_options, io);
}

}  // namespace lorvane::html
