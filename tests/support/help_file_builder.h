// Writes help files from values, so that a test reads like the format: a
// prologue, then records of a type and a body. Lengths are computed unless a
// test gives a wrong one on purpose; a file can be cut anywhere.
#ifndef LORVANE_TESTS_SUPPORT_HELP_FILE_BUILDER_H_
#define LORVANE_TESTS_SUPPORT_HELP_FILE_BUILDER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"

namespace lorvane::testing {

// Little-endian bytes.
class Bytes {
 public:
  Bytes() = default;
  Bytes& U8(unsigned v);
  Bytes& U16(unsigned v);
  Bytes& U24(unsigned v);
  Bytes& Str(std::string_view s);
  Bytes& Z(std::string_view s);  // the string and its zero byte
  Bytes& Append(const Bytes& b) { return Str(b.str()); }
  const std::string& str() const { return s_; }
  size_t size() const { return s_.size(); }

 private:
  std::string s_;
};

// The record types by the names the tests write them with, as the type byte
// that Record() takes.
constexpr uint8_t TypeByte(RecordType type) {
  return static_cast<uint8_t>(type);
}
inline constexpr uint8_t kHeader = TypeByte(RecordType::rt_header);
inline constexpr uint8_t kContexts = TypeByte(RecordType::rt_contexts);
inline constexpr uint8_t kText = TypeByte(RecordType::rt_text);
inline constexpr uint8_t kKeywords = TypeByte(RecordType::rt_keywords);
inline constexpr uint8_t kIndex = TypeByte(RecordType::rt_index);
inline constexpr uint8_t kCompression = TypeByte(RecordType::rt_compression);
inline constexpr uint8_t kTags = TypeByte(RecordType::rt_tags);

class HelpFileBuilder {
 public:
  HelpFileBuilder& Prologue(std::string_view stamp, std::string_view signature,
                            uint8_t format_version, uint8_t version_byte);
  // A record whose length is its body's size.
  HelpFileBuilder& Record(uint8_t type, const Bytes& body);
  // A record whose header announces `length`, whatever the body holds.
  HelpFileBuilder& RecordWithLength(uint8_t type, unsigned length,
                                    const Bytes& body);
  HelpFileBuilder& Raw(const Bytes& bytes);
  // Where the next record will start.
  size_t Size() const { return bytes_.size(); }
  const std::string& Build() const { return bytes_.str(); }

 private:
  Bytes bytes_;
};

// Record bodies.
Bytes HeaderBody9(unsigned options, unsigned main_index, unsigned height,
                  unsigned width, unsigned left_margin);
Bytes HeaderBody5(unsigned options, unsigned height, unsigned width,
                  unsigned left_margin);
Bytes HeaderBody20(unsigned options, unsigned height, unsigned width,
                   unsigned left_margin, const Bytes& compression);
// The 13 characters of nibble codes 1 to 13.
Bytes CompressionBody(std::string_view code_chars, unsigned comp_type = 2);
Bytes ContextBody(const std::vector<uint32_t>& offsets);
// Nibbles packed two to a byte, low half first; an odd count leaves the
// last high half 0.
Bytes Nibbles(const std::vector<uint8_t>& nibbles);
Bytes KeywordBody(unsigned up, unsigned down,
                  const std::vector<uint16_t>& keywords);
struct OldKeyword {
  unsigned line, first_column, last_column, value;
};
Bytes OldKeywordBody(unsigned screen_end, const std::vector<OldKeyword>& keys);
struct IndexItem {
  unsigned taken;  // characters taken over from the previous name
  std::string following;
  unsigned screen;
};
Bytes IndexBody(const std::vector<IndexItem>& items);
Bytes IndexBody(unsigned count, const std::vector<IndexItem>& items);
struct Tag {
  unsigned id;
  std::string text;
};
Bytes TagBody(const std::vector<Tag>& tags);

// Packs `text` in nibble codes for `code_chars`: '\n' is a line end, runs
// become repeats, other characters literal bytes. The result decodes to
// exactly `text` (a lone byte 1 excepted, which the code cannot hold).
Bytes EncodeText(std::string_view code_chars, std::string_view text);

// A whole, valid help file of screens, each of one or more pages.
struct ScreenContents {
  std::vector<std::string> pages;
  std::vector<uint16_t> keywords;  // given on the screen's last page
  // False: the context table holds 0 for its pages, so they have no screen
  // number ("noscreen"); their pages link through 65535.
  bool in_context = true;
};
struct IndexName {
  std::string name;
  unsigned screen;  // number of the screen's first page
};
struct HelpFileContents {
  std::string stamp = "TURBO PASCAL HELP FILE.";
  std::string signature = "$*$* &&&&$*$";
  uint8_t format_version = 52;
  uint8_t version_byte = 2;
  std::string code_chars = " etaonisrhldu";
  unsigned options = 0, height = 25, width = 80, left_margin = 0;
  unsigned main_index = 0;
  std::vector<ScreenContents> screens;
  std::vector<IndexName> index;  // front-coded by the builder
  std::vector<Tag> tags;
};
// The context numbers pages in file order: page j of screen i is numbered
// after all pages of the screens before it.
std::string BuildHelpFile(const HelpFileContents& contents);

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_SUPPORT_HELP_FILE_BUILDER_H_
