#include "lorvane-export/utf8_input.h"

#include <algorithm>
#include <cstring>

#include "hlx/hlx_dialect.h"
#include "hlx/utf8_source.h"
#include "io/io_error.h"
#include "io/memory_input.h"

namespace lorvane::exporting {
namespace {

// Reads what `file` holds from where it stands, `limit` bytes at most.
std::string ReadUpTo(InputFile& file, size_t limit) {
  std::string out;
  uint8_t buffer[64 * 1024];
  while (out.size() < limit) {
    const size_t n =
        file.Read(buffer, std::min(sizeof buffer, limit - out.size()));
    if (n == 0) break;
    out.append(reinterpret_cast<const char*>(buffer), n);
  }
  return out;
}

// The converted source, read from memory; its size told, as a file's is.
class ConvertedInput : public MemoryInput {
 public:
  explicit ConvertedInput(const std::string& bytes)
      : MemoryInput(bytes), size_(bytes.size()) {}
  std::optional<uint64_t> SizeHint() const override { return size_; }

 private:
  uint64_t size_;
};

// The platform `base` but for the one path whose converted bytes it holds.
class ConvertedPlatform : public ForwardingPlatform {
 public:
  ConvertedPlatform(Platform& base, std::string path, std::string bytes)
      : ForwardingPlatform(base),
        path_(std::move(path)),
        bytes_(std::move(bytes)) {}
  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override {
    if (path == path_) return std::make_unique<ConvertedInput>(bytes_);
    return ForwardingPlatform::OpenForReading(path);
  }
  std::optional<std::string> ReadWholeFile(const std::string& path,
                                           size_t limit) override {
    if (path != path_) return ForwardingPlatform::ReadWholeFile(path, limit);
    if (bytes_.size() > limit) return std::nullopt;
    return bytes_;
  }

 private:
  std::string path_;
  std::string bytes_;
};

}  // namespace

Utf8Input ReadUtf8Input(Platform& platform, const std::string& path,
                        std::optional<CodePage> given) {
  Utf8Input input;
  // Only a regular file is looked at ahead: a pipe's bytes, once read, are
  // gone for the reader.
  if (platform.KindOf(path) != PathKind::kFile) return input;
  std::string source;
  try {
    std::unique_ptr<InputFile> file = platform.OpenForReading(path);
    // The first line, after a byte-order mark, and its line end.
    source = ReadUpTo(*file, 3 + hlx::kUtf8SourceLineStart.size() + 34);
    if (!HasUtf8SourceLine(source)) return input;
    source += ReadUpTo(*file, static_cast<size_t>(-1));
  } catch (const IoError&) {
    return input;  // the reader reports it
  } catch (const InterruptStop&) {
    return input;  // so does the run
  }
  const std::optional<CodePage> named = Utf8SourceCodePage(source);
  if (!given && !named) {
    input.kind = Utf8Input::Kind::kRefused;
    input.report =
        "a UTF-8 source whose first line names no code page; give "
        "--encoding NAME";
    return input;
  }
  input.page = given ? *given : *named;
  Utf8SourceError error;
  if (!Utf8ToSource(source, input.page, &input.bytes, &error)) {
    input.kind = Utf8Input::Kind::kRefused;
    input.line = error.line;
    input.report = error.message;
    return input;
  }
  input.kind = Utf8Input::Kind::kConverted;
  return input;
}

std::unique_ptr<Platform> WithConvertedInput(Platform& base,
                                             const std::string& path,
                                             std::string bytes) {
  return std::make_unique<ConvertedPlatform>(base, path, std::move(bytes));
}

}  // namespace lorvane::exporting
