// The reader of one help file. It reads the prologue and the records in
// file order, checks every rule of the format, and tells a HelpHandler what
// it read, event by event, as soon as the bytes of each have been read. A
// broken rule throws FatalErrorStop, with its whole report; a failed or
// short read throws IoError, a keyboard interrupt InterruptStop. The reader
// writes nothing itself.
#ifndef LORVANE_READ_HELP_READER_H_
#define LORVANE_READ_HELP_READER_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "format/format.h"
#include "format/help_handler.h"
#include "helpfile/decode/nibble_decoder.h"
#include "helpfile/decode/text_pipeline.h"
#include "helpfile/read/packed_text_taker.h"
#include "io/input_buffer.h"
#include "io/io.h"

namespace lorvane {

class HelpReader {
 public:
  HelpReader(InputFile& input, HelpHandler& handler);
  HelpReader(const HelpReader&) = delete;
  HelpReader& operator=(const HelpReader&) = delete;

  // The steps of a reading, which ReadHelpFile (read_help_file.h) takes in
  // their order. Reads the prologue.
  void ReadPrologue();
  // Reads one record, hands it to its handler and checks its framing.
  void ReadRecord();
  // True when no byte of the help file is left.
  bool AtEndOfFile() { return in_.AtEnd(); }
  // Bytes consumed so far.
  int64_t FilePosition() const { return in_.Position(); }

  // Decodes every screen's text by the plain rule alone, for comparing the
  // decoder's fast steps with it.
  void set_plain_decoding(bool on) { decoder_.set_plain_only(on); }
  // Hands the bodies that `text` takes over to it rather than decoding them
  // in place; null: every body is decoded in place.
  void set_text_pipeline(TextPipeline* text) { text_ = text; }
  // Hands the bodies that `taker` takes to it (before any pipeline); null:
  // none.
  void set_packed_taker(PackedTextTaker* taker) { taker_ = taker; }

 private:
  // One record while it is read.
  struct RecordInfo {
    int64_t start = 0;  // position of the type byte
    uint8_t type = 0;
    uint16_t length = 0;
    int64_t end = 0;  // start + header + length: where the next record begins
  };

  // The file offsets of the text records, by screen number, with a lookup
  // built on first use after the table changed: (offset, screen) pairs in
  // rising order, so the first pair of an offset has its lowest screen.
  // `next` is the pair after those of the offset found last, where the text
  // records, which mostly come in the order of their offsets, find theirs
  // without a search.
  struct ContextTable {
    std::vector<uint32_t> offsets;
    std::vector<std::pair<uint32_t, uint16_t>> sorted;
    size_t next = 0;
    bool sorted_valid = true;
  };
  // The index entries in file order, with a lookup by screen that keeps
  // that order: `order` holds (screen << 16 | position) of every entry in
  // rising order, one small array for the lookup to search (a list holds at
  // most kMaxIndexEntries, whose positions fit in 16 bits), and `names`
  // their names in that order, name i ending at names_end[i], so that the
  // screens, which come in rising order mostly, read their names one after
  // the other; `next` is where the entries after the screen looked up last
  // begin, where the next screen mostly finds its own without a search.
  struct IndexList {
    std::vector<IndexEntry> entries;
    std::vector<uint32_t> order;
    std::string names;
    std::vector<uint32_t> names_end;
    size_t next = 0;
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

  // Throws FatalErrorStop at the current position.
  [[noreturn]] void FatalError(FatalKind kind) const;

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
  // Tells the handler the tag and index names of `screen`.
  void ReportIndexNames(uint16_t screen);

  InputBuffer in_;
  HelpHandler& handler_;
  NibbleDecoder decoder_;
  TextPipeline* text_ = nullptr;
  PackedTextTaker* taker_ = nullptr;

  // What outlives a record.
  uint8_t format_version_ = 0;  // as HeldFormatVersion gives it
  CompressionInfo compression_;
  uint8_t left_margin_ = 0;
  uint16_t main_index_screen_ = 0;
  ContextTable context_table_;
  uint16_t current_screen_ = kNoScreen;
  uint16_t previous_screen_ = 0;
  uint16_t up_context_ = 0;
  uint16_t down_context_ = 0;
  IndexList index_list_;
  TagList tag_list_;
};

}  // namespace lorvane

#endif  // LORVANE_READ_HELP_READER_H_
