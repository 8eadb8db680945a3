#include "lorvane-export/export_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "codepage/detect.h"
#include "common/program_front.h"
#include "export/export_contents.h"
#include "export/json_writer.h"
#include "export/markdown_writer.h"
#include "export/screen_pieces.h"
#include "export/screen_windows.h"
#include "export/text_writer.h"
#include "hlx/hlx_reader.h"
#include "hlx/hlx_writer.h"
#include "hlx/utf8_source.h"
#include "io/io_error.h"
#include "io/memory_input.h"
#include "io/output_buffer.h"
#include "lorvane-export/utf8_input.h"
#include "lorvane-html/input.h"
#include "lorvane/file_names.h"

namespace lorvane::exporting {
namespace {

constexpr std::string_view kProgram = "lorvane-export";

constexpr std::string_view kUsage =
    "usage: lorvane-export [-f json|markdown|text|hlx] [--encoding NAME|auto]\n"
    "                      [-o FILE|-] [--] INPUT\n"
    "       lorvane-export --help | --version\n";

constexpr std::string_view kHelp =
    "Writes a help file (or a help source file, .hlx) as JSON, Markdown,\n"
    "plain text, or its help source in UTF-8 for editing and translating.\n"
    "\n"
    "  -f, --format FORMAT\n"
    "               json (the default): everything the help file holds, as\n"
    "               lorvane-export.schema.json describes it (installed in\n"
    "               share/doc/lorvane, and in the sources' docs folder);\n"
    "               markdown: one document, a heading per screen, links to\n"
    "               them; text: every screen's text, each after a line that\n"
    "               names it; hlx: the help source in UTF-8, which\n"
    "               lorvane-build --encoding NAME builds again\n"
    "  --encoding NAME\n"
    "               the code page of the text: cp437 (the default), cp850,\n"
    "               cp852, cp866, kamenicky, mazovia, or auto to choose one\n"
    "               from the text itself\n"
    "  -o FILE      write to FILE; - for standard output (also the default\n"
    "               when standard output is a pipe or a file); otherwise\n"
    "               the input's name with .json, .md, .txt or .utf8.hlx in\n"
    "               the current directory\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 the whole help file was exported, 1 it ends early (what\n"
    "was read is written) or nothing was written, 2 a usage error.\n";

struct Options {
  std::string input;
  Format format = Format::kJson;
  std::optional<std::string> format_text;
  std::optional<std::string> output;
  std::optional<std::string> encoding;
  bool automatic = false;
  CodePage code_page = CodePage::kCp437;
  bool help = false;
  bool version = false;
};

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// A usage error: the message, or empty when the arguments are fine.
std::string ParseOptions(const std::vector<std::string>& args, Options& o) {
  front::OptionScanner s(args, front::TwiceNaming::kLongName);
  while (s.Next()) {
    if (s.Value("-f", "--format", o.format_text) ||
        s.Value("-o", "--output", o.output) ||
        s.Value("", "--encoding", o.encoding)) {
    } else if (!s.HelpOrVersion(o.help, o.version)) {
      s.Unknown();
    }
  }
  if (!s.error().empty()) return s.error();
  if (o.help || o.version) return "";
  if (o.format_text) {
    const std::string f = Lower(*o.format_text);
    if (f == "json") {
      o.format = Format::kJson;
    } else if (f == "markdown" || f == "md") {
      o.format = Format::kMarkdown;
    } else if (f == "text" || f == "txt") {
      o.format = Format::kText;
    } else if (f == "hlx") {
      o.format = Format::kHlx;
    } else {
      return "unknown format '" + *o.format_text +
             "' (json, markdown, text or hlx)";
    }
  }
  std::string error =
      front::ParseEncoding(o.encoding, o.automatic, o.code_page);
  if (!error.empty()) return error;
  error = front::TakeInput(s.operands(), o.input);
  if (!error.empty()) return error;
  if (o.output && o.output->empty()) return "the output's name is empty";
  return "";
}

std::string Prefixed(std::string_view name, std::string_view message) {
  return front::Prefixed(kProgram, name, message);
}

// The size of a regular file; 0 for anything else.
uint64_t InputSize(Platform& platform, const std::string& path) {
  if (path == "-" || platform.KindOf(path) != PathKind::kFile) return 0;
  try {
    return platform.OpenForReading(path)->SizeHint().value_or(0);
  } catch (const IoError&) {
  } catch (const InterruptStop&) {
  }
  return 0;
}

// The screens read at once on the second reading of a help file, and on
// the first after its first window.
constexpr size_t kWindowScreens = 16384;

// The screens of the first window: a help file of at most this many is
// made from its contents whole, in one reading; one of more is read twice
// (see ScreenWindows). A screen's contents take about a hundred bytes
// however little of the file it takes, where the memory allowed grows by
// twice the file's size.
size_t FirstWindow(const ExportRunIo& io, const std::string& path) {
  if (io.screen_window > 0) return io.screen_window;
  return 65536 + static_cast<size_t>(std::min<uint64_t>(
                     InputSize(*io.platform, path) / 64, 1u << 30));
}

// How many bytes the reading looks at to tell a help file from a source,
// and how (html::ReadInput's rules): a help source file is read whole by
// its reader, and read again from there.
constexpr size_t kSniffSize = 512;
bool ReadAsSource(std::string_view head) {
  const size_t zero = head.find('\0');
  if (zero != std::string_view::npos && zero + 1 < head.size() &&
      static_cast<uint8_t>(head[zero + 1]) == kStampEnd) {
    return false;
  }
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  const size_t first = head.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && head[first] == ';' &&
         head.substr(0, head.find('\n')).find('\0') == std::string_view::npos;
}

// Bytes kept in pieces of 1 MiB, which never move: a string grown by
// doubling would take up to twice them.
struct KeptBytes {
  static constexpr size_t kPiece = 1 << 20;
  std::vector<std::string> pieces;
  size_t size = 0;
  void Append(const char* data, size_t n) {
    size += n;
    while (n > 0) {
      if (pieces.empty() || pieces.back().size() == kPiece) {
        pieces.emplace_back().reserve(kPiece);
      }
      std::string& last = pieces.back();
      const size_t take = std::min(n, kPiece - last.size());
      last.append(data, take);
      data += take;
      n -= take;
    }
  }
  void Clear() { *this = KeptBytes(); }
};

// A file read once, kept as it is read, for a second reading (a pipe's
// bytes, once read, are gone); a help source file is not kept.
class KeptInput : public InputFile {
 public:
  KeptInput(std::unique_ptr<InputFile> file, std::shared_ptr<KeptBytes> kept)
      : file_(std::move(file)), kept_(std::move(kept)) {}
  size_t Read(uint8_t* dst, size_t size) override {
    const size_t n = file_->Read(dst, size);
    if (keeping_) {
      kept_->Append(reinterpret_cast<const char*>(dst), n);
      if (!told_ && (n == 0 || kept_->size >= kSniffSize)) {
        told_ = true;
        // The first piece holds the first kSniffSize bytes or all.
        const std::string_view head =
            kept_->pieces.empty() ? std::string_view()
                                  : std::string_view{kept_->pieces.front()};
        if (ReadAsSource(head.substr(0, kSniffSize))) {
          keeping_ = false;
          kept_->Clear();
        }
      }
    }
    return n;
  }
  std::optional<uint64_t> SizeHint() const override {
    return file_->SizeHint();
  }
  std::optional<FileIdentity> Identity() const override {
    return file_->Identity();
  }
  void Close() override { file_->Close(); }

 private:
  std::unique_ptr<InputFile> file_;
  std::shared_ptr<KeptBytes> kept_;
  bool keeping_ = true;
  bool told_ = false;  // whether it is a source
};

// The bytes kept, read again as the file they came from.
class KeptAgain : public InputFile {
 public:
  KeptAgain(std::shared_ptr<const KeptBytes> kept, std::optional<uint64_t> size)
      : kept_(std::move(kept)), size_(size) {}
  size_t Read(uint8_t* dst, size_t size) override {
    size_t n = 0;
    while (n < size && piece_ < kept_->pieces.size()) {
      const std::string& p = kept_->pieces[piece_];
      const size_t take = std::min(size - n, p.size() - at_);
      std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(at_), take, dst + n);
      n += take;
      at_ += take;
      if (at_ == p.size()) {
        ++piece_;
        at_ = 0;
      }
    }
    return n;
  }
  std::optional<uint64_t> SizeHint() const override { return size_; }
  void Close() override {}

 private:
  std::shared_ptr<const KeptBytes> kept_;
  std::optional<uint64_t> size_;
  size_t piece_ = 0, at_ = 0;
};

// `base`, except that `path` is kept as it is read and, once read, opens
// as the bytes kept.
class KeepingPlatform : public ForwardingPlatform {
 public:
  KeepingPlatform(Platform& base, std::string path)
      : ForwardingPlatform(base), path_(std::move(path)) {}
  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override {
    if (path != path_) return ForwardingPlatform::OpenForReading(path);
    if (read_) return std::make_unique<KeptAgain>(kept_, size_);
    read_ = true;
    std::unique_ptr<InputFile> file = ForwardingPlatform::OpenForReading(path);
    size_ = file->SizeHint();
    return std::make_unique<KeptInput>(std::move(file), kept_);
  }
  // Drops what was kept: no second reading follows.
  void Drop() { kept_->Clear(); }

 private:
  std::string path_;
  std::shared_ptr<KeptBytes> kept_ = std::make_shared<KeptBytes>();
  bool read_ = false;
  std::optional<uint64_t> size_;
};

// A write that failed while a window was made during the reading: it stops
// the reader, which would take an IoError for its own.
struct WindowFailed {};

// The second reading found other screens than the first: the file changed.
struct InputChanged {};

// `base`, where `path`, once opened for a second reading, must be the file
// that the first reading read, of the size it had: one replaced, cut short
// or grown in between is InputChanged.
class WatchedPlatform : public ForwardingPlatform {
 public:
  WatchedPlatform(Platform& base, std::string path)
      : ForwardingPlatform(base), path_(std::move(path)) {}
  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override {
    std::unique_ptr<InputFile> file = ForwardingPlatform::OpenForReading(path);
    if (path != path_) return file;
    if (!again_) {
      identity_ = file->Identity();
      size_ = file->SizeHint();
    } else if (file->Identity() != identity_ || file->SizeHint() != size_) {
      throw InputChanged();
    }
    return file;
  }
  // What follows is the second reading.
  void Again() { again_ = true; }

 private:
  std::string path_;
  bool again_ = false;
  std::optional<FileIdentity> identity_;
  std::optional<uint64_t> size_;
};

// The bytes that an OutputBuffer hands on, kept in a string up to
// `budget` bytes; past it they are dropped (`dropped`), once the guess of
// the code page has seen them when there is one.
class StringFile : public OutputFile {
 public:
  void Write(const char* data, size_t size) override {
    if (unused) return;
    if (!dropped) {
      text.append(data, size);
      if (text.size() <= budget) return;
      dropped = true;
      Look(text);
      text = std::string();
      return;
    }
    Look(std::string_view(data, size));
  }
  void Close() override {}
  // After the last Write: the last line to the guess.
  void Finish() {
    if (detector && !tail.empty()) detector->Add(tail);
    tail = std::string();
  }
  std::string text;
  bool unused = false;  // the bytes are not wanted: none are kept
  size_t budget = static_cast<size_t>(-1);
  bool dropped = false;
  std::optional<CodePageDetector> detector;

 private:
  // Whole lines go to the guess, which takes them so.
  void Look(std::string_view bytes) {
    if (!detector) return;
    const size_t end = bytes.find_last_of("\r\n");
    if (end == std::string_view::npos) {
      tail += bytes;
      return;
    }
    if (tail.empty()) {
      detector->Add(bytes.substr(0, end + 1));
    } else {
      tail += bytes.substr(0, end + 1);
      detector->Add(tail);
    }
    tail = std::string(bytes.substr(end + 1));
  }
  std::string tail;  // of the last line, not yet ended
};

// The help source that a help file's second reading writes, in UTF-8 as it
// is written. A failed write stops the reading (WindowFailed).
class Utf8File : public OutputFile {
 public:
  Utf8File(const ByteSink& write, CodePage page) : write_(write), page_(page) {}
  void Write(const char* data, size_t size) override {
    try {
      write_(SourceToUtf8(std::string_view(data, size), page_));
    } catch (...) {
      failed = std::current_exception();
      throw WindowFailed();
    }
  }
  void Close() override {}
  std::exception_ptr failed;

 private:
  const ByteSink& write_;
  CodePage page_;
};

// The help source of a help file, written into `file`. A help source file
// is read as one too, to be checked, but given back as it is: once its
// reader offers it (a screen's text in its bytes), what is written of it
// is not kept.
class SourceWriter : public HlxWriter {
 public:
  SourceWriter(OutputBuffer& buffer, StringFile& file)
      : HlxWriter(buffer), file_(file) {}
  bool ScreenTextHeld(
      std::string_view text,
      const std::shared_ptr<const std::string>& owner) override {
    if (owner != nullptr) {
      file_.unused = true;
      file_.text = std::string();
    }
    return HlxWriter::ScreenTextHeld(text, owner);
  }

 private:
  StringFile& file_;
};

CodePage ChooseCodePage(const Options& o, const html::HelpContents& help) {
  if (!o.automatic) return o.code_page;
  CodePageDetector detector;
  for (const html::Screen& screen : help.screens) {
    for (const html::Page& page : screen.pages) detector.Add(page.text);
  }
  return detector.Guess().chosen;
}

// The platform of a run that may read its input twice: one that keeps a
// pipe's bytes for the second reading, or one that tells when a regular
// file changed between the readings.
void ForTwoReadings(const Options& o, const ExportRunIo& io,
                    Platform** platform,
                    std::shared_ptr<KeepingPlatform>* keeping,
                    std::shared_ptr<WatchedPlatform>* watched) {
  if (o.input == "-" || io.platform->KindOf(o.input) != PathKind::kFile) {
    *keeping = std::make_shared<KeepingPlatform>(*io.platform, o.input);
    *platform = keeping->get();
  } else {
    *watched = std::make_shared<WatchedPlatform>(*io.platform, o.input);
    *platform = watched->get();
  }
}

// What the run writes, made from the input: `produce` makes the output
// as it is written.
struct Made {
  html::InputOutcome outcome;
  std::function<void(const ByteSink&)> produce;
};

Made MakeHlx(const Options& o, const ExportRunIo& io) {
  Made made;
  Platform* platform = io.platform;
  std::shared_ptr<KeepingPlatform> keeping;
  std::shared_ptr<WatchedPlatform> watched;
  ForTwoReadings(o, io, &platform, &keeping, &watched);
  FileNameParts help_file;
  SplitFileName(o.input, help_file);
  const HlxHeaderBlock header = {NameAndExt(help_file), help_file.name,
                                 std::string(kProgram),
                                 "Version " + std::string(front::Version())};
  StringFile file;
  // The source of a help file is kept whole up to a budget, beyond which
  // the file is read again to write it as it is read.
  file.budget = io.source_budget > 0
                    ? io.source_budget
                    : static_cast<size_t>(std::min<uint64_t>(
                          (4u << 20) + InputSize(*io.platform, o.input),
                          size_t{1} << 40));
  if (o.automatic) file.detector.emplace();
  {
    OutputBuffer buffer(file);
    SourceWriter writer(buffer, file);
    writer.WriteHeaderBlock(header);
    made.outcome = html::ReadInput(*platform, o.input, writer);
    buffer.FlushAfterStop();
  }
  file.Finish();
  if (file.dropped && !made.outcome.is_source) {
    const CodePage page =
        file.detector ? file.detector->Guess().chosen : o.code_page;
    const std::string path = o.input;
    const html::InputOutcome::Kind first = made.outcome.kind;
    made.produce = [keeping, watched, platform, path, header, page,
                    first](const ByteSink& write) {
      if (watched) watched->Again();
      write(Utf8SourceLine(page) + "\r\n");
      Utf8File utf8(write, page);
      html::InputOutcome again;
      {
        OutputBuffer buffer(utf8);
        HlxWriter writer(buffer);
        writer.WriteHeaderBlock(header);
        try {
          again = html::ReadInput(*platform, path, writer);
        } catch (const WindowFailed&) {
          std::rethrow_exception(utf8.failed);
        }
        if (again.kind == html::InputOutcome::Kind::kInterrupted) {
          throw InterruptStop();
        }
        if (again.kind != first) throw InputChanged();
        try {
          buffer.FlushAfterStop();
        } catch (const WindowFailed&) {
          std::rethrow_exception(utf8.failed);
        }
      }
    };
    return made;
  }
  if (keeping) keeping->Drop();
  // A help source file is given back as it is, only in UTF-8 (one of
  // lorvane-export's own, read converted, with its first line anew).
  std::shared_ptr<const std::string> held =
      made.outcome.is_source
          ? made.outcome.source
          : std::make_shared<const std::string>(std::move(file.text));
  std::string_view source = *held;
  if (made.outcome.is_source && HasUtf8SourceLine(source)) {
    source.remove_prefix(std::min(source.size(), source.find('\n') + 1));
  }
  CodePage page = o.code_page;
  if (o.automatic) page = GuessCodePage(source).chosen;
  made.produce = [held, source, page](const ByteSink& write) {
    write(Utf8SourceLine(page) + "\r\n");
    // A piece at a time: each byte's UTF-8 stands on its own.
    constexpr size_t kPiece = 256 * 1024;
    for (size_t at = 0; at < source.size(); at += kPiece) {
      write(SourceToUtf8(source.substr(at, kPiece), page));
    }
  };
  return made;
}

// The second reading of a help file of very many screens: each window of
// screens is made and written as it is read.
struct SecondReading {
  size_t screens_at_once = kWindowScreens;
  std::shared_ptr<Platform> kept;            // a pipe's bytes
  std::shared_ptr<WatchedPlatform> watched;  // a regular file
  Platform* platform = nullptr;
  std::string path;
  // A help source file: its bytes, read again from memory.
  std::shared_ptr<const std::string> source;
  size_t count = 0;  // the screens of the first reading

  void Walk(const WindowVisitor& visit) const {
    if (watched) watched->Again();
    std::exception_ptr failed;
    WindowCollector collector(screens_at_once, screens_at_once,
                              [&](const ExportContents& window, size_t first) {
                                try {
                                  visit(window, first);
                                } catch (...) {
                                  failed = std::current_exception();
                                  throw WindowFailed();
                                }
                              });
    try {
      if (source != nullptr) {
        HlxReader reader;
        reader.set_source_owner(source);
        reader.Read(*source, collector);
      } else if (html::ReadInput(*platform, path, collector).kind ==
                 html::InputOutcome::Kind::kInterrupted) {
        throw InterruptStop();
      }
    } catch (const WindowFailed&) {
      std::rethrow_exception(failed);
    }
    const ExportContents last = collector.Finish();
    if (collector.first() + last.help.screens.size() != count) {
      throw InputChanged();
    }
    visit(last, collector.first());
  }
};

Made MakeFromContents(const Options& o, const ExportRunIo& io) {
  Made made;
  // Ready when the help file is read.
  const unsigned processors = io.platform->ProcessorCount();
  StartScreenPieceThreads(processors);
  Platform* platform = io.platform;
  std::shared_ptr<KeepingPlatform> keeping;
  std::shared_ptr<WatchedPlatform> watched;
  ForTwoReadings(o, io, &platform, &keeping, &watched);
  const size_t first_window = FirstWindow(io, o.input);
  const size_t window =
      io.screen_window > 0 ? io.screen_window : kWindowScreens;
  // What crosses the screens, of the windows that are dropped.
  ScreenNumbers numbers;
  std::optional<CodePageDetector> detector;
  auto digest = [&](const ExportContents& dropped, size_t /*first*/) {
    numbers.Add(dropped.help.screens);
    if (detector) {
      for (const html::Screen& screen : dropped.help.screens) {
        for (const html::Page& page : screen.pages) detector->Add(page.text);
      }
    }
  };
  std::unique_ptr<WindowCollector> collector;
  std::optional<ExportContents> last;
  auto read = [&](bool beside) {
    numbers = ScreenNumbers();
    if (o.automatic) detector.emplace();
    last.reset();
    collector = std::make_unique<WindowCollector>(first_window, window, digest);
    if (beside) collector->DecodeOnWorkers(processors - 1);
    made.outcome = html::ReadInput(*platform, o.input, *collector, true,
                                   beside ? collector.get() : nullptr);
    last = collector->Finish();
  };
  {
    // The texts are decoded on other threads where there are processors
    // for them, and where the input can be read again: a text that does
    // not decode on its own stops the reading, and the reading that tells
    // where is one that decodes every text in place.
    const bool beside = processors > 1 && o.input != "-" &&
                        io.platform->KindOf(o.input) == PathKind::kFile;
    read(beside);
    using Kind = html::InputOutcome::Kind;
    if (collector->took_texts() && made.outcome.kind != Kind::kInterrupted &&
        (collector->texts_lost() || made.outcome.kind == Kind::kEndedEarly)) {
      read(false);
    }
  }
  std::shared_ptr<const ExportContents> contents;
  ScreenWindows windows;
  CodePage page = o.code_page;
  if (!collector->spilled()) {
    if (keeping) keeping->Drop();
    contents = std::make_shared<const ExportContents>(std::move(*last));
    last.reset();
    page = ChooseCodePage(o, contents->help);
    windows = WholeWindow(*contents);
  } else {
    digest(*last, collector->first());
    auto second = std::make_shared<SecondReading>();
    second->screens_at_once = window;
    second->count = collector->first() + last->help.screens.size();
    last.reset();
    numbers.Resolve(collector->globals().help.contexts);
    if (detector) page = detector->Guess().chosen;
    if (made.outcome.is_source) {
      if (keeping) keeping->Drop();
      second->source = made.outcome.source;
    } else {
      second->kept = keeping;
      second->watched = watched;
      second->platform = platform;
      second->path = o.input;
    }
    contents =
        std::make_shared<const ExportContents>(std::move(collector->globals()));
    auto held = std::make_shared<const ScreenNumbers>(std::move(numbers));
    windows.count = second->count;
    windows.numbers = held.get();
    windows.walk = [second, held](const WindowVisitor& visit) {
      second->Walk(visit);
    };
  }
  collector.reset();
  switch (o.format) {
    case Format::kJson: {
      JsonOptions options;
      options.code_page = page;
      if (made.outcome.kind == html::InputOutcome::Kind::kEndedEarly) {
        options.early_end = made.outcome.report;
      }
      made.produce = [contents, windows, options](const ByteSink& write) {
        WriteJson(*contents, windows, options, write);
      };
      break;
    }
    case Format::kMarkdown:
      made.produce = [contents, windows, page](const ByteSink& write) {
        WriteMarkdown(*contents, windows, page, write);
      };
      break;
    case Format::kText:
      made.produce = [contents, windows, page](const ByteSink& write) {
        WriteText(*contents, windows, page, write);
      };
      break;
    case Format::kHlx:
      break;
  }
  return made;
}

// Hands the output on to `write` in pieces of a few hundred kilobytes, as
// it is made; throws InterruptStop once the interrupt is asked for.
void WriteOut(const Made& made, Platform& platform,
              const std::function<void(std::string_view)>& write) {
  constexpr size_t kPiece = 256 * 1024;
  std::string pending;
  auto flush = [&] {
    if (platform.InterruptRequested()) throw InterruptStop();
    if (!pending.empty()) write(pending);
    pending.clear();
  };
  const ByteSink sink = [&](std::string_view bytes) {
    if (pending.size() + bytes.size() < kPiece) {
      pending += bytes;
      return;
    }
    flush();
    if (bytes.size() < kPiece) {
      pending += bytes;
    } else {
      write(bytes);
    }
  };
  made.produce(sink);
  flush();
}

int Run(const std::vector<std::string>& args, const ExportRunIo& io) {
  Options o;
  const std::string usage_error = ParseOptions(args, o);
  if (std::optional<int> status =
          front::Front({kProgram, kUsage, kHelp}, usage_error, o.help,
                       o.version, io.out, io.err)) {
    return *status;
  }
  const bool to_stdout = o.output ? *o.output == "-" : io.out_is_redirected;
  const std::string output = to_stdout  ? std::string("-")
                             : o.output ? *o.output
                                        : DefaultOutputName(o.input, o.format);

  // lorvane-export's own UTF-8 source is read as the source it stands for.
  ExportRunIo input_io = io;
  Utf8Input utf8 = ReadUtf8Input(
      *io.platform, o.input,
      o.encoding && !o.automatic ? std::optional(o.code_page) : std::nullopt);
  std::unique_ptr<Platform> converted;
  if (utf8.kind == Utf8Input::Kind::kRefused) {
    io.err(utf8.line > 0
               ? o.input + ":" + std::to_string(utf8.line) + ": " +
                     utf8.report + "\n" + Prefixed(o.input, "nothing written")
               : Prefixed(o.input, utf8.report + "; nothing written"));
    return kExitFailed;
  }
  if (utf8.kind == Utf8Input::Kind::kConverted) {
    o.code_page = utf8.page;
    o.automatic = false;
    converted =
        WithConvertedInput(*io.platform, o.input, std::move(utf8.bytes));
    input_io.platform = converted.get();
  }
  Made made = o.format == Format::kHlx ? MakeHlx(o, input_io)
                                       : MakeFromContents(o, input_io);
  const html::InputOutcome& outcome = made.outcome;
  using Kind = html::InputOutcome::Kind;
  if (outcome.kind == Kind::kInterrupted || io.platform->InterruptRequested()) {
    io.err(Prefixed(o.input, "interrupted; nothing written"));
    return kExitFailed;
  }
  if (utf8.kind != Utf8Input::Kind::kConverted && outcome.is_source &&
      HasUtf8SourceLine(*outcome.source)) {
    // One that came through a pipe, not looked at ahead: its text read as
    // code-page bytes would be garbled.
    io.err(Prefixed(o.input,
                    "a UTF-8 source of lorvane-export, which is read back "
                    "from a file only (not a pipe); nothing written"));
    return kExitFailed;
  }
  switch (outcome.kind) {
    case Kind::kComplete:
    case Kind::kEndedEarly:
    case Kind::kInterrupted:
      break;
    case Kind::kForeign:
      io.err(Prefixed(o.input, "not a help file (" + outcome.report +
                                   "); nothing written"));
      return kExitFailed;
    case Kind::kUnreadable:
      // A directory cannot be opened as a file: said as what it is.
      io.err(Prefixed(o.input,
                      (io.platform->KindOf(o.input) == PathKind::kDirectory
                           ? std::string("is a directory")
                           : outcome.report) +
                          "; nothing written"));
      return kExitFailed;
    case Kind::kBadSource:
      for (const std::string& e : outcome.source_errors) {
        io.err(o.input + ":" + e + "\n");
      }
      io.err(Prefixed(o.input, "nothing written"));
      return kExitFailed;
  }
  // The slips that lorvane-build will warn of.
  for (const std::string& w : outcome.source_warnings) {
    io.err(o.input + ":" + w.substr(0, w.find(": ") + 2) +
           "warning: " + w.substr(w.find(": ") + 2) + "\n");
  }
  if (outcome.more_source_warnings > 0) {
    io.err(Prefixed(o.input, std::to_string(outcome.more_source_warnings) +
                                 " more warnings"));
  }
  // A source that iconv made UTF-8, without the first line of one of ours:
  // read as code-page bytes, each letter comes out as two or three signs.
  if (utf8.kind != Utf8Input::Kind::kConverted && outcome.is_source &&
      outcome.source) {
    if (const std::optional<size_t> line = FirstUtf8Line(*outcome.source)) {
      io.err(o.input + ":" + std::to_string(*line) +
             ": warning: the source reads as UTF-8, whose text is read as the "
             "bytes of a code page, a letter as two or three signs; make a "
             "help file of it with lorvane-build --encoding NAME, and export "
             "that\n");
    }
  }
  if (to_stdout) {
    try {
      WriteOut(made, *io.platform, io.out);
    } catch (const InterruptStop&) {
      io.err(Prefixed(o.input, "interrupted; the output stops short"));
      return kExitFailed;
    } catch (const InputChanged&) {
      io.err(Prefixed(o.input,
                      "changed while it was read; the output stops "
                      "short"));
      return kExitFailed;
    }
  } else {
    Platform& platform = *io.platform;
    if (const std::optional<FileIdentity> id = platform.IdentityOf(output);
        id && id == platform.IdentityOf(o.input)) {
      io.err(
          Prefixed(output, "is the input itself; name another file with -o"));
      return kExitFailed;
    }
    // /dev/null, /dev/stdout, a FIFO: written as it is, never replaced;
    // anything else whole or not at all.
    const bool device = platform.KindOf(output) == PathKind::kOther;
    try {
      // Renamed into place, not flushed to the disk: the output is made
      // again from its input at will, as lorvane's source is.
      std::unique_ptr<ReplacingFile> file =
          platform.BeginReplace(output, /*flush=*/false);
      WriteOut(made, platform,
               [&](std::string_view bytes) { file->Write(bytes); });
      file->Finish();
    } catch (const IoError& e) {
      io.err(Prefixed(output,
                      SystemMessage(e) + (device ? "" : "; nothing written")));
      return kExitFailed;
    } catch (const InterruptStop&) {
      io.err(Prefixed(o.input, device ? "interrupted; the output stops short"
                                      : "interrupted; nothing written"));
      return kExitFailed;
    } catch (const InputChanged&) {
      io.err(Prefixed(o.input, device ? "changed while it was read; the "
                                        "output stops short"
                                      : "changed while it was read; nothing "
                                        "written"));
      return kExitFailed;
    }
  }
  if (outcome.kind == Kind::kEndedEarly) {
    io.err(Prefixed(
        o.input, "warning: the help file ends early: " + outcome.report + "; " +
                     (to_stdout ? std::string("the output") : output) +
                     " holds what was read before it"));
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

std::string DefaultOutputName(std::string_view input, Format format) {
  size_t base = input.find_last_of("/\\");
  base = base == std::string_view::npos ? 0 : base + 1;
  std::string name(input.substr(base));
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    name.resize(dot);
  }
  if (name.empty() || name == "." || name == "..") name = "export";
  switch (format) {
    case Format::kJson:
      return name + ".json";
    case Format::kMarkdown:
      return name + ".md";
    case Format::kText:
      return name + ".txt";
    case Format::kHlx:
      return name + ".utf8.hlx";
  }
  return name;
}

int RunExport(const std::vector<std::string>& args, const ExportRunIo& io) {
  try {
    return Run(args, io);
  } catch (const std::bad_alloc&) {
    io.err(Prefixed("", "out of memory; nothing written"));
    return kExitFailed;
  }
}

}  // namespace lorvane::exporting
