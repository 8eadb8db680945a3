#include "html_tool/input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "format/fatal_error.h"
#include "io/hex.h"
#include "io/io.h"
#include "io/io_error.h"
#include "read/help_reader.h"

namespace lorvane::html {
namespace {

// How many bytes are looked at to tell a help file from a source file.
constexpr size_t kSniffSize = 512;

// The input file through the C library, the bytes read to tell its kind
// handed out first, so that a pipe works as well as a file.
class StdioInput : public InputFile {
 public:
  explicit StdioInput(std::FILE* f) : file_(f) {}
  ~StdioInput() override {
    if (file_) std::fclose(file_);
  }
  // Reads the first bytes, to be read again by the reader.
  std::string_view Sniff() {
    head_.resize(kSniffSize);
    head_.resize(std::fread(head_.data(), 1, head_.size(), file_));
    if (std::ferror(file_)) Fail();
    return head_;
  }
  size_t Read(uint8_t* dst, size_t size) override {
    if (head_at_ < head_.size()) {
      size_t n = std::min(size, head_.size() - head_at_);
      std::memcpy(dst, head_.data() + head_at_, n);
      head_at_ += n;
      return n;
    }
    size_t n = std::fread(dst, 1, size, file_);
    if (n == 0 && std::ferror(file_)) Fail();
    return n;
  }
  void Close() override {
    std::FILE* f = file_;
    file_ = nullptr;
    std::fclose(f);
  }

 private:
  [[noreturn]] static void Fail() {
    throw IoError(IoErrorKind::kDevice, IoOperation::kRead);
  }
  std::FILE* file_;
  std::string head_;
  size_t head_at_ = 0;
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
  return first != std::string_view::npos && head[first] == ';' &&
         head.find('\0') == std::string_view::npos;
}

std::string Report(const FatalErrorStop& e) {
  std::string s(e.message());
  s += " at ";
  s += HexLong(static_cast<uint32_t>(e.position()));
  s += 'h';
  if (e.record_end()) {
    s += " (read up to " + Decimal(Position32(e.position())) +
         ", the record ends at " + Decimal(Position32(*e.record_end())) + ")";
  }
  return s;
}

std::string Report(const IoError& e, int64_t position) {
  if (e.kind() == IoErrorKind::kEndOfFile) {
    return "the file ends inside a record at " +
           HexLong(static_cast<uint32_t>(position)) + "h";
  }
  if (e.kind() == IoErrorKind::kOutOfMemory) return "out of memory";
  return "a read failed at " + HexLong(static_cast<uint32_t>(position)) + "h";
}

}  // namespace

InputOutcome ReadInput(const std::string& path, HelpHandler& handler) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    return {InputOutcome::Kind::kUnreadable,
            std::string("cannot open (") + std::strerror(errno) + ")"};
  }
  StdioInput input(f);
  std::string_view head;
  try {
    head = input.Sniff();
  } catch (const IoError&) {
    return {InputOutcome::Kind::kUnreadable, "cannot read"};
  }
  if (!LooksLikeHelpFile(head) && LooksLikeSource(head)) {
    return {InputOutcome::Kind::kUnreadable,
            "a help source file; this build reads help files only"};
  }

  HelpReader reader(input, handler);
  bool prologue_read = false;
  try {
    reader.ReadPrologue();
    prologue_read = true;
    do {
      reader.ReadRecord();
    } while (!reader.AtEndOfFile());
    reader.Finish();
  } catch (const FatalErrorStop& e) {
    if (!prologue_read) return {InputOutcome::Kind::kForeign, Report(e)};
    return {InputOutcome::Kind::kEndedEarly, Report(e)};
  } catch (const IoError& e) {
    if (!prologue_read) {
      return {InputOutcome::Kind::kForeign,
              e.kind() == IoErrorKind::kEndOfFile
                  ? "the file ends inside what would be its prologue"
                  : Report(e, reader.FilePosition())};
    }
    return {InputOutcome::Kind::kEndedEarly, Report(e, reader.FilePosition())};
  }
  return {InputOutcome::Kind::kComplete, ""};
}

}  // namespace lorvane::html
