#include "lorvane-html/input.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/fatal_error.h"
#include "helpfile/read/fatal_report.h"
#include "helpfile/read/read_help_file.h"
#include "hlx/hlx_reader.h"
#include "io/hex.h"
#include "io/io.h"
#include "io/io_error.h"
#include "io/memory_input.h"

namespace lorvane::html {
namespace {

// A message about a line of a help source file for the console: the
// line's bytes of 128 and above (code-page characters, which are no UTF-8)
// as \xNN, as lorvane-build shows them.
std::string ForConsole(const SourceError& e) {
  std::string out = std::to_string(e.line) + ": ";
  for (const char c : e.message) {
    if (const auto b = static_cast<uint8_t>(c); b >= 0x80) {
      out += "\\x";
      out += HexByte(b);
    } else {
      out += c;
    }
  }
  return out;
}

// How many bytes are looked at to tell a help file from a source file.
constexpr size_t kSniffSize = 512;

// The input file, the bytes read to tell its kind handed out first, so
// that a pipe works as well as a file.
class SniffedInput : public InputFile {
 public:
  explicit SniffedInput(std::unique_ptr<InputFile> file)
      : file_(std::move(file)) {}
  // Reads the first bytes, to be read again by the reader.
  std::string_view Sniff() {
    head_.resize(kSniffSize);
    size_t got = 0;
    while (got < head_.size()) {
      size_t n = file_->Read(reinterpret_cast<uint8_t*>(head_.data()) + got,
                             head_.size() - got);
      if (n == 0) break;
      got += n;
    }
    head_.resize(got);
    head_input_ = MemoryInput(head_);
    return head_;
  }
  std::optional<uint64_t> SizeHint() const override {
    return file_->SizeHint();
  }
  size_t Read(uint8_t* dst, size_t size) override {
    if (!head_input_.AtEnd()) return head_input_.Read(dst, size);
    return file_->Read(dst, size);
  }
  std::optional<FileIdentity> Identity() const override {
    return file_->Identity();
  }
  void Close() override { file_->Close(); }

 private:
  std::unique_ptr<InputFile> file_;
  std::string head_;
  MemoryInput head_input_{std::string_view()};
};

// A help file's bytes as they were read: the read that failed after them
// fails again there.
class HeldInput : public InputFile {
 public:
  explicit HeldInput(const HeldBytes& held) : held_(held), bytes_(held.bytes) {}
  std::optional<uint64_t> SizeHint() const override { return held_.size_hint; }
  size_t Read(uint8_t* dst, size_t size) override {
    if (bytes_.AtEnd() && held_.error) std::rethrow_exception(held_.error);
    return bytes_.Read(dst, size);
  }
  std::optional<FileIdentity> Identity() const override {
    return held_.identity;
  }
  void Close() override {}

 private:
  const HeldBytes& held_;
  MemoryInput bytes_;
};

// A help file begins with its stamp, a zero byte and the byte 26.
bool LooksLikeHelpFile(std::string_view head) {
  size_t zero = head.find('\0');
  return zero != std::string_view::npos && zero + 1 < head.size() &&
         static_cast<uint8_t>(head[zero + 1]) == kStampEnd;
}

// A help source file is text whose first line that is not blank is a
// directive or a comment, both of which begin with ';'.
bool LooksLikeSource(std::string_view head) {
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  size_t first = head.find_first_not_of(" \t\r\n");
  // A screen's text may hold the byte 0; the first line of a source never
  // does.
  return first != std::string_view::npos && head[first] == ';' &&
         head.substr(0, head.find('\n')).find('\0') == std::string_view::npos;
}

std::string Report(const IoError& e, int64_t position) {
  if (e.kind() == IoErrorKind::kEndOfFile) {
    return "the file ends inside a record at " +
           HexLong(static_cast<uint32_t>(position)) + "h";
  }
  return "a read failed at " + HexLong(static_cast<uint32_t>(position)) +
         "h (" + Describe(e) + ")";
}

InputOutcome Outcome(InputOutcome::Kind kind, std::string report) {
  InputOutcome outcome;
  outcome.kind = kind;
  outcome.report = std::move(report);
  return outcome;
}

// Appends the rest of `input` to `bytes`; a read that throws leaves what
// came before it there. Of a size known beforehand it takes room once; of
// a pipe it reads into pieces that never move and joins them at the end,
// where a string grown by doubling would take up to three times the bytes.
void ReadWhole(InputFile& input, std::string& bytes) {
  if (const std::optional<uint64_t> size = input.SizeHint();
      size && *size < (uint64_t{1} << 40)) {
    bytes.reserve(bytes.size() + static_cast<size_t>(*size));
    uint8_t buffer[64 * 1024];
    for (size_t n; (n = input.Read(buffer, sizeof buffer)) > 0;) {
      bytes.append(reinterpret_cast<const char*>(buffer), n);
    }
    return;
  }
  constexpr size_t kPiece = 1 << 20;
  std::vector<std::unique_ptr<uint8_t[]>> pieces;
  size_t last_size = kPiece;  // of the last piece
  auto join = [&] {
    bytes.reserve(bytes.size() + (pieces.size() - 1) * kPiece + last_size);
    for (size_t i = 0; i < pieces.size(); ++i) {
      bytes.append(reinterpret_cast<const char*>(pieces[i].get()),
                   i + 1 == pieces.size() ? last_size : kPiece);
      pieces[i].reset();
    }
  };
  try {
    for (;;) {
      if (last_size == kPiece) {
        pieces.push_back(std::make_unique_for_overwrite<uint8_t[]>(kPiece));
        last_size = 0;
      }
      const size_t n =
          input.Read(pieces.back().get() + last_size, kPiece - last_size);
      if (n == 0) break;
      last_size += n;
    }
  } catch (...) {
    join();
    throw;
  }
  join();
}

// What `input` reads, handed on and kept in `held` (Finish puts it
// there): a read that fails is kept as its error. Of a size known
// beforehand it takes room once; of a pipe it keeps pieces that never move
// and joins them at the end, where a string grown by doubling would take
// up to three times the bytes.
class HoldingInput : public InputFile {
 public:
  HoldingInput(InputFile& input, HeldBytes& held) : input_(input), held_(held) {
    if (held.size_hint && *held.size_hint < (uint64_t{1} << 40)) {
      held.bytes.reserve(static_cast<size_t>(*held.size_hint));
      whole_ = true;
    }
  }
  size_t Read(uint8_t* dst, size_t size) override {
    size_t n = 0;
    try {
      n = input_.Read(dst, size);
    } catch (const IoError&) {
      held_.error = std::current_exception();
      throw;
    }
    const char* bytes = reinterpret_cast<const char*>(dst);
    if (whole_) {
      held_.bytes.append(bytes, n);
      return n;
    }
    for (size_t at = 0; at < n;) {
      if (pieces_.empty() || pieces_.back().size() == kPiece) {
        pieces_.emplace_back().reserve(kPiece);
      }
      const size_t take = std::min(n - at, kPiece - pieces_.back().size());
      pieces_.back().append(bytes + at, take);
      at += take;
    }
    return n;
  }
  std::optional<uint64_t> SizeHint() const override {
    return input_.SizeHint();
  }
  std::optional<FileIdentity> Identity() const override {
    return input_.Identity();
  }
  void Close() override {}
  // The pieces into `held`, once the reading is over.
  void Finish() {
    size_t size = 0;
    for (const std::string& piece : pieces_) size += piece.size();
    held_.bytes.reserve(held_.bytes.size() + size);
    for (std::string& piece : pieces_) {
      held_.bytes += piece;
      piece = std::string();
    }
    pieces_.clear();
  }

 private:
  static constexpr size_t kPiece = 1 << 20;
  InputFile& input_;
  HeldBytes& held_;
  bool whole_ = false;
  std::vector<std::string> pieces_;
};

// The whole help source file, read by the source reader.
InputOutcome ReadSource(SniffedInput& input, HelpHandler& handler) {
  auto held = std::make_shared<std::string>();
  std::string& source = *held;
  try {
    ReadWhole(input, source);
  } catch (const IoError& e) {
    return Outcome(InputOutcome::Kind::kUnreadable,
                   "cannot read (" + Describe(e) + ")");
  } catch (const InterruptStop&) {
    return Outcome(InputOutcome::Kind::kInterrupted, "");
  }
  InputOutcome outcome;
  {
    HlxReader reader;
    reader.set_source_owner(held);
    if (!reader.Read(source, handler)) {
      outcome.kind = InputOutcome::Kind::kBadSource;
      for (const SourceError& e : reader.errors()) {
        outcome.source_errors.push_back(ForConsole(e));
      }
    } else {
      for (const SourceError& w : reader.warnings()) {
        outcome.source_warnings.push_back(ForConsole(w));
      }
      outcome.more_source_warnings = reader.more_warnings();
    }
  }
  outcome.is_source = true;
  outcome.source = std::move(held);
  return outcome;
}

// Reads the help file `input` into `handler`, as far as it goes.
InputOutcome ReadHelp(InputFile& input, HelpHandler& handler,
                      PackedTextTaker* packed) {
  ReadProgress progress;
  try {
    ReadHelpFile(input, handler, {}, {.packed = packed, .progress = &progress});
    handler.EndOfHelpFile();
  } catch (const FatalErrorStop& e) {
    if (!progress.prologue_read) {
      return Outcome(InputOutcome::Kind::kForeign,
                     FatalReport(e, FatalReportForm::kSentence));
    }
    return Outcome(InputOutcome::Kind::kEndedEarly,
                   FatalReport(e, FatalReportForm::kSentence));
  } catch (const IoError& e) {
    if (!progress.prologue_read) {
      return Outcome(InputOutcome::Kind::kForeign,
                     e.kind() == IoErrorKind::kEndOfFile
                         ? "the file ends inside what would be its prologue"
                         : Report(e, progress.position));
    }
    return Outcome(InputOutcome::Kind::kEndedEarly,
                   Report(e, progress.position));
  } catch (const InterruptStop&) {
    return Outcome(InputOutcome::Kind::kInterrupted, "");
  }
  return Outcome(InputOutcome::Kind::kComplete, "");
}

}  // namespace

InputOutcome ReadInput(Platform& platform, const std::string& path,
                       HelpHandler& handler, bool take_sources,
                       PackedTextTaker* packed, bool hold) {
  std::unique_ptr<InputFile> file;
  try {
    file = platform.OpenForReading(path);
  } catch (const IoError& e) {
    return Outcome(InputOutcome::Kind::kUnreadable,
                   "cannot open (" + Describe(e) + ")");
  } catch (const InterruptStop&) {
    return Outcome(InputOutcome::Kind::kInterrupted, "");
  }
  SniffedInput input(std::move(file));
  std::string_view head;
  try {
    head = input.Sniff();
  } catch (const IoError& e) {
    return Outcome(InputOutcome::Kind::kUnreadable,
                   "cannot read (" + Describe(e) + ")");
  } catch (const InterruptStop&) {
    return Outcome(InputOutcome::Kind::kInterrupted, "");
  }
  // A text an editor saved as UTF-16 ("Unicode"), told by its byte-order
  // mark: neither a help file nor a source, said as what it is.
  if (!LooksLikeHelpFile(head) &&
      (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF"))) {
    return Outcome(InputOutcome::Kind::kForeign,
                   "a UTF-16 text, by its byte-order mark; a help source "
                   "saved so is saved as UTF-8 and built with lorvane-build "
                   "--encoding NAME");
  }
  if (!LooksLikeHelpFile(head) && LooksLikeSource(head)) {
    if (!take_sources) {
      return Outcome(InputOutcome::Kind::kForeign,
                     "a help source file; lorvane-html takes one on its own");
    }
    return ReadSource(input, handler);
  }

  if (!hold) return ReadHelp(input, handler, packed);
  // The bytes as the reading reads them, no further (a pipe may go on
  // past the help file's end, or never end); a read that fails is kept, to
  // fail again where it did.
  auto held = std::make_shared<HeldBytes>();
  held->size_hint = input.SizeHint();
  held->identity = input.Identity();
  HoldingInput holding(input, *held);
  InputOutcome outcome = ReadHelp(holding, handler, packed);
  holding.Finish();
  outcome.held = std::move(held);
  return outcome;
}

bool ReadAgain(const InputOutcome& outcome, HelpHandler& handler) {
  if (outcome.is_source && outcome.source) {
    HlxReader reader;
    reader.set_source_owner(outcome.source);
    reader.Read(*outcome.source, handler);
    return true;
  }
  if (!outcome.held) return false;
  HeldInput input(*outcome.held);
  ReadHelp(input, handler, nullptr);
  return true;
}

}  // namespace lorvane::html
