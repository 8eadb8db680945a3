#include "lorvane-export/export_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>

#include "codepage/detect.h"
#include "export/export_contents.h"
#include "export/json_writer.h"
#include "export/markdown_writer.h"
#include "export/screen_pieces.h"
#include "export/text_writer.h"
#include "hlx/hlx_writer.h"
#include "hlx/utf8_source.h"
#include "io/output_buffer.h"
#include "lorvane-build/build_files.h"
#include "lorvane-export/utf8_input.h"
#include "lorvane-html/input.h"
#include "lorvane/file_names.h"

#ifndef LORVANE_VERSION
#define LORVANE_VERSION "0"
#endif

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
    "               docs/lorvane-export.schema.json describes it;\n"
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
  std::vector<std::string> operands;
  bool options_end = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_end || a.size() < 2 || a[0] != '-') {
      operands.push_back(a);
      continue;
    }
    // "-x VALUE", "-xVALUE", "--long VALUE" and "--long=VALUE".
    auto option = [&](std::string_view short_name, std::string_view long_name,
                      std::optional<std::string>& into,
                      std::string* error) -> bool {
      std::optional<std::string> value;
      if (a == short_name || a == long_name) {
        if (i + 1 >= args.size()) {
          *error = "option " + a + " needs a value";
          return true;
        }
        value = args[++i];
      } else if (!short_name.empty() && a.rfind(short_name, 0) == 0 &&
                 a.rfind("--", 0) != 0) {
        value = a.substr(short_name.size());
      } else if (a.rfind(std::string(long_name) + "=", 0) == 0) {
        value = a.substr(long_name.size() + 1);
      } else {
        return false;
      }
      if (into) {
        *error = "option " + std::string(long_name) + " given twice";
      } else {
        into = std::move(value);
      }
      return true;
    };
    std::string error;
    if (a == "--") {
      options_end = true;
    } else if (option("-f", "--format", o.format_text, &error) ||
               option("-o", "--output", o.output, &error) ||
               option("", "--encoding", o.encoding, &error)) {
      if (!error.empty()) return error;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else {
      return "unknown option '" + a + "'";
    }
  }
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
  if (o.encoding) {
    const std::string name = Lower(*o.encoding);
    if (name == "auto") {
      o.automatic = true;
    } else if (std::optional<CodePage> page = ParseCodePage(name)) {
      o.code_page = *page;
    } else {
      return "unknown encoding '" + *o.encoding +
             "' (cp437, cp850, cp852, cp866, kamenicky, mazovia or auto)";
    }
  }
  if (operands.empty()) return "no input file given";
  if (operands.size() > 1) return "one input file only";
  o.input = operands[0];
  if (o.input.empty()) return "the input's name is empty";
  if (o.output && o.output->empty()) return "the output's name is empty";
  return "";
}

std::string Prefixed(std::string_view name, std::string_view message) {
  std::string s(kProgram);
  s += ": ";
  if (!name.empty()) {
    s.append(name);
    s += ": ";
  }
  s.append(message);
  s += '\n';
  return s;
}

// The bytes that an OutputBuffer hands on, kept in a string.
class StringFile : public OutputFile {
 public:
  void Write(const char* data, size_t size) override {
    text.append(data, size);
  }
  void Close() override {}
  std::string text;
};

CodePage ChooseCodePage(const Options& o, const html::HelpContents& help) {
  if (!o.automatic) return o.code_page;
  CodePageDetector detector;
  for (const html::Screen& screen : help.screens) {
    for (const html::Page& page : screen.pages) detector.Add(page.text);
  }
  return detector.Guess().chosen;
}

// What the run writes, made from the input.
struct Made {
  html::InputOutcome outcome;
  std::string bytes;
};

Made MakeHlx(const Options& o, const ExportRunIo& io) {
  Made made;
  StringFile file;
  {
    OutputBuffer buffer(file);
    HlxWriter writer(buffer);
    FileNameParts help_file;
    SplitFileName(o.input, help_file);
    writer.WriteHeaderBlock({NameAndExt(help_file), help_file.name,
                             std::string(kProgram),
                             "Version " LORVANE_VERSION});
    made.outcome = html::ReadInput(*io.platform, o.input, writer);
    buffer.FlushAfterStop();
  }
  // A help source file is given back as it is, only in UTF-8 (one of
  // lorvane-export's own, read converted, with its first line anew).
  std::string_view source =
      made.outcome.is_source ? *made.outcome.source : file.text;
  if (made.outcome.is_source && HasUtf8SourceLine(source)) {
    source.remove_prefix(std::min(source.size(), source.find('\n') + 1));
  }
  CodePage page = o.code_page;
  if (o.automatic) page = GuessCodePage(source).chosen;
  made.bytes = Utf8SourceLine(page) + "\r\n";
  made.bytes += SourceToUtf8(source, page);
  return made;
}

Made MakeFromContents(const Options& o, const ExportRunIo& io) {
  Made made;
  // Ready when the help file is read.
  StartScreenPieceThreads(io.platform->ProcessorCount());
  ExportCollector collector;
  made.outcome = html::ReadInput(*io.platform, o.input, collector);
  const ExportContents contents = collector.Finish();
  const CodePage page = ChooseCodePage(o, contents.help);
  switch (o.format) {
    case Format::kJson: {
      JsonOptions options;
      options.code_page = page;
      if (made.outcome.kind == html::InputOutcome::Kind::kEndedEarly) {
        options.early_end = made.outcome.report;
      }
      made.bytes = WriteJson(contents, options);
      break;
    }
    case Format::kMarkdown:
      made.bytes = WriteMarkdown(contents, page);
      break;
    case Format::kText:
      made.bytes = WriteText(contents, page);
      break;
    case Format::kHlx:
      break;
  }
  return made;
}

// True when `path` names a device, a pipe or a socket (through links): a
// file that a rename into its place would destroy.
bool IsDeviceOrPipe(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(st) &&
         !std::filesystem::is_regular_file(st) &&
         !std::filesystem::is_directory(st);
}

bool WriteInPlace(const std::string& path, std::string_view bytes,
                  std::string* reason) {
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *reason = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  errno = 0;
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int write_error = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    *reason = std::strerror(write_error != 0 ? write_error : EIO);
    return false;
  }
  return true;
}

int Run(const std::vector<std::string>& args, const ExportRunIo& io) {
  Options o;
  const std::string usage_error = ParseOptions(args, o);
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
      io.err(Prefixed(
          o.input, (build::IsDirectory(o.input) ? std::string("is a directory")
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
  if (to_stdout) {
    io.out(made.bytes);
  } else {
    if (build::SameFile(output, o.input)) {
      io.err(
          Prefixed(output, "is the input itself; name another file with -o"));
      return kExitFailed;
    }
    std::string reason;
    if (IsDeviceOrPipe(output)) {
      // /dev/null, /dev/stdout, a FIFO: written as it is, never replaced.
      if (!WriteInPlace(output, made.bytes, &reason)) {
        io.err(Prefixed(output, reason));
        return kExitFailed;
      }
    } else if (!build::WriteHelpFile(output, made.bytes, &reason,
                                     /*flush=*/false)) {
      // (Renamed into place, not flushed to the disk: the output is made
      // again from its input at will, as lorvane's source is.)
      io.err(Prefixed(output, reason + "; nothing written"));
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
