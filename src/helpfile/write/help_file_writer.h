// HelpFileWriter: a HelpHandler that writes a whole help file from the
// events of a producer (the help source reader, or the help-file reader).
//
// Each event that stands for a record becomes a record at that place: a
// header record in the layout of its fields, a context record, a text record
// per TextRecord, a keyword record per PageLinks (new layout) or
// OldKeywordsBegin (old layout) with the Keyword or OldKeywordEntry events
// that follow, an index record per IndexList, a tag record per TagList. The
// events that a reader derives from those records (ScreenTag,
// ScreenIndexName, MainIndex, Description) write nothing.
//
// What the events leave open, the writer chooses as the DOS readers of
// help files need it, and small:
// - the CodeChars, from the frequencies of all the texts: every compression
//   record and every 20-byte header carries that one choice, and a
//   compression record is put first when none would come before the first
//   text record, or when there is no record at all (a help file holds one);
// - the offsets of a context record: Contexts gives only the table's size;
//   entry n becomes the position of the text record opened as screen or page
//   n, and kNoTextOffset where there is none;
// - the end mark after every text of the new keyword layout, and of any
//   file whose FormatVersion byte is 5 or more (41 too);
// - in the 9-byte header, the length of the longest text record body;
// - in the old keyword layout, a keyword record after every text record
//   (an empty one for a page that continues with none), the head's page
//   words and each entry's arrow-key moves;
// - the length byte of every tag;
// - the stored columns of an old-layout keyword: the shown columns plus the
//   left margin of the latest header (0 before any).
// Given an OriginalLayout, it takes from it what a source cannot show.
//
// Given the CodeChars beforehand (chosen by a CodeCharCounter over the same
// events), the writer writes each record as soon as it is complete and keeps
// one screen's text at a time; otherwise it keeps every text and chooses at
// EndOfHelpFile. Both give the same bytes. Given the CodeChars and threads
// as well, it packs the texts on those threads while the events go on, and
// writes each record once the texts before it are packed: the same bytes
// again, with a few batches of texts held at a time.
#ifndef LORVANE_WRITE_HELP_FILE_WRITER_H_
#define LORVANE_WRITE_HELP_FILE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/help_handler.h"
#include "helpfile/write/nibble_packer.h"
#include "helpfile/write/record_writer.h"

namespace lorvane {

class ByteWriter;
class PackingPipeline;

// What the help file that a source was decompiled from holds and the source
// does not show.
struct OriginalLayout {
  // The original's context table size; the built table is no smaller.
  size_t context_count = 0;
  // Screen numbers that lead to the text of another, lower one: number ->
  // that screen. A number whose screen the source lacks leads nowhere.
  std::map<uint16_t, uint16_t> shared_contexts;
  // Old layout: the keyword entries of each screen's page as stored, moves
  // included; a page whose entries (place and value) are unchanged keeps
  // its moves.
  std::map<uint16_t, std::vector<StoredOldKeyword>> old_keywords;
  // New layout: for each screen's text that ends with a line end, whether
  // that line end stands after the end mark (so a reader does not show it)
  // or before it.
  std::map<uint16_t, bool> line_end_after_mark;
  // The same for the texts that the context table does not hold, in file
  // order.
  std::vector<std::optional<bool>> unnumbered_line_end_after_mark;
};

class HelpFileWriter : public HelpHandler {
 public:
  // A text record that the writer could not write: its ordinal among the
  // text records (0 for the first), and what is wrong.
  struct TextError {
    size_t text_record = 0;
    std::string message;
  };

  HelpFileWriter();
  explicit HelpFileWriter(const CompressionInfo& code_chars);
  ~HelpFileWriter() override;

  void Stamp(std::string_view stamp) override;
  void Signature(std::string_view signature) override;
  void Version(uint8_t format_byte, uint8_t version_byte,
               int32_t format_byte_position) override;
  void Header(const HeaderFields& fields) override;
  void Compression(const CompressionInfo& info) override;
  void Contexts(std::span<const uint32_t> offsets) override;
  void TextRecord() override;
  void ScreenOpening(const ScreenStart& start) override;
  OutputBuffer& ScreenText() override;
  bool ScreenTextHeld(std::string_view text,
                      const std::shared_ptr<const std::string>& owner) override;
  void ScreenTextEnd() override;
  void OldKeywordsBegin(unsigned count) override;
  void OldKeywordEntry(const OldKeyword& keyword) override;
  void PageLinks(uint16_t up_context, uint16_t down_context) override;
  void Keyword(uint16_t value) override;
  void EndScreen() override;
  void IndexList(const std::vector<IndexEntry>& entries) override;
  void TagList(const std::vector<TagEntry>& entries) override;
  void EndOfHelpFile() override;

  // What to take from the original help file; must outlive the writer.
  void set_original(const OriginalLayout* original) { original_ = original; }
  // Threads beside the caller's that pack the texts, when the CodeChars are
  // given (0, the default: none); before the first event.
  void set_threads(unsigned threads) { threads_ = threads; }

  // Room for a help file of about `bytes`, so that it grows without copies
  // (pages not written to take no memory).
  void Reserve(size_t bytes) { file_.reserve(bytes); }
  // The same with the memory of `room`, which the caller reserved (its
  // bytes are dropped).
  void Reserve(std::string&& room) {
    file_ = std::move(room);
    file_.clear();
  }

  // After EndOfHelpFile: the help file, empty when errors() is not.
  const std::string& help_file() const { return file_; }
  std::string TakeHelpFile() { return std::move(file_); }
  const std::vector<TextError>& errors() const { return errors_; }
  // The CodeChars chosen.
  const CompressionInfo& compression() const { return compression_; }

 private:
  struct Pending;
  class TextSink;

  Pending& Add(RecordType type);
  Pending& Push(RecordType type);
  void CloseText();
  void CloseOldPage();
  NibblePacker::EndForm EndFormOf(const Pending& p);
  void WriteQueued(bool wait);
  void Write(const Pending& p);
  void WriteOldKeywords(ByteWriter& out, const Pending& p);
  void ShareContexts();
  void Finish();

  const OriginalLayout* original_ = nullptr;
  bool old_layout_ = false;
  bool ended_texts_ = true;              // the texts end with the end mark
  std::vector<size_t> longest_text_at_;  // field 4 of the 9-byte headers
  size_t longest_text_ = 0;
  uint16_t last_page_ = kNoScreen;   // the number of the text written last
  uint16_t page_before_ = 0;         // and of the one before it
  bool old_page_continues_ = false;  // the old keyword record before did not
                                     // end its screen
  size_t page_after_at_ = 0;         // its word for the page after, to fill in
  size_t unnumbered_texts_ = 0;

  bool streaming_ = false;  // the CodeChars were given
  bool prologue_written_ = false;
  bool compression_in_force_ = false;
  size_t text_ordinal_ = 0;
  std::vector<size_t> context_records_;  // where their entries begin
  std::vector<int64_t> screen_at_;       // position of screen n's text
  std::vector<size_t> screen_ordinal_;   // and its ordinal
  std::unique_ptr<NibblePacker> packer_;
  unsigned threads_ = 0;
  // The source's bytes that held texts are views into.
  std::shared_ptr<const std::string> owner_;
  std::unique_ptr<PackingPipeline> pipeline_;
  // With a pipeline: the records complete and not yet written, in order.
  std::deque<Pending> queued_;
  std::string stamp_, signature_;
  uint8_t format_byte_ = 0, version_byte_ = 0;
  std::vector<Pending> records_;
  std::string texts_;  // every text, one after the other
  std::unique_ptr<TextSink> sink_;
  std::unique_ptr<OutputBuffer> text_buffer_;
  bool in_text_ = false;
  bool old_keywords_ = false;  // the open keyword record has the old layout
  int open_keywords_ = -1;     // index of the keyword record still taking
  uint8_t left_margin_ = 0;
  CompressionInfo compression_;
  std::string file_;
  std::vector<TextError> errors_;
};

// Counts what the texts of the events need, to choose the CodeChars that a
// HelpFileWriter is then given.
class CodeCharCounter : public HelpHandler {
 public:
  CodeCharCounter();
  ~CodeCharCounter() override;
  OutputBuffer& ScreenText() override;
  bool ScreenTextHeld(std::string_view text,
                      const std::shared_ptr<const std::string>& owner) override;
  void TextRecord() override;
  void ScreenTextEnd() override;
  void EndOfHelpFile() override;
  CompressionInfo Choose() const;
  // Threads beside the caller's that count the held texts at
  // EndOfHelpFile (0, the default: none).
  void set_threads(unsigned threads) { threads_ = threads; }

 private:
  class Sink;
  unsigned threads_ = 0;
  std::shared_ptr<const std::string> owner_;
  // The held texts not counted yet: counted on the threads once there are
  // this many or they hold this many bytes, and at EndOfHelpFile.
  static constexpr size_t kHeldTextsMost = 1 << 16;
  static constexpr size_t kHeldBytesMost = size_t{8} << 20;
  std::vector<std::string_view> held_;
  size_t held_bytes_ = 0;
  std::string text_;
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<OutputBuffer> buffer_;
  std::unique_ptr<CodeCharChooser> chooser_;
};

}  // namespace lorvane

#endif  // LORVANE_WRITE_HELP_FILE_WRITER_H_
