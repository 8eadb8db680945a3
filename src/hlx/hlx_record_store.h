// The records that the lines of a help source make up, as the source reader
// keeps them between its reading and the events it hands on: in file order,
// each encoded in a few bytes (positions and lengths into the source, small
// numbers in as few bytes as they need), in blocks of memory that grow
// without copies. A source of a million one-line screens keeps its records
// in about 16 MB, where records held as objects took over a gigabyte.
#ifndef LORVANE_HLX_HLX_RECORD_STORE_H_
#define LORVANE_HLX_HLX_RECORD_STORE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "format/format.h"
#include "format/help_handler.h"

namespace lorvane::source_reader {

// One record, as it is being built or as it is read back from the store.
// Views point into the source.
struct Rec {
  enum Kind : uint8_t { kHeader, kDescriptions, kText, kKeywords };
  Kind kind = kText;
  size_t at = 0;  // where its first line begins (kText: its opening line)

  // kHeader: the fields that its lines give (no main index, no
  // compression: the reader adds those as it hands the record on).
  HeaderFields header;
  // kDescriptions
  std::vector<std::string_view> descriptions;
  std::vector<size_t> description_at;

  // kText
  ScreenKind screen_kind = ScreenKind::kScreen;
  uint16_t number = kNoScreen;
  int32_t position = 0;  // kNoScreen: the position its opening line names
  std::string_view text;

  // kKeywords
  bool old_layout = false;
  bool main_index = false;
  bool end = false;
  uint16_t screen = kNoScreen, up = 0, down = 0;
  std::vector<uint16_t> keywords;
  std::vector<OldKeyword> old_keywords;
  std::vector<std::string_view> names;
  std::vector<size_t> name_at;
  // Read back: how many names the record has; `names` holds as many of
  // the first of them as the cursor keeps (Cursor::KeepNames).
  size_t name_count = 0;
  // Built: the names as RecordStore::AddName packs them, a few bytes each
  // (a record may have millions); Append takes them after `names`.
  std::vector<uint8_t> packed_names;
  size_t packed_count = 0;
  size_t packed_last = 0;  // the line of the last name packed
  size_t NamesBuilt() const { return names.size() + packed_count; }
  int tag_before = -1;  // index in names of the entry the tag belongs to
  std::string_view tag;
  size_t tag_at = 0;

  // Empties it as a record of `kind` (its vectors keep their memory).
  void Reset(Kind k);
};

class RecordStore {
 public:
  // Where a keyword record's DownContext is kept, to be filled in later.
  struct DownWord {
    size_t block = 0;
    size_t offset = 0;
  };

  explicit RecordStore(std::string_view source = {}) : src_(source) {}
  void set_source(std::string_view source) { src_ = source; }

  // Adds `r` after the others; for a keyword record, returns where its
  // DownContext is kept.
  DownWord Append(const Rec& r);
  // Adds an ;INDEX name (in the source) and its line to a record built.
  void AddName(Rec* r, size_t line_at, std::string_view name) const;
  void PatchDown(DownWord where, uint16_t down);
  size_t size() const { return count_; }
  void Clear();

  // Reads the records back in order: Next(&r) fills `r` with the next one
  // and returns true, or returns false after the last.
  class Cursor {
   public:
    explicit Cursor(const RecordStore& store) : store_(&store) {}
    bool Next(Rec* r);
    // Keeps at most `most` of each keyword record's ;INDEX names (and their
    // lines), for a pass that needs no more: a record may have millions.
    Cursor& KeepNames(size_t most) {
      most_names_ = most;
      return *this;
    }

   private:
    const RecordStore* store_;
    size_t block_ = 0, offset_ = 0;
    size_t at_ = 0;  // the last record's position
    size_t most_names_ = SIZE_MAX;
  };
  Cursor Records() const { return Cursor(*this); }

 private:
  std::string_view src_;
  std::vector<std::vector<uint8_t>> blocks_;
  std::vector<uint8_t> scratch_;  // the record being encoded
  size_t last_at_ = 0;
  size_t count_ = 0;
};

}  // namespace lorvane::source_reader

#endif  // LORVANE_HLX_HLX_RECORD_STORE_H_
