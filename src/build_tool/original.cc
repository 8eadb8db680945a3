#include "build_tool/original.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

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

// Keeps what the reader says of the file; the texts go nowhere.
class Collector : public HelpHandler {
 public:
  explicit Collector(Original& out) : out_(out), text_(discard_) {}
  OutputBuffer& ScreenText() override { return text_; }
  void Stamp(std::string_view stamp) override { out_.stamp = stamp; }
  void Signature(std::string_view signature) override {
    out_.signature = signature;
  }
  void Version(uint8_t format_byte, uint8_t version_byte,
               int32_t /*format_byte_position*/) override {
    out_.format_byte = format_byte;
    out_.version_byte = version_byte;
  }
  void Header(const HeaderFields& fields) override {
    if (!out_.main_index && fields.main_index_screen) {
      out_.main_index = fields.main_index_screen;
    }
  }
  void Contexts(std::span<const uint32_t> offsets) override {
    contexts.assign(offsets.begin(), offsets.end());
  }
  void IndexList(const std::vector<IndexEntry>& entries) override {
    out_.entries = entries;
  }
  void TagList(const std::vector<TagEntry>& entries) override {
    out_.tags = entries;
  }

  std::vector<uint32_t> contexts;

 private:
  Original& out_;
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

unsigned U16At(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}

// The records after the prologue of a file that the reader read to its end:
// the text records' screens and the old layout's keyword entries after
// them, which the reader's events do not give.
void ReadLayout(std::string_view file, const std::vector<uint32_t>& contexts,
                bool old_layout, Original* out) {
  std::map<uint32_t, uint16_t> screen_at;  // offset: the lowest number
  for (size_t i = contexts.size(); i-- > 0;) {
    screen_at[contexts[i]] = static_cast<uint16_t>(i);
  }
  std::set<uint32_t> texts;
  // The stamp and its zero byte, kStampEnd, the signature and its zero
  // byte, the FormatVersion and version bytes.
  size_t at = out->stamp.size() + 2 + out->signature.size() + 1 + 2;
  int32_t text_screen = -1;  // the screen of the text record just before
  while (at + kRecordHeaderSize <= file.size()) {
    const auto type = static_cast<uint8_t>(file[at]);
    const size_t length = U16At(file, at + 1);
    const size_t body = at + kRecordHeaderSize;
    if (body + length > file.size()) break;
    if (type == static_cast<uint8_t>(RecordType::rt_text)) {
      texts.insert(static_cast<uint32_t>(at));
      auto it = screen_at.find(static_cast<uint32_t>(at));
      text_screen = it == screen_at.end() ? -1 : it->second;
    } else if (type == static_cast<uint8_t>(RecordType::rt_keywords) &&
               old_layout && text_screen >= 0 &&
               length >= kOldKeywordHeadSize) {
      const size_t count = static_cast<uint8_t>(file[body + 4]);
      if (kOldKeywordHeadSize + count * kOldKeywordEntrySize == length) {
        std::vector<StoredOldKeyword> entries;
        for (size_t k = 0; k < count; ++k) {
          const size_t e = body + kOldKeywordHeadSize + k * kOldKeywordEntrySize;
          StoredOldKeyword s;
          s.line = static_cast<uint8_t>(file[e]);
          s.first_column = static_cast<uint8_t>(file[e + 1]);
          s.last_column = static_cast<uint8_t>(file[e + 2]);
          for (size_t m = 0; m < 4; ++m) {
            s.moves[m] = static_cast<uint8_t>(file[e + 3 + m]);
          }
          s.value = static_cast<uint16_t>(U16At(file, e + 7));
          entries.push_back(s);
        }
        out->layout.old_keywords.emplace(
            static_cast<uint16_t>(text_screen), std::move(entries));
      }
      text_screen = -1;
    } else {
      text_screen = -1;
    }
    at = body + length;
  }
  for (size_t i = 0; i < contexts.size(); ++i) {
    auto it = screen_at.find(contexts[i]);
    if (it->second != i && texts.count(contexts[i]) != 0) {
      out->layout.shared_contexts.emplace(static_cast<uint16_t>(i),
                                          it->second);
    }
  }
}

}  // namespace

bool ReadOriginal(std::string_view help_file, Original* out,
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
    *error = "it is not a help file that lorvane reads to its end: " +
             Hex8(e.position()) + "h: " + std::string(e.message());
    return false;
  } catch (const IoError&) {
    *error = "it is not a help file that lorvane reads to its end: it ends "
             "too early";
    return false;
  }
  out->layout.context_count = collector.contexts.size();
  ReadLayout(help_file, collector.contexts,
             UsesOldKeywordLayout(
                 HeldFormatVersion(out->format_byte, out->version_byte)),
             out);
  return true;
}

}  // namespace lorvane::build
