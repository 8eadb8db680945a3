// The reader of one help file: the help file, the help source file and the
// state that the record handlers share.
#ifndef LORVANE_HELPFILE_HELP_READER_H_
#define LORVANE_HELPFILE_HELP_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "helpfile/io.h"
#include "helpfile/output_buffer.h"

namespace lorvane {

// Screen number that stands for no screen.
inline constexpr uint16_t kNoScreen = 0xFFFF;

// Record types: the first byte of every record header.
enum RecordType : uint8_t {
  rt_header = 0,
  rt_contexts = 1,
  rt_text = 2,
  rt_keywords = 3,
  rt_index = 4,
  rt_compression = 5,
  rt_tags = 6,
};

// Every record starts with: type (u8), body length (u16).
struct RecordHeader {
  uint8_t type = 0;
  uint16_t length = 0;
};

// One record while it is read.
struct RecordInfo {
  int64_t start = 0;  // position of the type byte
  RecordHeader header;
  int64_t end = 0;  // start + 3 + length: where the next record begins
};

// Compression info (15 bytes):
//   0  u8       comptype, 2 = ct_nibble
//   1  u8       not used
//   2  13 x u8  CodeChars: byte 1 + n is the character of nibble code n
struct CompressionInfo {
  static constexpr uint8_t ct_nibble = 2;
  std::array<uint8_t, 15> bytes{};
  uint8_t comp_type() const { return bytes[0]; }
  uint8_t CodeChar(unsigned code) const { return bytes[1 + code]; }
};

// The file offsets of the text records, by screen number.
struct ContextTable {
  static constexpr size_t kMaxEntries = 16000;
  std::vector<uint32_t> offsets;
  // Lookup built on first use after the table changed: (offset, screen)
  // pairs in rising order, so the first pair of an offset has its lowest
  // screen.
  std::vector<std::pair<uint32_t, uint16_t>> sorted;
  bool sorted_valid = true;
};

// The half-byte stream of one text record's body.
struct NibbleReader {
  bool need_byte = true;
  uint8_t held_byte = 0;
  // Bytes of the body not read yet; goes below zero when the last code of a
  // body takes nibbles from the bytes after it.
  int32_t bytes_left = 0;
};

struct IndexEntry {
  uint16_t number = 0;  // sequence number within its record
  std::string name;     // at most 32 characters
  uint16_t screen = 0;
};

struct TagEntry {
  uint16_t id = 0;   // 65535: the description; else an IndexEntry number
  std::string text;  // at most 255 characters
};

// The index entries in file order, with a lookup by screen that keeps that
// order: `order` holds the entries' positions sorted by (screen, position).
struct IndexList {
  std::vector<IndexEntry> entries;
  std::vector<uint32_t> order;
  bool lookup_valid = true;
};

// The tags in file order. The list is searched newest first, so for an id
// the tag that counts is the last one of that id in the file; `latest`
// holds (id, position of that tag), sorted by id.
struct TagList {
  std::vector<TagEntry> entries;
  std::vector<std::pair<uint16_t, uint32_t>> latest;
  bool lookup_valid = true;
};

// What outlives a record.
struct ReaderState {
  uint8_t format_version = 0;  // 41 for format 4 with version byte 2
  CompressionInfo compression;
  uint8_t left_margin = 0;
  uint16_t main_index_screen = 0;
  ContextTable context_table;
  uint16_t current_screen = kNoScreen;
  uint16_t previous_screen = 0;
  NibbleReader nibbles;
  uint16_t up_context = 0;
  uint16_t down_context = 0;
  uint16_t keyword_count = 0;
  IndexList index_list;
  TagList tag_list;
};

class HelpReader {
 public:
  static constexpr size_t kInputBufferSize = 256 * 1024;
  // Bytes the buffer has past its end, zero, so that the decoder may read a
  // whole word at its last bytes.
  static constexpr size_t kInputSlack = 8;

  HelpReader(InputFile& input, OutputBuffer& output, ConsoleOutput& console);
  HelpReader(const HelpReader&) = delete;
  HelpReader& operator=(const HelpReader&) = delete;

  // Input primitives. Every read takes exactly what it asks for or throws
  // RuntimeErrorStop (code 100 when the help file ends first).
  void ReadExact(uint8_t* dst, size_t n);
  uint8_t ReadU8() {
    if (cur_ != end_) return *cur_++;
    uint8_t b;
    ReadExact(&b, 1);
    return b;
  }
  uint16_t ReadU16();
  uint32_t ReadU24();
  // Reads up to and including the next zero byte; keeps at most the first
  // 255 characters.
  std::string ReadZString();
  // Bytes consumed so far.
  int64_t FilePosition() const { return buffer_position_ + (cur_ - begin_); }
  bool AtEndOfFile();
  // Throws FatalErrorStop at the current position.
  [[noreturn]] void FatalError(std::string_view message) const;

  // Reads the prologue and writes its lines.
  void ReadPrologue();
  // Reads one record, hands it to its handler and checks its framing.
  void ReadRecord();

  // Record handlers, one per record type.
  void ReadHeaderRecord(const RecordInfo& record);
  void ReadContextRecord(const RecordInfo& record);
  void ReadTextRecord(const RecordInfo& record);
  void ReadKeywordRecord(const RecordInfo& record);
  void ReadIndexRecord(const RecordInfo& record);
  void ReadCompressionRecord(const RecordInfo& record);
  void ReadTagRecord(const RecordInfo& record);

  // The screen number of the text record at `offset`: the lowest index of
  // the context table that holds it, or kNoScreen.
  uint16_t FindScreen(int64_t offset);

  // Nibble decoder over the state's NibbleReader.
  uint8_t NextNibble() {
    NibbleReader& nr = state_.nibbles;
    if (!nr.need_byte) {
      nr.need_byte = true;
      return nr.held_byte;
    }
    uint8_t b = ReadU8();
    --nr.bytes_left;
    nr.held_byte = static_cast<uint8_t>(b >> 4);
    nr.need_byte = false;
    return b & 15;
  }
  // Decodes one code with the nibbles that belong to it.
  void DecodeStep();
  // Decodes a text record's body, as NibbleReader has been set up for it.
  void DecodeText();

  // The ";SCREENTAG" and ";INDEX" lines of `screen`.
  void WriteIndexLines(uint16_t screen);

  ReaderState& state() { return state_; }
  OutputBuffer& output() { return out_; }

 private:
  // Reads more of the help file into the buffer; false at its end.
  bool Refill();
  void BuildByteTable();

  InputFile& in_;
  OutputBuffer& out_;
  ConsoleOutput& console_;
  ReaderState state_;

  std::unique_ptr<uint8_t[]> buffer_;
  const uint8_t* begin_;
  const uint8_t* cur_;
  const uint8_t* end_;
  int64_t buffer_position_ = 0;  // position of begin_[0]

  // What a byte of two one-character codes writes: up to 4 bytes, `length`
  // 0 for bytes that hold a repeat or literal code.
  struct ByteOutput {
    char bytes[4];
    uint8_t length;
  };
  std::array<ByteOutput, 256> byte_table_{};
  CompressionInfo table_for_{};
  bool table_valid_ = false;

  // What the codes at the start of 3 nibbles write, for large bodies: the
  // codes that lie wholly in those nibbles, up to a repeat code, and a
  // literal byte that starts after one or two of them (its byte is not in
  // `bytes`); `bits` is 4 times how many nibbles they take with that
  // literal, more than 12 only with it, 0 when the first is a repeat code.
  struct WideOutput {
    char bytes[6];
    uint8_t length;
    uint8_t bits;
  };
  void BuildWideTable();
  std::unique_ptr<std::array<WideOutput, 4096>> wide_table_;
  bool wide_valid_ = false;  // for table_for_
};

}  // namespace lorvane

#endif  // LORVANE_HELPFILE_HELP_READER_H_
