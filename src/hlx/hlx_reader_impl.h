// The parts of the help source reader (HlxReader), as a lexer and parser
// are parts of one reader:
//   hlx_lines       the directive table and the lines' values (the lexer)
//   hlx_text_end    where each screen's text ends: the chains of record
//                   lines tried from each place the text may end
//   hlx_records     the records that the lines make up, one method per
//                   directive kind, linked and stored as they come
//   hlx_index       the one index of all screens, the tags, the main index
//   hlx_slips       the warnings of lines that look like an editor's slip
//   hlx_emit        the events handed on from the stored records
//   hlx_reader      the prologue, the reading's order and the interface
//   hlx_record_store  the records between the reading and the events, a few
//                   bytes each
//
// A new directive takes: its word in hlx_dialect.h (the writer spells it
// too); an Item, a row of kDirectives and the check of its value
// (ArgumentProblem) in hlx_lines; where it may stand among the record lines
// that end a text (Chain's strict rules, LinesFit) in hlx_text_end; a Build
// method in hlx_records, and what it keeps in Rec and the store's encoding;
// its event in hlx_emit; a row of tests/hlx_reader_test.cc.
#ifndef LORVANE_HLX_HLX_READER_IMPL_H_
#define LORVANE_HLX_HLX_READER_IMPL_H_

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hlx/hlx_lines.h"
#include "hlx/hlx_reader.h"
#include "hlx/hlx_record_store.h"

namespace lorvane {

using source_reader::ArgumentProblem;
using source_reader::Directive;
using source_reader::HoldsDirective;
using source_reader::IsAsciiLetter;
using source_reader::IsClosing;
using source_reader::Item;
using source_reader::Joined;
using source_reader::kClosing;
using source_reader::kCommentBlank;
using source_reader::kCrLf;
using source_reader::kDirectives;
using source_reader::Keyword4Problem;
using source_reader::kFormatComment;
using source_reader::kOldEndScreen;
using source_reader::kOldKeywordsOpening;
using source_reader::kPageBlank;
using source_reader::kPageOpening;
using source_reader::kScreenBlank;
using source_reader::kScreenOpening;
using source_reader::kSignatureBlank;
using source_reader::kStampBlank;
using source_reader::kVersionBlank;
using source_reader::LoneLf;
using source_reader::NextRecordsStart;
using source_reader::NumberProblem;
using source_reader::Overflow;
using source_reader::ParseNumber;
using source_reader::ParseOpening;
using source_reader::RawItem;
using source_reader::Rec;
using source_reader::RecordStore;
using source_reader::Shown;
using source_reader::StartsWithDirective;
using source_reader::StringProblem;
using source_reader::WithBlank;

// The keyword values that fit in one record beside its head.
constexpr size_t kMostNewKeywords =
    std::min(kMaxNewKeywords, (kMaxRecordBody - kNewKeywordHeadSize) / 2);
// The longest text that a record may hold packed: a repeat of line ends,
// three nibbles, writes the most, 2 * kMaxRepeat bytes. A longer one is
// refused before it is packed.
constexpr size_t kMostPackedText =
    (kMaxRecordBody * 2 / 3 + 1) * 2 * kMaxRepeat;

// How far a keyword record has come: the lines of each part come in this
// order, and a line of an earlier part begins the next record.
enum class KeywordPart : uint8_t { kKeywords, kIndex, kMainIndex, kEnd };
// The header lines, in the order they come; kDone after ;LMARGIN.
enum class HeaderStage : uint8_t {
  kCaseSense,
  kHeight,
  kWidth,
  kLeftMargin,
  kDone
};

// The part of a keyword record that a line of `kind` belongs to; nullopt
// for the lines that are no part of one.
constexpr std::optional<KeywordPart> PartOf(Item kind) {
  switch (kind) {
    case Item::kKeyword:
      return KeywordPart::kKeywords;
    case Item::kScreenTag:
    case Item::kIndex:
      return KeywordPart::kIndex;
    case Item::kMainIndex:
      return KeywordPart::kMainIndex;
    case Item::kEndScreen:
      return KeywordPart::kEnd;
    default:
      return std::nullopt;
  }
}
// Whether a line of `part` begins the next keyword record after one that
// has come to `reached`: a line of an earlier part does, and so does a
// second ;MAININDEX or ;ENDSCREEN.
constexpr bool BeginsRecord(KeywordPart reached, KeywordPart part) {
  return reached > part || (reached == part && part >= KeywordPart::kMainIndex);
}
// The header line that a line of `kind` is; nullopt for the others.
constexpr std::optional<HeaderStage> StageOf(Item kind) {
  switch (kind) {
    case Item::kCaseSense:
      return HeaderStage::kCaseSense;
    case Item::kHeight:
      return HeaderStage::kHeight;
    case Item::kWidth:
      return HeaderStage::kWidth;
    case Item::kLeftMargin:
      return HeaderStage::kLeftMargin;
    default:
      return std::nullopt;
  }
}
constexpr HeaderStage NextStage(HeaderStage stage) {
  return static_cast<HeaderStage>(static_cast<uint8_t>(stage) + 1);
}

namespace source_reader {

// The ;SCREENTAG, ;INDEX and ;MAININDEX lines of keyword records, as the
// chain checks compare them: the argument of each as its place in the
// source, in a few bytes (a record may have a million ;INDEX lines).
class IndexPart {
 public:
  void AddTag() {
    Put(0);
    ++count_;
  }
  void AddMainIndex() {
    Put(1);
    ++count_;
  }
  // `arg` lies in `src`.
  void Add(std::string_view arg, std::string_view src) {
    base_ = src.data();
    Put(arg.size() + 2);
    // From the one before: one byte for lines that follow each other.
    const auto at = static_cast<int64_t>(arg.data() - base_);
    const int64_t step = at - last_;
    Put(static_cast<size_t>((static_cast<uint64_t>(step) << 1) ^
                            static_cast<uint64_t>(step >> 63)));
    last_ = at;
    ++count_;
  }
  bool empty() const { return count_ == 0; }
  void clear() {
    bytes_.clear();
    count_ = 0;
    last_ = 0;
  }
  void swap(IndexPart& other) {
    bytes_.swap(other.bytes_);
    std::swap(count_, other.count_);
    std::swap(base_, other.base_);
    std::swap(last_, other.last_);
  }
  // The same lines with the same arguments.
  bool operator==(const IndexPart& o) const;
  bool operator!=(const IndexPart& o) const { return !(*this == o); }

 private:
  void Put(size_t v) {
    for (; v >= 0x80; v >>= 7) bytes_.push_back(static_cast<uint8_t>(v | 0x80));
    bytes_.push_back(static_cast<uint8_t>(v));
  }
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;  // entries
  const char* base_ = nullptr;
  int64_t last_ = 0;  // the last argument's place
};

// What a chain of record lines has shown so far, for the checks where it
// ends (an opening or the closing line): made line by line as the chain is
// read, so that none of its lines is kept.
struct ChainChecks {
  // The order of the lines (LinesFit).
  HeaderStage expected = HeaderStage::kDone;  // within a header: its next
  bool in_order = true;
  std::optional<Item> last;  // the last line's kind
  // Old layout: whether ;INDEX and ;SCREENTAG lines may follow.
  bool AfterKeywords() const {
    return last && (*last == Item::kKeyword4First || *last == Item::kKeyword4 ||
                    *last == Item::kEndScreenOld || *last == Item::kIndex ||
                    *last == Item::kScreenTag);
  }
  bool LinesFit() const {
    return in_order && expected == HeaderStage::kDone &&
           last != Item::kScreenTag;
  }
  // New layout: the index part of the keyword records (IndexPartFits).
  bool part_ok = true, have_first = false, in_record = false;
  KeywordPart part = KeywordPart::kKeywords;
  IndexPart first, current, part_shown;
  std::optional<bool> last_ends;
  bool CloseIndexRecord();
  // New layout: the main index they show (MainFits).
  size_t segment = 0;
  bool main_fits = true, main_in_record = false, shows = false;
  KeywordPart main_part = KeywordPart::kKeywords;
  std::map<size_t, uint16_t> learned;
};

}  // namespace source_reader
using source_reader::ChainChecks;
using source_reader::IndexPart;

// The text-end decision's budget. A chain of record lines that reads up to
// an opening or the closing line but is refused there (the screen after it
// does not fit: its number, its page, the index part or the main index that
// the records before it show) tells nothing of the chains that reach the
// same lines from elsewhere, so its positions are not marked as failed: a
// later start in the same text may read through them to an end that fits.
// After this many refusals in one text they are marked too, so that a text
// full of lines that read as records costs time in proportion to its
// length, not to its length squared.
inline constexpr size_t kRefusedChainsPerText = 64;

struct HlxReader::Impl {
  std::string_view src;
  std::vector<SourceError> errors;
  // The errors of the records (BuildRecords) and of the pages' links
  // (LinkPages), found as the lines are read but reported only when the
  // reading found none: an error of the reading comes first.
  std::vector<SourceError> build_errors, link_errors;
  std::vector<SourceError>* sink = &errors;  // where Error puts its errors
  std::optional<std::string> rebuild_name;
  size_t rebuild_line = 0;

  bool replace_index = false;
  std::vector<IndexEntry> replacement_entries;
  std::vector<TagEntry> replacement_tags;
  std::optional<uint16_t> original_main_index;
  std::shared_ptr<const std::string> source_owner;
  uint16_t old_main_index = 0;  // old layout: the header's main index

  std::string_view stamp, signature;
  uint8_t format_byte = 0, version_byte = 0, held = 0;
  bool old_layout = false;

  std::vector<bool> failed;  // positions from which no chain of lines reads
  size_t chain_failed_at = 0;
  size_t crlf_query = 1, crlf_after = 0;  // the last line end looked up

  RecordStore store;
  std::vector<std::optional<uint16_t>> main_index;  // by segment
  std::vector<IndexEntry> index;
  std::vector<TagEntry> screen_tags;
  std::vector<size_t> screen_tag_at;  // their ;SCREENTAG lines
  size_t context_count = 0;
  size_t text_count = 0;    // text records stored
  size_t header_count = 0;  // header records stored
  // The context table as a reader of the built file would find it: each
  // number with a text leads to that text, the others to no text. A text
  // stands for its position by a number past any position a context entry
  // holds.
  std::vector<uint32_t> contexts;
  // Whether a ;DESCRIPTION line comes before the first keyword record: its
  // tag record then carries the screen tags, else they get one of their own.
  std::optional<bool> descriptions_first;

  bool Full() const { return sink->size() >= kMaxErrors; }
  bool Parse(std::string_view source);
  bool ParseIndex();
  // Given by Read: the observer of the texts, and whether on a thread.
  TextObserver* observer = nullptr;
  unsigned threads_beside = 0;  // that the reading may take
  void HandTexts() const;
  void Release();
  bool plain_noscreen = false;  // screen 65535 shows no index, no main index
  bool prologue_read = false;

  size_t LineAt(size_t pos) const {
    // The end of a source whose last line is ended is on that line.
    if (pos >= src.size() && src.ends_with(kCrLf)) pos = src.size() - 2;
    size_t line = 1;
    for (size_t i = src.find(kCrLf); i != std::string_view::npos && i < pos;
         i = src.find(kCrLf, i + 2)) {
      ++line;
    }
    return line;
  }

  void Error(size_t pos, std::string message) {
    if (Full()) return;
    sink->push_back({LineAt(pos), std::move(message)});
  }

  // The line at `pos`, without its line end; `next` gets the position after
  // the line end, or npos when the line has none.
  std::string_view LineFrom(size_t pos, size_t* next) {
    // Tries go forward through a line one ';' at a time: the line end found
    // for one serves the next.
    size_t e = crlf_after;
    if (pos < crlf_query || pos > crlf_after) {
      e = src.find(kCrLf, pos);
      crlf_query = pos;
      crlf_after = e;
    }
    if (e == std::string_view::npos) {
      *next = std::string_view::npos;
      return src.substr(pos);
    }
    *next = e + 2;
    return src.substr(pos, e - pos);
  }

  bool ReadPrologue(size_t* pos);
  void ReadRebuildLine(std::string_view line, size_t at);
  bool ReadRecords(size_t pos);
  enum class ChainEnd { kFail, kNextText, kEnd };
  ChainEnd Chain(size_t p, size_t* at, bool strict);
  enum class ChainLine { kRecord, kOpening, kClosingLine, kOther };
  ChainLine ReadChainLine(size_t* p, bool strict, const ChainChecks& checks,
                          bool verify, RawItem* item);
  void MarkFailed(size_t start, size_t end, bool strict, bool with_end);
  void TakeChain(bool strict);
  size_t chain_start = 0, chain_end = 0;  // the chain taken last
  // The lines of the chain read last, when it has at most kKeptChainItems
  // (TakeChain reads a longer one again).
  static constexpr size_t kKeptChainItems = 256;
  std::vector<RawItem> chain_items;
  size_t chain_lines = 0;
  void AddToChecks(ChainChecks& checks, const RawItem& item) const;
  void CloseMainRecord(ChainChecks& checks) const;
  bool IndexPartFits(ChainChecks& checks, std::optional<bool>* last_ends,
                     IndexPart* part);
  bool TakeOpening(ChainChecks& checks, size_t at, bool strict);
  bool TakeClosing(ChainChecks& checks, bool strict);
  bool MainFits(ChainChecks& checks, bool strict, bool link = false);
  size_t main_segment = 0;                // header records so far
  std::map<size_t, uint16_t> known_main;  // by header record, 0: none
  void DirectiveBefore(size_t text, size_t end);
  long down_value = 0;  // the next page that the keyword records name, -1 some
  uint16_t current_screen = kNoScreen;
  std::map<uint16_t, IndexPart> known_part;
  std::vector<bool> opened;          // screen numbers opened so far
  std::vector<size_t> first_opened;  // by screen: where, plus 1; 0: not yet
  size_t refused_chains = 0;         // in this text (kRefusedChainsPerText)
  void ReadOpening(RawItem& text);
  // A line read, on to the slips and the records.
  void TakeItem(const RawItem& item);

  // Warnings, in the order they are found: the first kMaxWarnings, and how
  // many more. Beside a scan of the texts on a thread of its own
  // (SlipScanner), each warning kept has its place among the texts handed
  // to the scan: `key`, the texts handed on before it. A text's own
  // warnings have its ordinal plus 1, and come before the reading's
  // warnings of the same key.
  struct WarningList {
    std::vector<SourceError> kept;
    std::vector<size_t> keys;
    size_t more = 0;
  };
  WarningList slips;
  void Warn(size_t pos, std::string message) {
    WarnTo(slips, texts_beside, pos, std::move(message));
  }
  void WarnTo(WarningList& list, size_t key, size_t pos,
              std::string message) const;
  size_t EmptyLinesBefore(size_t at, size_t* previous) const;
  void CheckSlips(const RawItem& item);
  // The checks of the lines of a screen's text at `base` in the source, as
  // `width` (;WIDTH, 0: none known) asks: only the source is read.
  // Returns the text's bytes 2 (its links' marks).
  size_t ScanText(std::string_view text, size_t base, long width,
                  WarningList& list, size_t key) const;
  void CheckTextLine(std::string_view line, size_t at, long width,
                     WarningList& list, size_t key) const;
  void WarnOpening(size_t at, std::string_view line, WarningList& list,
                   size_t key) const;
  void WarnClosing();
  // The scan of the texts on a thread beside the reading (when the reading
  // may take one): started before the records, ended after them.
  struct SlipScanner;
  struct StopScanner {
    void operator()(SlipScanner* stopped) const;
  };
  std::unique_ptr<SlipScanner, StopScanner> scanner;
  size_t texts_beside = 0;  // texts handed to `scanner`
  void StartScanner(unsigned threads);
  void FlushScanner();  // the last batch, not full
  void EndScanner();
  long slip_width = 0;         // of the header in force; 0: none known
  std::string_view slip_text;  // the last screen's
  // New layout: the page whose links its ;KEYWORD lines are counted
  // against (its opening line, where it starts), its 0x02 marks and its
  // ;KEYWORD lines so far; WarnLinks compares them at its end.
  std::string_view slip_page;
  size_t slip_page_at = 0, slip_marks = 0, slip_keywords = 0;
  void WarnLinks();
  void WarnOfLinks(std::string_view page, size_t at, size_t marks,
                   size_t keywords, WarningList& list, size_t key) const;

  // BuildRecords: one item at a time; the keyword or description record
  // that still takes lines is `open`, stored once it is complete.
  void BuildRecords(const RawItem& item);
  void FinishRecords();
  void BuildText(const RawItem& item);
  void BuildKeyword(const RawItem& item);
  void BuildKeyword4(const RawItem& item);
  void BuildIndexLine(const RawItem& item);
  void BuildMainIndex(const RawItem& item);
  void BuildEndScreen(const RawItem& item);
  void BuildEndScreenOld(const RawItem& item);
  void BuildHeaderLine(const RawItem& item, HeaderStage stage);
  void BuildDescription(const RawItem& item);
  Rec& NewKeywords(const RawItem& item);
  Rec& KeywordsFor(const RawItem& item, KeywordPart part);
  void CloseOpen();
  void NoArgument(const RawItem& item);
  void StringValue(const RawItem& item, const char* what);
  void Number(const RawItem& item, long low, long high, const char* what,
              long* out);
  std::string FormatVersionWords() const;
  Rec open;
  bool has_open = false;  // `open` holds a record
  KeywordPart open_part = KeywordPart::kKeywords;
  bool keywords_open() const { return has_open && open.kind == Rec::kKeywords; }
  bool build_stopped = false;               // BuildRecords found kMaxErrors
  uint16_t build_screen = kNoScreen;        // the screen whose lines these are
  std::optional<HeaderStage> header_stage;  // the next header line expected
  HeaderFields header_fields;               // of the header lines so far
  size_t header_at = 0;
  uint8_t left_margin = 0;
  Item last_item = Item::kComment;
  size_t description_bytes = 0;  // of the open description record's tags
  Rec built;  // a text or header record, built in place and stored at once

  // LinkPages: each record as it is stored, in order.
  void LinkPages(Rec& r);
  bool Link(Rec& r);
  void FinishLinks();
  RecordStore::DownWord Store(const Rec& r);
  uint16_t link_screen = kNoScreen, link_previous = 0;
  bool link_after_page = false;
  std::optional<RecordStore::DownWord> link_pending;  // next page to come
  long link_down = 0;  // -1: some page, not yet known
  bool link_stopped = false;

  void ResolveMainIndex();
  void BuildIndex();
  void AddScreenTags();
  void ChooseOldMainIndex();
  void CheckTagRecords();
  void Emit(HelpHandler& handler);
  bool lookups_made = false;
  std::vector<uint32_t> names_from, screen_names;  // index entries by screen
  std::vector<const std::string*> tag_of;          // by index entry
};

}  // namespace lorvane

#endif  // LORVANE_HLX_HLX_READER_IMPL_H_
