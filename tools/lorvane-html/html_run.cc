#include "lorvane-html/html_run.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/detect.h"
#include "common/program_front.h"
#include "hlx/hlx_dialect.h"
#include "hlx/utf8_source.h"
#include "html/catalogue.h"
#include "html/help_contents.h"
#include "html/html_chars.h"
#include "html/screen_window.h"
#include "html/site.h"
#include "io/io_error.h"
#include "lorvane-html/collection.h"
#include "lorvane-html/directory_output.h"
#include "lorvane-html/folder_swap.h"
#include "lorvane-html/site_target.h"
#include "platform/run_on_threads.h"

namespace lorvane::html {
namespace {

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
  // The other programs take "-" for standard output, which no site fits.
  if (o.dir && *o.dir == "-") {
    return "a site is a directory and cannot go to standard output (-o -); "
           "name the directory (-o ./- for one named '-')";
  }
  return "";
}

// A folder that holds no help file: the report, for standard error as it
// stands.
class NoHelpFiles {
 public:
  std::string report;
};

std::string Prefixed(std::string_view name, std::string_view message) {
  return front::Prefixed(kProgram, name, message);
}

}  // namespace

std::string DefaultSiteDirectory(std::string_view input) {
  // Path arithmetic only: the system is not asked.
  namespace fs = std::filesystem;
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

// The code page of the text that `detector` was given, and for -v the
// reason.
CodePage ChooseCodePage(const Options& o, const CodePageDetector& detector,
                        std::string& why) {
  if (!o.automatic) {
    why = "code page " + std::string(CodePageName(o.code_page)) +
          (o.encoding ? " (given)" : " (the default)");
    return o.code_page;
  }
  CodePageGuess guess = detector.Guess();
  why = "code page " + DescribeGuess(guess);
  return guess.chosen;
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
  if (report.unresolved_count > 0) {
    size_t n = report.unresolved_count;
    io.err(Prefixed(input, std::to_string(n) + (n == 1 ? " link" : " links") +
                               " to screens that are not in this help "
                               "file"));
    if (verbose) {
      // Past a bound the list waits in a temporary file.
      try {
        report.unresolved.ForEach([&](const UnresolvedLink& link) {
          io.err(Prefixed(link.file, "\"" + link.text + "\" leads to screen " +
                                         std::to_string(link.screen)));
        });
      } catch (const IoError&) {
        io.err(Prefixed(input,
                        "the rest of that list is lost: the temporary "
                        "file that held it failed"));
      }
    }
  }
}

InputOutcome Read(const HtmlRunIo& io, const std::string& path,
                  HelpHandler& handler, bool take_sources) {
  InputOutcome outcome = io.read ? io.read(path, handler)
                                 : ReadInput(*io.platform, path, handler,
                                             take_sources, nullptr, true);
  // lorvane-export's UTF-8 source: its bytes are no code page's, and a site
  // would show each letter as two or three signs.
  if (outcome.is_source && outcome.source &&
      outcome.kind == InputOutcome::Kind::kComplete) {
    const std::string_view text = *outcome.source;
    const std::string_view first = text.substr(0, text.find_first_of("\r\n"));
    if (hlx::IsUtf8SourceLine(first)) {
      outcome.kind = InputOutcome::Kind::kBadSource;
      outcome.source_errors = {
          "1: a UTF-8 source; make a help file of it with lorvane-build "
          "--encoding NAME, and a site of that"};
    }
  }
  return outcome;
}

// A help file read for its site: first for the plan of the site, which
// takes in every screen and keeps nothing of each, while the screens
// themselves are kept as long as they are few and small enough; else they
// are read a second time, a batch at a time, while the pages are made.
class SiteReading {
 public:
  SiteReading(const Options& o, const HtmlRunIo& io, std::string path)
      : o_(o), io_(io), path_(std::move(path)) {}

  // The first reading.
  InputOutcome Read(bool take_sources) {
    ScreenWindow window(
        [&](HelpContents&& batch, std::optional<ScreenKey> next) {
          plan_.Add(batch, window.contexts(), window.contexts_given());
          if (o_.automatic) {
            for (const Screen& screen : batch.screens) {
              for (const Page& page : screen.pages) detector_.Add(page.text);
            }
          }
          Keep(std::move(batch), next);
        },
        io_.batch_screens);
    outcome_ = html::Read(io_, path_, window, take_sources);
    HelpContents whole = window.Finish();
    const uint64_t given = window.contexts_given();
    if (!plan_.Finish(std::move(whole), given)) {
      // The plan again, from the start, with what the first reading found.
      plan_.Again();
      Batches()([&](const HelpContents& batch,
                    const std::optional<ScreenKey>& /*next*/) {
        plan_.Add(batch, {}, 0);
      });
      plan_.FinishAgain();
    }
    return outcome_;
  }
  const SitePlan& plan() const { return plan_; }
  const HelpContents& whole() const { return plan_.whole(); }
  const CodePageDetector& detector() const { return detector_; }
  // The screens, kept or read once more.
  ScreenBatches Batches() {
    return [this](const auto& each) {
      if (keep_) {
        for (const Kept& k : kept_) each(k.batch, k.next);
        return;
      }
      ScreenWindow window(
          [&](HelpContents&& batch, std::optional<ScreenKey> next) {
            each(batch, next);
          },
          io_.batch_screens);
      if (io_.read) {
        io_.read(path_, window);
      } else {
        ReadAgain(outcome_, window);
      }
      window.Finish();
    };
  }

 private:
  // The screens kept whole take about this much beside their text.
  static constexpr size_t kScreenBytes = 128;
  // The most that the kept screens take: beside the input's bytes, which
  // are held, the model of the whole file stays well within the 16 MiB
  // that every run may take beyond twice the input's size.
  static constexpr size_t kMostKept = size_t{8} << 20;

  struct Kept {
    HelpContents batch;
    std::optional<ScreenKey> next;
  };
  void Keep(HelpContents&& batch, std::optional<ScreenKey> next) {
    if (!keep_) return;
    kept_bytes_ += batch.screens.size() * kScreenBytes;
    for (const std::string& text : batch.texts) kept_bytes_ += text.capacity();
    if (io_.two_passes || kept_bytes_ > kMostKept) {
      keep_ = false;
      std::vector<Kept>().swap(kept_);
      return;
    }
    kept_.push_back({std::move(batch), next});
  }

  const Options& o_;
  const HtmlRunIo& io_;
  std::string path_;
  InputOutcome outcome_;
  SitePlan plan_;
  CodePageDetector detector_;
  std::vector<Kept> kept_;
  bool keep_ = true;
  size_t kept_bytes_ = 0;
};

// Builds a site through `write`, which writes it into the new folder of a
// FolderSwap and puts it in DIR's place; on any failure the new folder is
// removed and the reason reported. False when no site was written.
template <typename Write>
bool BuildSite(const std::string& input, const Target& target,
               const HtmlRunIo& io, Write write) {
  FolderSwap swap(*io.platform, target.dir, target.exists, target.empty);
  std::string reason;
  try {
    write(swap);
    return true;
  } catch (const NoHelpFiles& e) {
    swap.Discard();
    io.err(e.report);
    return false;
  } catch (const Interrupted&) {
    reason = "interrupted; no site written";
  } catch (const std::bad_alloc&) {
    reason = "out of memory; no site written";
  } catch (const IoError& e) {
    // A folder of the collection that could not be made or renamed.
    reason = "no site written: " + SystemMessage(e);
  } catch (const std::exception& e) {
    // A SiteFailure.
    reason = std::string("no site written: ") + e.what();
  }
  swap.Discard();
  io.err(Prefixed(input, reason));
  return false;
}

// The threads that make a site's pages, write its files or export a
// collection's help files: -j, else one per processor, at most this many.
constexpr unsigned kMostThreads = 4;

unsigned Jobs(const Options& o, Platform& platform) {
  return o.jobs ? o.jobs : DefaultThreads(platform, kMostThreads);
}

int RunOne(const Options& o, const Target& target, SiteOptions site_options,
           const HtmlRunIo& io) {
  SiteReading reading(o, io, o.input);
  InputOutcome outcome = reading.Read(true);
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
  site_options.code_page = ChooseCodePage(o, reading.detector(), why);
  site_options.name = BaseName(o.input);
  if (o.verbose) io.err(Prefixed(o.input, why));
  // The slips that lorvane-build will warn of, for a preview of an edited
  // source.
  for (const std::string& w : outcome.source_warnings) {
    io.err(std::string(kProgram) + ": " + o.input + ":" +
           w.substr(0, w.find(": ") + 2) +
           "warning: " + w.substr(w.find(": ") + 2) + "\n");
  }
  if (outcome.more_source_warnings > 0) {
    io.err(Prefixed(o.input, std::to_string(outcome.more_source_warnings) +
                                 " more warnings"));
  }
  // A source that iconv made UTF-8 (lorvane-export's own is refused above).
  if (outcome.is_source && outcome.source) {
    if (const std::optional<size_t> line = FirstUtf8Line(*outcome.source)) {
      io.err(std::string(kProgram) + ": " + o.input + ":" +
             std::to_string(*line) +
             ": warning: the source reads as UTF-8, which the site shows as "
             "code page " +
             std::string(CodePageName(site_options.code_page)) +
             ", a letter as two or three signs; make a help file of it with "
             "lorvane-build --encoding NAME, and a site of that\n");
    }
  }

  // The site goes into a new directory beside DIR, which takes DIR's place
  // only once every file is written.
  SiteReport report;
  const bool written = BuildSite(o.input, target, io, [&](FolderSwap& swap) {
    // The pages are made by a few threads and written by a few more; what
    // they write does not depend on how many.
    report =
        WriteSiteInto(*io.platform, swap.Begin(), reading.plan(),
                      reading.Batches(), site_options, Jobs(o, *io.platform));
    swap.Install(o.sync);
  });
  if (!written) return kExitFailed;
  ReportExport(o.input, outcome, report, o.verbose, io);
  return outcome.kind == InputOutcome::Kind::kComplete ? kExitOk : kExitFailed;
}

// Reads and exports member `m` into `temp`/.site-K.
void ExportMember(const Options& o, const SiteOptions& base, Member& m,
                  size_t k, const std::string& temp, const HtmlRunIo& io) {
  if (m.failed) return;  // a folder that could not be read
  SiteReading reading(o, io, m.path);
  m.outcome = reading.Read(false);
  const HelpContents& contents = reading.whole();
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
  options.code_page = ChooseCodePage(o, reading.detector(), m.why);
  options.name = BaseName(m.path);
  const std::string dir = JoinPath(temp, ".site-" + std::to_string(k));
  io.platform->CreateFolder(dir);
  m.report = WriteSiteInto(*io.platform, dir, reading.plan(), reading.Batches(),
                           options, 1);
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
  m.entry.screens = reading.plan().screens();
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
    if (!IsOwnSite(*io.platform, o.input)) {
      members = FindFiles(*io.platform, o.input, target.dir);
    }
  } catch (const IoError& e) {
    io.err(Prefixed(o.input, "cannot read the folder (" + Describe(e) + ")"));
    return kExitFailed;
  }
  if (members.empty()) {
    io.err(no_help);
    return kExitFailed;
  }

  const bool written = BuildSite(o.input, target, io, [&](FolderSwap& swap) {
    const std::string& temp = swap.Begin();
    // Whole help files are exported at once, each by one thread; a site's
    // bytes do not depend on which thread made it.
    std::mutex mutex;
    size_t done = 0;
    size_t progress_width = 0;
    auto clear_progress = [&] {
      if (io.err_is_terminal && progress_width > 0) {
        io.err("\r" + std::string(progress_width, ' ') + "\r");
      }
    };
    try {
      RunOnThreads(Jobs(o, *io.platform), members.size(), [&](size_t k) {
        ExportMember(o, site_options, members[k], k, temp, io);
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
      });
    } catch (...) {
      clear_progress();
      throw;
    }
    clear_progress();
    if (std::none_of(members.begin(), members.end(),
                     [](const Member& m) { return m.help; })) {
      throw NoHelpFiles{no_help};
    }

    // The sites take their names in the order of the files' paths.
    NameSites(members);
    std::vector<CatalogueEntry> entries;
    for (size_t k = 0; k < members.size(); ++k) {
      const Member& m = members[k];
      if (m.help) {
        io.platform->Rename(JoinPath(temp, ".site-" + std::to_string(k)),
                            JoinPath(temp, m.entry.site));
      }
      entries.push_back(m.entry);
    }
    WriteInto(*io.platform, temp, 1,
              [&](SiteOutput& out) { WriteCatalogue(entries, out); });
    swap.Install(o.sync);
  });
  if (!written) return kExitFailed;

  bool all_complete = true;
  size_t sites = 0, screens = 0, early = 0, skipped = 0;
  for (const Member& m : members) {
    const std::string& shown = m.path;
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
  Platform& platform = *io.platform;
  std::string refusal;
  try {
    refusal = CheckTarget(platform, dir_name, o.force, o.input, target);
  } catch (const InterruptStop&) {
    // While an earlier site of --force was looked at.
    io.err(Prefixed(o.input, "interrupted; no site written"));
    return kExitFailed;
  }
  if (!refusal.empty()) {
    io.err(refusal);
    return kExitFailed;
  }

  SiteOptions site_options;
  site_options.list_unresolved = o.verbose;
  site_options.keep_lines = o.keep_lines;
  site_options.single_page = o.single_page;
  if (o.css) {
    // No style sheet is near this size; an endless one (/dev/zero) or a
    // file given by mistake stops here, not when the memory runs out.
    constexpr size_t kLargestStyleSheet = size_t{16} << 20;
    std::string reason;
    try {
      site_options.user_css =
          platform.ReadWholeFile(*o.css, kLargestStyleSheet);
      if (!site_options.user_css) reason = "larger than 16 MiB";
    } catch (const IoError& e) {
      reason = SystemMessage(e);
    } catch (const std::bad_alloc&) {
      reason = "out of memory";
    } catch (const InterruptStop&) {
      io.err(Prefixed(o.input, "interrupted; no site written"));
      return kExitFailed;
    }
    if (!reason.empty()) {
      io.err(Prefixed(*o.css, "cannot read the style sheet (" + reason + ")"));
      return kExitFailed;
    }
  }
  // A file or a folder of them. Memory that runs out while the input is
  // read, before a site is begun, is told as it is while one is written.
  try {
    if (platform.KindOf(o.input) == PathKind::kDirectory) {
      return RunCollection(o, target, site_options, io);
    }
    return RunOne(o, target, site_options, io);
  } catch (const std::bad_alloc&) {
    io.err(Prefixed(o.input, "out of memory; no site written"));
    return kExitFailed;
  }
}

}  // namespace lorvane::html
