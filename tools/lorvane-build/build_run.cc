#include "lorvane-build/build_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string_view>

#include "common/program_front.h"
#include "helpfile/write/help_file_writer.h"
#include "helpfile/write/nibble_packer.h"
#include "hlx/hlx_reader.h"
#include "io/hex.h"
#include "lorvane-build/original.h"
#include "lorvane-build/source_encoding.h"

namespace lorvane::build {
namespace {

constexpr std::string_view kProgram = "lorvane-build";
constexpr std::string_view kUsageText =
    "usage: lorvane-build [-o HELPFILE] [--original HELPFILE] [--strict]\n"
    "                     [--encoding NAME] [--] SOURCE\n"
    "       lorvane-build --help | --version\n";
constexpr std::string_view kHelpText =
    "Compiles a help source file (.hlx, as lorvane writes it) back into a\n"
    "help file.\n"
    "\n"
    "  -o HELPFILE            write the help file to HELPFILE (- for standard\n"
    "                         output); without it, the name on the source's\n"
    "                         rebuild line, in the current directory\n"
    "  --original HELPFILE    take what the source does not show from the\n"
    "                         help file it was decompiled from: screen\n"
    "                         numbers that share a text, the order of equal\n"
    "                         index names and their tags, and in the old\n"
    "                         keyword layout the index, the main index and\n"
    "                         the arrow-key moves (--index-from is the same)\n"
    "  --encoding NAME        the source is UTF-8 (as lorvane-export -f hlx\n"
    "                         writes it): build it into code page NAME\n"
    "                         (cp437, cp850, cp852, cp866, kamenicky,\n"
    "                         mazovia); bytes: take the source's bytes as\n"
    "                         they are\n"
    "  --strict               take the warnings about the source (lines that\n"
    "                         look like slips) as errors: no help file\n"
    "  --help                 show this help and exit\n"
    "  --version              show the version and exit\n"
    "\n"
    "Exit status: 0 built, 1 an error in the source or with a file, 2 usage.\n";

struct Options {
  std::string source;
  std::string output;
  std::string original;
  std::string encoding;
  bool strict = false;
};

// The help file's name when no -o is given: the rebuild line's, or the
// source's own name with ".hlp".
std::string DefaultName(const std::string& source) {
  size_t base = source.find_last_of("/\\");
  base = base == std::string::npos ? 0 : base + 1;
  std::string name = source.substr(base);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name + ".hlp";
}

// A name that the rebuild line may give: no directory part, not hidden (a
// help file's DOS name never begins with a dot, and a source from elsewhere
// must not replace .profile or .bashrc), no control bytes.
bool PlainFileName(std::string_view name) {
  if (name.empty() || name[0] == '.' ||
      name.find_first_of("/\\:") != std::string_view::npos) {
    return false;
  }
  for (char c : name) {
    if (static_cast<uint8_t>(c) < 32 || c == 127) return false;
  }
  return true;
}

// A name for a message: control bytes as \xNN.
std::string Escaped(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b == 127) {
      out += "\\x";
      out += HexByte(b);
    } else {
      out += c;
    }
  }
  return out;
}

int Run(Platform& platform, const std::vector<std::string>& args,
        std::string& out, std::string& err, std::string* source_name);

// True when both paths name one existing file (the same device and inode,
// whatever links or spellings lead there).
bool SameFile(Platform& platform, const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> x = platform.IdentityOf(a);
  return x && x == platform.IdentityOf(b);
}

std::string Quoted(std::string_view s) {
  // Built by appending: "'" + a temporary gives g++ 12 a false -Wrestrict.
  std::string quoted(1, '\'');
  quoted += Escaped(s);
  quoted += '\'';
  return quoted;
}

// What makes `original` another help file's than the source's: its stamp,
// signature or FormatVersion; empty when it may be the original.
std::string OtherThanTheSource(const Original& original,
                               const HlxReader& source) {
  if (original.stamp != source.stamp()) {
    return "its stamp is " + Quoted(original.stamp) + ", the source's " +
           Quoted(source.stamp());
  }
  if (original.signature != source.signature()) {
    return "its signature is " + Quoted(original.signature) +
           ", the source's " + Quoted(source.signature());
  }
  const uint8_t a =
      HeldFormatVersion(original.format_byte, original.version_byte);
  const uint8_t b =
      HeldFormatVersion(source.format_byte(), source.version_byte());
  if (a != b) {
    return "its FormatVersion is " + std::to_string(a) + ", the source's " +
           std::to_string(b);
  }
  return {};
}

// Counts the texts of a reading for the CodeChars, on the thread that the
// reading hands them on.
class TextCounter : public HlxReader::TextObserver {
 public:
  void Begin() override { chooser = CodeCharChooser(); }
  void Texts(std::span<const std::string_view> texts) override {
    for (std::string_view text : texts) chooser.Add(text);
  }
  CodeCharChooser chooser;
};

// Notes, one line each, on what the built help file cannot give a reader
// because only the original help file holds it.
std::string NotesOnTheOutput(const HlxReader& source,
                             const Original* original) {
  const std::string program(kProgram);
  std::string notes;
  std::vector<bool> reached(size_t{kNoScreen} + 1, false);
  for (uint16_t screen : source.Screens()) reached[screen] = true;
  if (original != nullptr) {
    for (const auto& [number, screen] : original->layout.shared_contexts) {
      if (reached[screen]) reached[number] = true;
    }
  }
  size_t lost = 0;
  std::set<uint16_t> missing;
  for (uint16_t link : source.Links()) {
    if (!reached[link]) {
      ++lost;
      missing.insert(link);
    }
  }
  if (lost > 0) {
    std::string list;
    size_t shown = 0;
    for (uint16_t m : missing) {
      if (shown == 3) {
        list += ", ...";
        break;
      }
      list += (shown++ == 0 ? "" : ", ") + std::to_string(m);
    }
    notes += program + ": " + std::to_string(lost) +
             (lost == 1 ? " link names a screen" : " links name screens") +
             " the source lacks (" + list + ")";
    notes += original != nullptr ? "\n"
             : lost == 1         ? "; give --original HELPFILE to keep it\n"
                                 : "; give --original HELPFILE to keep them\n";
  }
  if (original == nullptr && source.old_layout()) {
    // Names of ;INDEX lines that a text ends in go into the index record.
    const size_t names = source.IndexSize();
    notes += program +
             (names == 0 ? std::string(": the old keyword layout's source "
                                       "shows no index: the help file has "
                                       "none; give --original HELPFILE to "
                                       "keep it\n")
                         : ": the old keyword layout's source shows no index "
                           "but its " +
                               std::to_string(names) +
                               (names == 1 ? " ;INDEX line" : " ;INDEX lines") +
                               ": the help file has " +
                               (names == 1 ? "that name" : "those names") +
                               " alone; give --original HELPFILE to keep the "
                               "original's index\n");
  }
  const uint8_t held =
      HeldFormatVersion(source.format_byte(), source.version_byte());
  if (original == nullptr && source.old_layout() &&
      WrittenHeaderLayout(held) == HeaderLayout::kHeader9) {
    notes += program + ": the main index is screen " +
             std::to_string(source.old_main_index()) +
             ", which the source does not name; give --original HELPFILE "
             "to keep the original's\n";
  }
  return notes;
}

}  // namespace

int RunBuild(const std::vector<std::string>& args, std::string& out,
             std::string& err) {
  static std::unique_ptr<Platform> native =
      MakeNativePlatform(Interrupts::kEndTheProcess);
  return RunBuild(*native, args, out, err);
}

int RunBuild(Platform& platform, const std::vector<std::string>& args,
             std::string& out, std::string& err) {
  std::string source_name;
  try {
    return Run(platform, args, out, err, &source_name);
  } catch (const std::bad_alloc&) {
    // A source too large for the memory there is (or an endless one, such
    // as /dev/zero): what was held is given back by now.
    err += std::string(kProgram) + ": " + source_name + ": " +
           std::strerror(ENOMEM) + "\n";
    return kFailed;
  }
}

namespace {

int Run(Platform& platform, const std::vector<std::string>& args,
        std::string& out, std::string& err, std::string* source_name) {
  const std::string program(kProgram);
  auto usage_error = [&](const std::string& message) {
    err += program + ": " + message + "\n";
    err += kUsageText;
    return kUsage;
  };

  Options options;
  std::vector<std::string> operands;
  bool output_given = false, index_given = false, encoding_given = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      operands.insert(operands.end(), args.begin() + static_cast<long>(i) + 1,
                      args.end());
      break;
    }
    if (a == "--help") {
      out += kUsageText;
      out += "\n";
      out += kHelpText;
      return kBuilt;
    }
    if (a == "--version") {
      out += program + " " + std::string(front::Version()) + "\n";
      return kBuilt;
    }
    auto about = [](std::string_view option, std::string_view what) {
      std::string m(1, '\'');
      m.append(option).append("' ").append(what);
      return m;
    };
    auto value = [&](std::string_view option, std::string* into,
                     bool* given) -> int {
      if (*given) return usage_error(about(option, "given twice"));
      *given = true;
      if (a.size() > option.size()) {
        // -oNAME, --original=NAME
        *into = a.substr(option.size() + (option.size() > 2 ? 1 : 0));
      } else if (i + 1 < args.size()) {
        *into = args[++i];
      } else {
        into->clear();
      }
      if (into->empty()) {
        return usage_error(about(option, option == "--encoding"
                                             ? "needs a code page's name"
                                             : "needs a file name"));
      }
      return -1;
    };
    int status = -1;
    if (a == "-o" || (a.starts_with("-o") && a.size() > 2)) {
      status = value("-o", &options.output, &output_given);
    } else if (a == "--original" || a.starts_with("--original=")) {
      status = value("--original", &options.original, &index_given);
    } else if (a == "--strict") {
      options.strict = true;
    } else if (a == "--index-from" || a.starts_with("--index-from=")) {
      // The earlier name of --original.
      status = value("--index-from", &options.original, &index_given);
    } else if (a == "--encoding" || a.starts_with("--encoding=")) {
      status = value("--encoding", &options.encoding, &encoding_given);
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option '" + a + "'");
    } else {
      operands.push_back(a);
    }
    if (status >= 0) return status;
  }
  if (operands.size() != 1) {
    return usage_error(operands.empty() ? "no source file given"
                                        : "more than one source file given");
  }
  options.source = operands[0];
  *source_name = options.source;
  SourceEncoding encoding;
  if (encoding_given) {
    std::optional<SourceEncoding> parsed =
        ParseSourceEncoding(options.encoding);
    if (!parsed) {
      return usage_error("unknown encoding '" + options.encoding +
                         "' (cp437, cp850, cp852, cp866, kamenicky, mazovia "
                         "or bytes)");
    }
    encoding = *parsed;
  }
  // A directory is never the help file, whatever the system's rename would
  // say of it: refused before any work.
  auto directory_refused = [&](const std::string& output) {
    err += program + ": " + output + ": " + std::strerror(EISDIR) + "\n";
    return kFailed;
  };
  auto is_directory = [&](const std::string& path) {
    return platform.KindOf(path) == PathKind::kDirectory;
  };
  // "-" is standard output, whatever the current directory holds by that
  // name.
  if (output_given && options.output != "-" && is_directory(options.output)) {
    return directory_refused(options.output);
  }
  auto file_error = [&](const std::string& name, const IoError& e) {
    err += program + ": " + name + ": " + SystemMessage(e) + "\n";
    return kFailed;
  };

  // Held by the reader's owner, so that the texts are handed on as views
  // into it rather than copied.
  const auto held_source = std::make_shared<std::string>();
  std::string& source = *held_source;
  std::string reason;
  try {
    source = *platform.ReadWholeFile(options.source);
  } catch (const IoError& e) {
    return file_error(options.source, e);
  }
  const size_t before_prepared = err.size();
  if (!PrepareSource(encoding, options.source, &source, &err, options.strict)) {
    return kFailed;
  }
  // Its warning (a source that reads as UTF-8, built as bytes) is given
  // with the reader's warnings, once the source reads: a source with errors
  // is built in no way.
  const std::string prepared_warning = err.substr(before_prepared);
  err.resize(before_prepared);
  HlxReader reader;
  reader.set_source_owner(held_source);
  Original original;
  if (index_given) {
    std::optional<std::string> read;
    // No help file is larger: its texts start below 16 MiB, and what
    // follows the last one is a few records.
    constexpr size_t kLargestHelpFile = size_t{64} << 20;
    try {
      read = platform.ReadWholeFile(options.original, kLargestHelpFile);
    } catch (const IoError& e) {
      return file_error(options.original, e);
    }
    if (!read) {
      err += program + ": " + options.original + ": not the original of " +
             options.source + " (it is larger than a help file can be)\n";
      return kFailed;
    }
    const std::string& bytes = *read;
    if (!ReadOriginal(bytes, &original, &reason)) {
      err += program + ": " + options.original + ": not the original of " +
             options.source + " (" + reason + ")\n";
      return kFailed;
    }
    reader.UseOriginal(original.entries, original.tags, original.main_index);
  }
  auto report = [&](size_t line, const std::string& message) {
    err += options.source + ":" + std::to_string(line) + ": " +
           ForTerminal(encoding, message) + "\n";
  };
  // The CodeChars are chosen from the texts before the events are handed
  // on, so that the writer writes each record as it comes, a few texts at
  // a time. Threads beside this one pack the texts (at most 3: the events
  // do not keep more busy); none on one processor.
  const unsigned threads = std::min(platform.ProcessorCount(), 4u) - 1;
  // The texts are counted as they are read, on a thread beside the
  // reading's, and their lines checked on another (one thread for both on
  // two processors).
  TextCounter counter;
  if (!reader.Read(source, counter, /*beside=*/std::min(threads, 2u))) {
    for (const SourceError& e : reader.errors()) report(e.line, e.message);
    return kFailed;
  }
  // The lines that look like slips: warnings, or errors under --strict.
  // Notes about the output are no warnings: they go beside these, and
  // --strict leaves them notes.
  err += prepared_warning;
  for (const SourceError& w : reader.warnings()) {
    report(w.line, options.strict ? w.message
                                  : std::string("warning: ").append(w.message));
  }
  if (reader.more_warnings() > 0) {
    err += options.source + ": " + std::to_string(reader.more_warnings()) +
           (options.strict ? " more such lines\n" : " more warnings\n");
  }
  if (options.strict && !reader.warnings().empty()) return kFailed;
  if (index_given) {
    std::string differs = OtherThanTheSource(original, reader);
    if (!differs.empty()) {
      err += program + ": " + options.original + ": not the original of " +
             options.source + " (" + differs + ")\n";
      return kFailed;
    }
  }
  HelpFileWriter writer(counter.chooser.Choose());
  writer.set_threads(threads);
  if (index_given) writer.set_original(&original.layout);
  // A help file is smaller than its source, whose text it packs.
  std::string room;
  room.reserve(source.size() + 4096);
  AdviseLargePages(room.data(), room.capacity());
  writer.Reserve(std::move(room));
  reader.Replay(writer);
  if (!writer.errors().empty()) {
    size_t shown = 0;
    for (const HelpFileWriter::TextError& e : writer.errors()) {
      if (shown++ == HlxReader::kMaxErrors) break;
      report(reader.TextLine(e.text_record), e.message);
    }
    return kFailed;
  }
  const std::string notes =
      NotesOnTheOutput(reader, index_given ? &original : nullptr);

  std::string output = options.output;
  if (!output_given) {
    if (reader.rebuild_name()) {
      if (!PlainFileName(*reader.rebuild_name())) {
        report(reader.rebuild_line(),
               "the rebuild line names the help file '" +
                   Escaped(*reader.rebuild_name()) +
                   "', which is not a plain file name; give the help file's "
                   "name with -o");
        return kFailed;
      }
      output = *reader.rebuild_name();
      // A help file without an extension shows in the rebuild line with a
      // lone dot ("help."), which is how DOS writes the name "help".
      if (output.find('.') == output.size() - 1) output.pop_back();
    } else {
      output = DefaultName(options.source);
    }
  }
  if (!output_given && is_directory(output)) return directory_refused(output);
  if (SameFile(platform, output, options.source)) {
    err += program + ": " + output +
           ": is the source file itself; name another help file with -o\n";
    return kFailed;
  }
  if (index_given && SameFile(platform, output, options.original)) {
    // The original holds what no source shows: it is never replaced.
    err += program + ": " + output +
           ": is the original help file itself; name another help file "
           "with -o\n";
    return kFailed;
  }
  try {
    platform.ReplaceFile(output, writer.help_file(), /*flush=*/true);
  } catch (const IoError& e) {
    return file_error(output, e);
  }
  err += notes;
  return kBuilt;
}

}  // namespace
}  // namespace lorvane::build
