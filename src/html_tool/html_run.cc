#include "html_tool/html_run.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "html/help_contents.h"
#include "html/site.h"

#ifndef LORVANE_VERSION
#define LORVANE_VERSION "0"
#endif

namespace lorvane::html {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "lorvane-html";

constexpr std::string_view kUsage =
    "usage: lorvane-html [-o DIR] [--force] [--css FILE] [-v] [--] INPUT\n"
    "       lorvane-html --help | --version\n";

constexpr std::string_view kHelp =
    "Writes a help file (or a help source file, .hlx) as a website of linked\n"
    "pages that works from disk: one page per screen, the index A-Z and a\n"
    "search.\n"
    "\n"
    "  -o DIR       write the site into DIR (default: the input's name,\n"
    "               lower-cased, with _html, in the current directory)\n"
    "  --force      replace DIR when it exists and is not empty\n"
    "  --css FILE   add the style sheet FILE to every page\n"
    "  -v           list the links to screens that the help file lacks\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 the whole help file is in the site, 1 the help file ends\n"
    "early (the site holds what was read) or no site was written, 2 a usage\n"
    "error.\n";

struct Options {
  std::string input;
  std::optional<std::string> dir;
  std::optional<std::string> css;
  bool force = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
};

// A usage error: the message, or empty when the arguments are fine.
std::string ParseOptions(const std::vector<std::string>& args, Options& o) {
  std::vector<std::string> operands;
  bool options_end = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_end || a.size() < 2 || a[0] != '-') {
      operands.push_back(a);
      continue;
    }
    auto value = [&](std::string_view name,
                     std::optional<std::string>& into) -> std::string {
      if (into) return "option " + std::string(name) + " given twice";
      if (i + 1 >= args.size()) {
        return "option " + std::string(name) + " needs a value";
      }
      into = args[++i];
      return "";
    };
    std::string error;
    if (a == "--") {
      options_end = true;
    } else if (a == "-o" || a == "--output") {
      error = value(a, o.dir);
    } else if (a.rfind("-o", 0) == 0 && a.rfind("--", 0) != 0) {
      if (o.dir) return "option -o given twice";
      o.dir = a.substr(2);
    } else if (a.rfind("--output=", 0) == 0) {
      if (o.dir) return "option --output given twice";
      o.dir = a.substr(9);
    } else if (a == "--css") {
      error = value(a, o.css);
    } else if (a.rfind("--css=", 0) == 0) {
      if (o.css) return "option --css given twice";
      o.css = a.substr(6);
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "-v" || a == "--verbose") {
      o.verbose = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else {
      return "unknown option '" + a + "'";
    }
    if (!error.empty()) return error;
  }
  if (o.help || o.version) return "";
  if (operands.empty()) return "no input file given";
  if (operands.size() > 1) return "one input file only";
  o.input = operands[0];
  if (o.input.empty()) return "the input's name is empty";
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

// Writes each file of the site into a directory. Creating a file costs
// the system far more than making its text, so a few threads create the
// files while the site is made. A file written in pieces goes straight to
// its file, so that it never sits in memory whole.
class DirectoryOutput : public SiteOutput {
 public:
  DirectoryOutput(Platform& platform, fs::path dir, unsigned threads)
      : platform_(platform), dir_(std::move(dir)) {
    for (unsigned t = 0; t < threads; ++t) {
      workers_.emplace_back([this] { Work(); });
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

// A new directory beside `dir`, named after it: ".NAME.KIND-N".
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
    if (ec) throw std::system_error(ec, "cannot create " + candidate.string());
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
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

std::string Prefixed(std::string_view name, std::string_view message) {
  std::string s(kProgram);
  s += ": ";
  if (!name.empty()) {
    s += name;
    s += ": ";
  }
  s += message;
  s += '\n';
  return s;
}

}  // namespace

std::string DefaultSiteDirectory(std::string_view input) {
  fs::path p{std::string(input)};
  std::string name = p.filename().string();
  if (name.empty() || name == "." || name == "..") name = "help";
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name + "_html";
}

int RunHtml(const std::vector<std::string>& args, const HtmlRunIo& io) {
  Options o;
  std::string usage_error = ParseOptions(args, o);
  if (!usage_error.empty()) {
    io.err(Prefixed("", usage_error));
    io.err(kUsage);
    return kExitUsage;
  }
  if (o.help) {
    io.out(kUsage);
    io.out("\n");
    io.out(kHelp);
    return kExitOk;
  }
  if (o.version) {
    io.out(std::string(kProgram) + " " LORVANE_VERSION "\n");
    return kExitOk;
  }

  const std::string dir_name = o.dir ? *o.dir : DefaultSiteDirectory(o.input);
  // DIR as an absolute path without a trailing separator, so that its
  // sibling is beside it ("site/" and "site/." are "site").
  fs::path dir = fs::absolute(fs::path(dir_name)).lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();
  if (dir == dir.root_path()) {
    io.err(Prefixed(dir_name, "is the root directory; it is not replaced"));
    return kExitFailed;
  }
  std::error_code ec;
  fs::file_status dir_status = fs::symlink_status(dir, ec);
  bool dir_exists = fs::exists(dir_status);
  if (dir_exists && !fs::is_directory(dir_status)) {
    io.err(Prefixed(dir_name, "exists and is not a directory"));
    return kExitFailed;
  }
  bool dir_empty = dir_exists && fs::is_empty(dir, ec);
  if (dir_exists && !dir_empty) {
    if (!o.force) {
      io.err(
          Prefixed(dir_name, "exists and is not empty (--force replaces it)"));
      return kExitFailed;
    }
    if (IsWithin(fs::current_path(ec), dir) || IsWithin(o.input, dir)) {
      io.err(Prefixed(dir_name,
                      "holds the current directory or the input; it is "
                      "not replaced"));
      return kExitFailed;
    }
  }

  SiteOptions site_options;
  if (o.css) {
    site_options.user_css = ReadWholeFile(*o.css);
    if (!site_options.user_css) {
      io.err(Prefixed(*o.css, std::string("cannot read the style sheet (") +
                                  std::strerror(errno) + ")"));
      return kExitFailed;
    }
  }

  ContentsCollector collector;
  InputOutcome outcome = io.read ? io.read(o.input, collector)
                                 : ReadInput(*io.platform, o.input, collector);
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

  // The site goes into a new directory beside DIR, which takes DIR's place
  // only once every file is written.
  fs::path temp;
  SiteReport report;
  try {
    temp = MakeSibling(dir, "partial");
    {
      // The pages are made by a few threads and written by a few more;
      // what they write does not depend on how many.
      const unsigned threads =
          std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
      site_options.threads = threads;
      DirectoryOutput out(*io.platform, temp, threads);
      report = WriteSite(contents, site_options, out);
      out.Finish();
      if (io.platform->InterruptRequested()) throw Interrupted();
    }
    if (dir_exists) {
      if (dir_empty) {
        fs::remove(dir);
      } else {
        fs::path old = MakeSibling(dir, "old");
        fs::remove(old);
        fs::rename(dir, old);
        fs::rename(temp, dir);
        temp.clear();
        fs::remove_all(old, ec);
      }
    }
    if (!temp.empty()) fs::rename(temp, dir);
  } catch (const Interrupted&) {
    if (!temp.empty()) fs::remove_all(temp, ec);
    io.err(Prefixed(o.input, "interrupted; no site written"));
    return kExitFailed;
  } catch (const std::bad_alloc&) {
    if (!temp.empty()) fs::remove_all(temp, ec);
    io.err(Prefixed(o.input, "out of memory; no site written"));
    return kExitFailed;
  } catch (const std::exception& e) {
    // A SiteFailure, or a directory that could not be made or renamed.
    if (!temp.empty()) fs::remove_all(temp, ec);
    io.err(Prefixed(o.input, std::string("no site written: ") + e.what()));
    return kExitFailed;
  }

  if (outcome.kind == InputOutcome::Kind::kEndedEarly) {
    io.err(Prefixed(
        o.input, "warning: the help file ends early: " + outcome.report +
                     "; the site holds the " + std::to_string(report.screens) +
                     " screens read before it"));
  }
  if (!report.unresolved.empty()) {
    size_t n = report.unresolved.size();
    io.err(Prefixed(o.input, std::to_string(n) + (n == 1 ? " link" : " links") +
                                 " to screens that are not in this help "
                                 "file"));
    if (o.verbose) {
      for (const UnresolvedLink& link : report.unresolved) {
        io.err(Prefixed(link.file, "\"" + link.text + "\" leads to screen " +
                                       std::to_string(link.screen)));
      }
    }
  }
  return outcome.kind == InputOutcome::Kind::kComplete ? kExitOk : kExitFailed;
}

}  // namespace lorvane::html
