#include "build_tool/index_from.h"

#include <algorithm>
#include <cstring>

#include "format/fatal_error.h"
#include "format/help_handler.h"
#include "io/io.h"
#include "io/output_buffer.h"
#include "read/help_reader.h"

namespace lorvane::build {
namespace {

class MemoryInput : public InputFile {
 public:
  explicit MemoryInput(std::string_view bytes) : bytes_(bytes) {}
  size_t Read(uint8_t* dst, size_t size) override {
    const size_t n = std::min(size, bytes_.size() - at_);
    std::memcpy(dst, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  void Close() override {}

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

class Discard : public OutputFile {
 public:
  void Write(const char*, size_t) override {}
  void Close() override {}
};

// Keeps the index and tag lists in force; the texts go nowhere.
class Collector : public HelpHandler {
 public:
  explicit Collector(IndexAndTags& out) : out_(out), text_(discard_) {}
  OutputBuffer& ScreenText() override { return text_; }
  void IndexList(const std::vector<IndexEntry>& entries) override {
    out_.entries = entries;
  }
  void TagList(const std::vector<TagEntry>& entries) override {
    out_.tags = entries;
  }

 private:
  IndexAndTags& out_;
  Discard discard_;
  OutputBuffer text_;
};

std::string Hex8(int64_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4)
    s[static_cast<size_t>(i)] = kDigits[v & 15];
  return s;
}

}  // namespace

bool ReadIndexAndTags(std::string_view help_file, IndexAndTags* out,
                      std::string* error) {
  MemoryInput input(help_file);
  Collector collector(*out);
  HelpReader reader(input, collector);
  try {
    reader.ReadPrologue();
    do {
      reader.ReadRecord();
    } while (!reader.AtEndOfFile());
  } catch (const FatalErrorStop& e) {
    *error = "not a help file that lorvane reads: " + Hex8(e.position()) +
             "h: " + std::string(e.message());
    return false;
  } catch (const IoError&) {
    *error = "not a help file that lorvane reads: it ends too early";
    return false;
  }
  return true;
}

}  // namespace lorvane::build
