#include "hlx/hlx_reader.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <string>

#include "hlx/hlx_dialect.h"
#include "hlx/hlx_record_store.h"
#include "io/output_buffer.h"

namespace lorvane {
namespace {

using hlx::Rec;
using hlx::RecordStore;

constexpr std::string_view kCrLf = hlx::kLineEnd;

// A directive's word and the blank before its value.
std::string WithBlank(std::string_view word) { return std::string(word) + ' '; }
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view part : parts) s += part;
  return s;
}

// The pieces of the dialect that the reader looks for.
const std::string kStampBlank = WithBlank(hlx::kStamp);
const std::string kSignatureBlank = WithBlank(hlx::kSignature);
const std::string kVersionBlank = WithBlank(hlx::kVersion);
const std::string kCommentBlank = WithBlank(hlx::kComment);
const std::string kFormatComment =
    kCommentBlank + WithBlank(hlx::kFormatVersion);
const std::string kScreenBlank = WithBlank(hlx::kScreen);
const std::string kPageBlank = WithBlank(hlx::kPage);
const std::string kClosing =
    Joined({kCrLf, kCommentBlank, hlx::kClosingWords, kCrLf});
const std::string kScreenOpening = Joined({kCrLf, kCrLf, kScreenBlank});
const std::string kPageOpening = Joined({kCrLf, kCrLf, kPageBlank});
const std::string kOldKeywordsOpening =
    Joined({kCrLf, WithBlank(hlx::kKeyword4)});
const std::string kOldEndScreen = Joined({kCrLf, hlx::kEndScreen, kCrLf});
// The keyword values that fit in one record beside its head.
constexpr size_t kMostNewKeywords =
    std::min(kMaxNewKeywords, (kMaxRecordBody - kNewKeywordHeadSize) / 2);
// The longest text that a record may hold packed: a repeat of line ends,
// three nibbles, writes the most, 2 * kMaxRepeat bytes. A longer one is
// refused before it is packed.
constexpr size_t kMostPackedText =
    (kMaxRecordBody * 2 / 3 + 1) * 2 * kMaxRepeat;

// The lines that may stand between screens.
enum class Item : uint8_t {
  kKeyword,
  kKeyword4First,  // after the empty line that opens old-layout keywords
  kKeyword4,
  kScreenTag,
  kIndex,
  kMainIndex,
  kEndScreen,
  kEndScreenOld,  // after its empty line
  kCaseSense,
  kHeight,
  kWidth,
  kLeftMargin,
  kDescription,
  kComment,
  kText,  // a screen's opening line and its text
};

struct Directive {
  std::string_view word;
  Item item;
  bool takes_argument;
};
constexpr Directive kDirectives[] = {
    {hlx::kKeyword, Item::kKeyword, true},
    {hlx::kKeyword4, Item::kKeyword4, true},
    {hlx::kScreenTag, Item::kScreenTag, true},
    {hlx::kIndex, Item::kIndex, true},
    {hlx::kMainIndex, Item::kMainIndex, false},
    {hlx::kEndScreen, Item::kEndScreen, false},
    {hlx::kCaseSense, Item::kCaseSense, false},
    {hlx::kHeight, Item::kHeight, true},
    {hlx::kWidth, Item::kWidth, true},
    {hlx::kLeftMargin, Item::kLeftMargin, true},
    {hlx::kDescription, Item::kDescription, true},
    {hlx::kComment, Item::kComment, true},
};

struct RawItem {
  Item kind = Item::kComment;
  size_t at = 0;          // where its line begins (for kText: the opening)
  std::string_view line;  // the whole line, without its line end
  std::string_view arg;   // after the directive and its blank; kText: text
  ScreenKind screen_kind = ScreenKind::kScreen;
  uint16_t number = kNoScreen;
};

bool IsAsciiLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The order of an index record: names that begin with anything but an
// ASCII letter first, then the others; by the name with its ASCII letters
// upper-cased; ties by the bytes themselves.
bool IndexNameBefore(std::string_view a, std::string_view b) {
  const bool a_letter = !a.empty() && IsAsciiLetter(static_cast<uint8_t>(a[0]));
  const bool b_letter = !b.empty() && IsAsciiLetter(static_cast<uint8_t>(b[0]));
  if (a_letter != b_letter) return b_letter;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<uint8_t>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<uint8_t>(y - 32);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Whether `rest` is the closing line, with or without its line end, and
// nothing after it but line ends and the DOS end-of-file byte (26).
bool IsClosing(std::string_view rest) {
  const std::string_view line =
      std::string_view(kClosing).substr(0, kClosing.size() - kCrLf.size());
  return rest.starts_with(line) &&
         rest.find_first_not_of("\r\n\x1a", line.size()) ==
             std::string_view::npos;
}

// A line's bytes for a message: cut, with control bytes escaped.
std::string Shown(std::string_view s) {
  constexpr size_t kMost = 40;
  std::string out = "'";
  for (size_t i = 0; i < s.size() && i < kMost; ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 32 || c == 127) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (s.size() > kMost) out += "...";
  return out + "'";
}

// A decimal number, optionally with a minus sign.
bool ParseNumber(std::string_view s, bool allow_negative, long* out) {
  bool negative = false;
  if (allow_negative && !s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 9) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = negative ? -v : v;
  return true;
}

// What is wrong with the number `arg` of `line`, or "" when it is a number
// from `low` to `high`.
std::string NumberProblem(std::string_view line, std::string_view arg, long low,
                          long high, const char* what, long* out) {
  long v = 0;
  *out = low < 0 ? 0 : low;
  if (!ParseNumber(arg, low < 0, &v)) {
    return Shown(line) + ": " + what + " is a number from " +
           std::to_string(low) + " to " + std::to_string(high);
  }
  if (v < low || v > high) {
    return Shown(line) + ": " + what + " " + std::to_string(v) +
           " is out of range (" + std::to_string(low) + " to " +
           std::to_string(high) + ")";
  }
  *out = v;
  return "";
}

// ";KEYWORD4 v AT (l,a-b)", where a and b may be negative.
std::string Keyword4Problem(std::string_view line, std::string_view s,
                            long* value, long* row, long* first, long* last) {
  const size_t at_word = s.find(" AT (");
  if (at_word != std::string_view::npos && s.ends_with(")")) {
    const std::string_view place =
        s.substr(at_word + 5, s.size() - at_word - 6);
    const size_t comma = place.find(',');
    const size_t dash =
        comma == std::string_view::npos ? comma : place.find('-', comma + 2);
    if (comma != std::string_view::npos && dash != std::string_view::npos &&
        ParseNumber(place.substr(comma + 1, dash - comma - 1), true, first) &&
        ParseNumber(place.substr(dash + 1), true, last)) {
      std::string problem = NumberProblem(line, s.substr(0, at_word), 0, 65535,
                                          "the keyword value", value);
      if (problem.empty()) {
        problem = NumberProblem(line, place.substr(0, comma), 0, 255,
                                "the keyword's line", row);
      }
      return problem;
    }
  }
  return Shown(line) + ": expected ';KEYWORD4 value AT (line,first-last)'";
}

// A record of `kind` that grows to `bytes` at its part `what`.
std::string Overflow(const char* kind, size_t bytes, const char* what) {
  return std::string("the ") + kind + " record grows to " +
         std::to_string(bytes) + " bytes at this " + what + ", " +
         std::to_string(bytes - kMaxRecordBody) +
         " more than a record holds (" + std::to_string(kMaxRecordBody) + ")";
}

// What is wrong with a string of the help file, or "".
std::string StringProblem(std::string_view s, const char* what) {
  if (s.size() > kMaxString) {
    return std::string(what) + " is " + std::to_string(s.size()) +
           " characters long; at most " + std::to_string(kMaxString);
  }
  if (s.find('\0') != std::string_view::npos) {
    return std::string(what) +
           " holds a zero byte, which ends a string in a help file";
  }
  return "";
}

// What is wrong with the argument of a directive line, or "".
std::string ArgumentProblem(Item kind, std::string_view line,
                            std::string_view arg) {
  long v = 0, w = 0, x = 0, y = 0;
  switch (kind) {
    case Item::kKeyword:
      return NumberProblem(line, arg, 0, 65535, "a keyword value", &v);
    case Item::kKeyword4:
    case Item::kKeyword4First:
      return Keyword4Problem(line, arg, &v, &w, &x, &y);
    case Item::kHeight:
      return NumberProblem(line, arg, 0, 255, "the height", &v);
    case Item::kWidth:
      return NumberProblem(line, arg, 0, 255, "the width", &v);
    case Item::kLeftMargin:
      return NumberProblem(line, arg, 0, 255, "the left margin", &v);
    case Item::kMainIndex:
    case Item::kEndScreen:
    case Item::kCaseSense:
      return arg.empty() ? ""
                         : Shown(line) + ": nothing may follow the directive";
    case Item::kIndex:
      return arg.size() <= kMaxIndexName
                 ? ""
                 : "the index name is " + std::to_string(arg.size()) +
                       " characters long; at most " +
                       std::to_string(kMaxIndexName);
    case Item::kScreenTag:
    case Item::kDescription:
      return StringProblem(
          arg, kind == Item::kScreenTag ? "the screen tag" : "the description");
    default:
      return "";
  }
}

std::string LoneLf(std::string_view line) {
  return Shown(line) +
         ": the line ends in LF alone; a help source file's lines end in CR LF";
}

// Whether `line` begins with a directive, followed by its end, a blank or a
// tab.
bool StartsWithDirective(std::string_view line) {
  for (const Directive& d : kDirectives) {
    if (line.starts_with(d.word) &&
        (line.size() == d.word.size() || line[d.word.size()] == ' ' ||
         line[d.word.size()] == '\t')) {
      return true;
    }
  }
  return false;
}

// Whether the string argument of an ;INDEX, ;SCREENTAG or ;DESCRIPTION line
// holds a directive of its own.
bool HoldsDirective(Item kind, std::string_view arg) {
  if (kind != Item::kIndex && kind != Item::kScreenTag &&
      kind != Item::kDescription) {
    return false;
  }
  for (size_t k = arg.find(';'); k != std::string_view::npos;
       k = arg.find(';', k + 1)) {
    const std::string_view rest = arg.substr(k);
    for (const Directive& d : kDirectives) {
      if (rest.starts_with(d.word) &&
          (rest.size() == d.word.size() || rest[d.word.size()] == ' ')) {
        return true;
      }
    }
  }
  return false;
}

// The opening line of a screen: ";SCREEN n", ";SCREEN noscreenN" or
// ";PAGE n".
bool ParseOpening(std::string_view line, ScreenKind* kind, uint16_t* number) {
  long v = 0;
  if (line.starts_with(kPageBlank)) {
    *kind = ScreenKind::kPage;
    *number = kNoScreen;
    if (!ParseNumber(line.substr(kPageBlank.size()), false, &v) || v > 65535) {
      return false;
    }
    *number = static_cast<uint16_t>(v);
    return true;
  }
  const std::string_view arg =
      line.substr(std::min(line.size(), kScreenBlank.size()));
  const size_t word = hlx::kNoScreenWord.size();
  if (arg.starts_with(hlx::kNoScreenWord)) {
    *kind = ScreenKind::kNoScreen;
    *number = kNoScreen;
    return arg.size() == word || ParseNumber(arg.substr(word), false, &v);
  }
  *kind = ScreenKind::kScreen;
  *number = kNoScreen;
  if (!ParseNumber(arg, false, &v) || v > 65535) return false;
  *number = static_cast<uint16_t>(v);
  return true;
}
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

}  // namespace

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

  // The lines of the text being read and of the records after it; once a
  // chain of record lines is taken, they are built into records and
  // dropped.
  std::vector<RawItem> items;
  std::vector<bool> failed;  // positions from which no chain of lines reads
  std::vector<size_t> visited;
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
  bool OneIndexPart(size_t from, int* last_end,
                    std::vector<std::string_view>* part = nullptr) const;
  bool TakeOpening(size_t mark, size_t at, bool strict);
  bool TakeClosing(size_t mark, bool strict);
  bool LinesFit(size_t mark) const;
  // Old layout: whether the last of items[mark..] is a keyword, an index or
  // a screen-end line, after which ;INDEX lines may stand.
  bool AfterKeywords(size_t mark) const {
    if (items.size() == mark) return false;
    const Item k = items.back().kind;
    return k == Item::kKeyword4First || k == Item::kKeyword4 ||
           k == Item::kEndScreenOld || k == Item::kIndex ||
           k == Item::kScreenTag;
  }
  bool MainFits(size_t mark, bool strict, bool link = false);
  size_t main_segment = 0;                // header records so far
  std::map<size_t, uint16_t> known_main;  // by header record, 0: none
  void DirectiveBefore(size_t text, size_t end);
  long down_value = 0;  // the next page that the keyword records name, -1 some
  uint16_t current_screen = kNoScreen;
  std::map<uint16_t, std::vector<std::string_view>> known_part;
  std::vector<bool> opened;          // screen numbers opened so far
  std::vector<size_t> first_opened;  // by screen: where, plus 1; 0: not yet
  size_t loose_failures = 0;  // chains that failed OneIndexPart, this text
  void ReadOpening(RawItem& text);
  // The items read so far go on to the slips and the records.
  void TakeItems();

  std::vector<SourceError> warnings;
  size_t more_warnings = 0;
  void Warn(size_t pos, std::string message);
  size_t EmptyLinesBefore(size_t at, size_t* previous) const;
  void CheckSlips(const RawItem& item);
  void WarnOpening(size_t at, std::string_view line);
  long slip_width = 0;         // of the header in force; 0: none known
  std::string_view slip_text;  // the last screen's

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
  Rec text_rec;  // the record of a text, built in place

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
};

HlxReader::HlxReader() : impl_(std::make_unique<Impl>()) {}
HlxReader::~HlxReader() = default;

void HlxReader::UseOriginal(std::vector<IndexEntry> entries,
                            std::vector<TagEntry> tags,
                            std::optional<uint16_t> main_index) {
  impl_->replace_index = true;
  impl_->replacement_entries = std::move(entries);
  impl_->replacement_tags = std::move(tags);
  impl_->original_main_index = main_index;
}

void HlxReader::set_source_owner(std::shared_ptr<const std::string> owner) {
  impl_->source_owner = std::move(owner);
}

std::vector<uint16_t> HlxReader::Screens() const {
  std::vector<uint16_t> screens;
  Rec r;
  for (auto c = impl_->store.Records(); c.Next(&r);) {
    if (r.kind == Rec::kText && r.screen_kind != ScreenKind::kNoScreen) {
      screens.push_back(r.number);
    }
  }
  return screens;
}

std::vector<uint16_t> HlxReader::Links() const {
  std::vector<uint16_t> links;
  Rec r;
  for (auto c = impl_->store.Records(); c.Next(&r);) {
    if (r.kind != Rec::kKeywords) continue;
    links.insert(links.end(), r.keywords.begin(), r.keywords.end());
    for (const OldKeyword& k : r.old_keywords) links.push_back(k.value);
  }
  return links;
}

bool HlxReader::old_layout() const { return impl_->old_layout; }
uint16_t HlxReader::old_main_index() const { return impl_->old_main_index; }
std::string_view HlxReader::stamp() const { return impl_->stamp; }
std::string_view HlxReader::signature() const { return impl_->signature; }
uint8_t HlxReader::format_byte() const { return impl_->format_byte; }
uint8_t HlxReader::version_byte() const { return impl_->version_byte; }

const std::vector<SourceError>& HlxReader::errors() const {
  return impl_->errors;
}
const std::vector<SourceError>& HlxReader::warnings() const {
  return impl_->warnings;
}
size_t HlxReader::more_warnings() const { return impl_->more_warnings; }
const std::optional<std::string>& HlxReader::rebuild_name() const {
  return impl_->rebuild_name;
}
size_t HlxReader::rebuild_line() const { return impl_->rebuild_line; }
size_t HlxReader::TextLine(size_t ordinal) const {
  Rec r;
  size_t n = 0;
  for (auto c = impl_->store.Records(); c.Next(&r);) {
    if (r.kind == Rec::kText && n++ == ordinal) return impl_->LineAt(r.at);
  }
  return 0;
}

bool HlxReader::Read(std::string_view source, HelpHandler& handler) {
  if (impl_->Parse(source)) {
    impl_->Emit(handler);
    return true;
  }
  // The texts of unnumbered screens all close screen 65535, so a line at
  // the end of one that reads as ;INDEX or ;MAININDEX must agree with every
  // other. When the first reading finds that they do not, the second takes
  // such lines as text.
  if (!impl_->prologue_read) return false;
  impl_->Release();
  auto second = std::make_unique<Impl>();
  second->plain_noscreen = true;
  second->replace_index = impl_->replace_index;
  second->replacement_entries = impl_->replacement_entries;
  second->replacement_tags = impl_->replacement_tags;
  second->original_main_index = impl_->original_main_index;
  second->source_owner = impl_->source_owner;
  if (!second->Parse(source)) return false;
  impl_ = std::move(second);
  impl_->Emit(handler);
  return true;
}

void HlxReader::Replay(HelpHandler& handler) { impl_->Emit(handler); }

// What a failed reading holds beyond its errors.
void HlxReader::Impl::Release() {
  store.Clear();
  std::vector<RawItem>().swap(items);
  std::vector<bool>().swap(failed);
  std::vector<size_t>().swap(visited);
  std::vector<size_t>().swap(first_opened);
  std::vector<bool>().swap(opened);
  known_part.clear();
  known_main.clear();
  index.clear();
  screen_tags.clear();
}

bool HlxReader::Impl::Parse(std::string_view source) {
  src = source;
  store.set_source(source);
  size_t pos = 0;
  if (!ReadPrologue(&pos)) return false;
  prologue_read = true;
  if (plain_noscreen) {
    known_part[kNoScreen] = {};
  }
  if (!ReadRecords(pos)) return false;
  std::vector<bool>().swap(failed);
  std::vector<RawItem>().swap(items);
  FinishRecords();
  if (!build_errors.empty()) {
    errors = std::move(build_errors);
    return false;
  }
  if (!old_layout) {
    if (!link_errors.empty()) {
      errors = std::move(link_errors);
      return false;
    }
    ResolveMainIndex();
  }
  if (!errors.empty()) return false;
  BuildIndex();
  if (old_layout) ChooseOldMainIndex();
  if (errors.empty()) CheckTagRecords();
  return errors.empty();
}

// ---------------------------------------------------------------------------
// Lines

void HlxReader::Impl::ReadRebuildLine(std::string_view line, size_t at) {
  const size_t r = line.find(hlx::kRebuild);
  if (r == std::string_view::npos) return;
  const size_t o = line.find(" -o", r);
  if (o == std::string_view::npos) return;
  std::string_view rest = line.substr(o + 3);
  // "-o" NAME EXT " " NAME ".hlx", where EXT begins with its dot: the name
  // may hold blanks, so the two copies of NAME tell where it ends.
  std::optional<std::string_view> name;
  if (rest.ends_with(".hlx")) {
    const std::string_view body = rest.substr(0, rest.size() - 4);
    const size_t l = body.size();
    for (size_t n = l / 2 + 1; n-- > 0;) {
      if (2 * n + 2 > l) continue;
      if (body.substr(0, n) == body.substr(l - n) && body[n] == '.' &&
          body[l - n - 1] == ' ') {
        name = body.substr(0, l - n - 1);
        break;
      }
    }
  }
  if (!name) name = rest.substr(0, rest.find(' '));
  rebuild_name = std::string(*name);
  rebuild_line = LineAt(at);
}

bool HlxReader::Impl::ReadPrologue(size_t* pos) {
  // A source whose line ends were turned into LF alone reads as one line.
  const std::string_view first_line = src.substr(0, src.find('\n'));
  if (first_line.size() < src.size() && !first_line.ends_with('\r') &&
      (first_line == hlx::kCBegin || first_line.starts_with(kStampBlank) ||
       first_line == hlx::kUtf8SourceLine)) {
    Error(0,
          "the lines end in LF alone; a help source file's lines end in "
          "CR LF");
    return false;
  }
  if (src.starts_with("\xEF\xBB\xBF")) {
    Error(0,
          "the source begins with a UTF-8 byte order mark (EF BB BF); a help "
          "source file is bytes of code page 437: save it without the mark, "
          "and without converting its text");
    return false;
  }
  size_t p = 0, next = 0;
  std::string_view line = LineFrom(p, &next);
  if (line == hlx::kUtf8SourceLine && next != std::string_view::npos) {
    p = next;
    line = LineFrom(p, &next);
  }
  if (line == hlx::kCBegin) {
    for (;;) {
      if (next == std::string_view::npos) {
        Error(0, "';CBEGIN' without ';CEND': the header block does not end");
        return false;
      }
      p = next;
      line = LineFrom(p, &next);
      if (line == hlx::kCEnd) break;
      ReadRebuildLine(line, p);
    }
    p = next;
  }
  while (p != std::string_view::npos && src.substr(p).starts_with(kCrLf)) {
    p += 2;
  }
  // The prologue's lines, in their order.
  struct Expected {
    std::string_view word;
    std::string_view* value;
  };
  std::string_view version, comment;
  const Expected expected[] = {{kStampBlank, &stamp},
                               {kSignatureBlank, &signature},
                               {kVersionBlank, &version},
                               {kFormatComment, &comment}};
  for (const Expected& e : expected) {
    if (p == std::string_view::npos || p >= src.size()) {
      Error(src.size(), "the source ends before its '" +
                            std::string(e.word.substr(0, e.word.size() - 1)) +
                            "' line");
      return false;
    }
    line = LineFrom(p, &next);
    if (!line.starts_with(e.word) || next == std::string_view::npos) {
      Error(p, "expected the '" +
                   std::string(e.word.substr(0, e.word.size() - 1)) +
                   "' line of the prologue, not " + Shown(line));
      return false;
    }
    *e.value = line.substr(e.word.size());
    if (e.value == &stamp || e.value == &signature) {
      const char* what = e.value == &stamp ? "stamp" : "signature";
      if (e.value->size() > kMaxString) {
        Error(p, std::string("the ") + what + " is " +
                     std::to_string(e.value->size()) +
                     " characters long; at most " + std::to_string(kMaxString));
      } else if (e.value->find('\0') != std::string_view::npos) {
        Error(p, std::string("the ") + what +
                     " holds a zero byte, which ends a string in a help file");
      }
    }
    if (e.value == &version) {
      long v = 0;
      if (!ParseNumber(version, false, &v) || v > 255) {
        Error(p, "'" + kVersionBlank + std::string(version).substr(0, 20) +
                     "': the version byte is a number from 0 to 255");
      } else {
        version_byte = static_cast<uint8_t>(v);
      }
    }
    if (e.value == &comment) {
      size_t digits = 0;
      while (digits < comment.size() && comment[digits] >= '0' &&
             comment[digits] <= '9') {
        ++digits;
      }
      long v = 0;
      // lorvane writes "52 (TP70)" and "4, can't rebuild ...".
      const bool ended = digits == comment.size() || comment[digits] == ' ' ||
                         comment[digits] == ',';
      if (!ended || !ParseNumber(comment.substr(0, digits), false, &v) ||
          v > 255) {
        Error(p, Shown(line) + ": the FormatVersion is a number from 0 to 255");
      } else {
        format_byte = static_cast<uint8_t>(v);
      }
    }
    p = next;
  }
  // Further comments: the patch comment and any others.
  for (;;) {
    if (p >= src.size()) break;
    line = LineFrom(p, &next);
    if (next == std::string_view::npos ||
        !(line == hlx::kComment || line.starts_with(kCommentBlank))) {
      break;
    }
    p = next;
  }
  held = HeldFormatVersion(format_byte, version_byte);
  old_layout = UsesOldKeywordLayout(held);
  *pos = p;
  return errors.empty();
}

// Reads the lines of records from `p` on, as long as they are lines of
// records: up to the opening of the next screen (kNextText, `at` is where
// its ;SCREEN or ;PAGE line begins) or the closing line at the end of the
// source (kEnd). Whatever else comes makes it fail (kFail), and every
// position it passed is remembered: a later try from there fails at once.
// `strict` takes only the lines that lorvane writes in this FormatVersion;
// otherwise the other layout's are taken too, to be refused with their line.
HlxReader::Impl::ChainEnd HlxReader::Impl::Chain(size_t p, size_t* at,
                                                 bool strict) {
  const size_t mark = items.size();
  visited.clear();
  for (;;) {
    if (p >= src.size() || failed[p]) break;
    visited.push_back(p);
    const std::string_view rest = src.substr(p);
    // The closing line may lack its line end (an editor that strips the
    // last one) or be followed by empty lines and a DOS end-of-file byte
    // (editors that add them); lorvane writes it with its line end alone.
    const bool closing = IsClosing(rest);
    if (closing || rest.starts_with(kScreenOpening) ||
        rest.starts_with(kPageOpening)) {
      const bool taken = (!strict || LinesFit(mark)) &&
                         (closing ? TakeClosing(mark, strict)
                                  : TakeOpening(mark, p + 4, strict));
      if (!taken) {
        // The lines read, but not as records here: what a text may hold.
        items.resize(mark);
        if (++loose_failures > 64) {
          for (size_t v : visited) failed[v] = true;
        }
        chain_failed_at = p;
        return ChainEnd::kFail;
      }
      *at = closing ? p : p + 4;
      return closing ? ChainEnd::kEnd : ChainEnd::kNextText;
    }
    size_t next = 0;
    if (old_layout && rest.starts_with(kOldEndScreen)) {
      items.push_back({Item::kEndScreenOld, p + 2, rest.substr(2, 10), {}});
      p += kOldEndScreen.size();
      continue;
    }
    const bool old_opening =
        old_layout && rest.starts_with(kOldKeywordsOpening);
    const size_t line_at = old_opening ? p + 2 : p;
    const std::string_view line = LineFrom(line_at, &next);
    if (next == std::string_view::npos) break;
    const Directive* found = nullptr;
    for (const Directive& d : kDirectives) {
      if (line.starts_with(d.word) &&
          (line.size() == d.word.size() || line[d.word.size()] == ' ')) {
        found = &d;
        break;
      }
    }
    if (found == nullptr) break;
    if (strict && !old_opening &&
        (found->item == Item::kComment ||
         (old_layout ? found->item == Item::kKeyword ||
                           found->item == Item::kMainIndex ||
                           found->item == Item::kEndScreen ||
                           ((found->item == Item::kIndex ||
                             found->item == Item::kScreenTag) &&
                            !AfterKeywords(mark))
                     : found->item == Item::kKeyword4))) {
      // Lines that lorvane does not write here; in the old layout ;INDEX and
      // ;SCREENTAG lines follow the screen's ;KEYWORD4 or ;ENDSCREEN lines.
      break;
    }
    RawItem item;
    item.kind = old_opening ? Item::kKeyword4First : found->item;
    item.at = line_at;
    item.line = line;
    item.arg = line.substr(std::min(line.size(), found->word.size() + 1));
    // A line that lorvane could not have written is text; so is a name or
    // tag that holds a directive line glued to it: the end of a text.
    if (strict && (!ArgumentProblem(item.kind, line, item.arg).empty() ||
                   HoldsDirective(item.kind, item.arg))) {
      break;
    }
    items.push_back(item);
    p = next;
  }
  chain_failed_at = p;
  items.resize(mark);
  for (size_t v : visited) failed[v] = true;
  return ChainEnd::kFail;
}

// Whether the new-layout keyword records that items[from..] make up show
// one and the same ;SCREENTAG and ;INDEX lines, and all or none ;MAININDEX
// while one header record is in force. They are split as
// BuildRecords splits them.
bool HlxReader::Impl::OneIndexPart(
    size_t from, int* last_end,
    std::vector<std::string_view>* part_shown) const {
  bool have_first = false, in_record = false;
  int part = 0;
  std::vector<std::string_view> first, current;
  auto close = [&]() {
    if (!in_record) return true;
    in_record = false;
    if (!have_first) {
      have_first = true;
      first.swap(current);
      current.clear();
      return true;
    }
    const bool same = first == current;
    current.clear();
    return same;
  };
  auto result = [&](bool ok) {
    if (ok && part_shown != nullptr && have_first) *part_shown = first;
    return ok;
  };
  for (size_t i = from; i < items.size(); ++i) {
    const RawItem& item = items[i];
    int item_part = -1;
    switch (item.kind) {
      case Item::kKeyword:
        item_part = 0;
        break;
      case Item::kScreenTag:
      case Item::kIndex:
        item_part = 1;
        break;
      case Item::kMainIndex:
        item_part = 2;
        break;
      case Item::kEndScreen:
        item_part = 3;
        break;
      case Item::kComment:
        continue;
      case Item::kCaseSense:
      case Item::kHeight:
      case Item::kWidth:
      case Item::kLeftMargin:
        // A header record may name another main-index screen.
        if (!close()) return false;
        if (part_shown != nullptr && have_first) *part_shown = first;
        have_first = false;
        first.clear();
        continue;
      default:
        if (!close()) return false;
        continue;
    }
    const bool starts =
        !in_record || part > item_part || (part == item_part && item_part >= 2);
    if (starts && !close()) return false;
    in_record = true;
    part = item_part;
    *last_end = item_part == 3 ? 1 : 0;
    if (item_part == 1) {
      current.push_back(item.kind == Item::kScreenTag ? ";" : "");
      current.push_back(item.arg);
    } else if (item_part == 2) {
      current.push_back(hlx::kMainIndex);
    }
  }
  return result(close());
}

// The directive lines with a bad value that end a text, right before the
// lines of records: read as text they would give the source back, but they
// are most likely slips.
void HlxReader::Impl::DirectiveBefore(size_t text, size_t end) {
  // A directive line whose line end lost its CR (a line added by a tool
  // that writes LF) ends the text right before the records.
  if (end > text && src[end - 1] == '\n' &&
      (end - 1 == text || src[end - 2] != '\r')) {
    const size_t last = end - 1 > text ? src.rfind('\n', end - 2) : text;
    const size_t start =
        last == std::string_view::npos || last < text ? text : last + 1;
    const std::string_view line = src.substr(start, end - 1 - start);
    if (StartsWithDirective(line)) {
      Error(start, LoneLf(line));
      return;
    }
  }
  std::vector<std::pair<size_t, std::string>> problems;
  // The old layout's records begin with the line end of the text's last
  // line; an empty last line there is passed over.
  bool skip_empty = false;
  if (old_layout && src.substr(end, 2) == kCrLf) {
    end += 2;
    skip_empty = true;
  }
  while (end >= text + 2 && src.substr(end - 2, 2) == kCrLf) {
    const size_t before =
        end - 2 > text ? src.rfind(kCrLf, end - 3) : std::string_view::npos;
    const size_t start =
        before == std::string_view::npos || before < text ? text : before + 2;
    const std::string_view line = src.substr(start, end - 2 - start);
    if (line.empty() && skip_empty && start > text) {
      skip_empty = false;
      end = start;
      continue;
    }
    skip_empty = false;
    if (const size_t lf = line.find('\n');
        lf != std::string_view::npos &&
        StartsWithDirective(line.substr(0, lf))) {
      problems.emplace_back(start, LoneLf(line.substr(0, lf)));
      break;
    }
    const Directive* found = nullptr;
    bool tab = false;  // an editor's tab where the blank goes
    for (const Directive& d : kDirectives) {
      if (line.starts_with(d.word) &&
          (line.size() == d.word.size() || line[d.word.size()] == ' ' ||
           line[d.word.size()] == '\t')) {
        found = &d;
        tab = line.size() > d.word.size() && line[d.word.size()] == '\t';
      }
    }
    // A line that holds a second directive is two texts glued, not a slip.
    if (found == nullptr ||
        line.find(';', found->word.size()) != std::string_view::npos) {
      break;
    }
    std::string problem =
        tab ? Shown(line) +
                  ": a tab follows the directive; only a blank may separate "
                  "it from its value"
            : ArgumentProblem(
                  found->item, line,
                  line.substr(std::min(line.size(), found->word.size() + 1)));
    if (!problem.empty()) problems.emplace_back(start, std::move(problem));
    if (start == text) break;
    end = start;
  }
  for (auto it = problems.rbegin(); it != problems.rend(); ++it) {
    Error(it->first, std::move(it->second));
  }
}

// Whether the records of items[mark..] can end the source: as for an
// opening, the keyword records show one index part, the one the screen
// they close showed before, and the main index in force.
bool HlxReader::Impl::TakeClosing(size_t mark, bool strict) {
  if (old_layout) return true;
  int last_end = -1;
  std::vector<std::string_view> part;
  bool fits = OneIndexPart(mark, &last_end, &part);
  auto it = known_part.find(current_screen);
  if (last_end >= 0 && it != known_part.end() && it->second != part) {
    fits = false;
  }
  if (strict && !fits) return false;
  return MainFits(mark, strict);
}

// Whether the keyword records of items[mark..] show ;MAININDEX as the main
// index in force tells: while one header record is in force, the records
// of one screen show it and no others; before any header record that screen
// is 0. Notes what they tell, unless `strict` and they do not fit.
bool HlxReader::Impl::MainFits(size_t mark, bool strict, bool link) {
  if (old_layout) return true;
  known_main.emplace(0, 0);
  std::map<size_t, uint16_t> learned;
  size_t segment = main_segment;
  bool fits = true, in_record = false, shows = false;
  int part = 0;
  auto close = [&]() {
    if (!in_record) return;
    in_record = false;
    auto known = known_main.find(segment);
    if (plain_noscreen && shows && current_screen == kNoScreen) fits = false;
    if (known == known_main.end()) {
      auto [it, added] = learned.emplace(segment, current_screen);
      if (shows && !added && it->second != current_screen) fits = false;
      if (!shows && !added && it->second == current_screen) fits = false;
      if (!shows && added) learned.erase(it);
    } else if (shows != (known->second == current_screen)) {
      fits = false;
    }
    shows = false;
  };
  for (size_t i = mark; i < items.size(); ++i) {
    const Item kind = items[i].kind;
    const int item_part = kind == Item::kKeyword     ? 0
                          : kind == Item::kScreenTag ? 1
                          : kind == Item::kIndex     ? 1
                          : kind == Item::kMainIndex ? 2
                          : kind == Item::kEndScreen ? 3
                                                     : -1;
    if (item_part < 0) {
      if (kind == Item::kComment) continue;
      close();
      if (kind == Item::kLeftMargin) ++segment;
      continue;
    }
    if (!in_record || part > item_part ||
        (part == item_part && item_part >= 2)) {
      close();
    }
    in_record = true;
    part = item_part;
    if (kind == Item::kMainIndex) shows = true;
  }
  close();
  if (link) {
    // The keyword record made for a page shows no ;MAININDEX.
    in_record = true;
    close();
  }
  if (strict && !fits) return false;
  for (auto [s, screen] : learned) known_main.emplace(s, screen);
  main_segment = segment;
  return true;
}

// Whether items[mark..] are in the order lorvane writes them: header lines
// together and in order, a ;SCREENTAG line before an ;INDEX line, a
// ;KEYWORD4 line after the one before it.
bool HlxReader::Impl::LinesFit(size_t mark) const {
  int header = 0;  // the next header line expected: 1 ;HEIGHT, 2, 3
  for (size_t i = mark; i < items.size(); ++i) {
    const Item kind = items[i].kind;
    const Item before = i > mark ? items[i - 1].kind : Item::kText;
    const int stage = kind == Item::kCaseSense    ? 0
                      : kind == Item::kHeight     ? 1
                      : kind == Item::kWidth      ? 2
                      : kind == Item::kLeftMargin ? 3
                                                  : -1;
    if (header != 0 ? stage != header : stage > 1) return false;
    header = stage < 0 || stage == 3 ? 0 : stage + 1;
    if (before == Item::kScreenTag && kind != Item::kIndex) return false;
    if (kind == Item::kKeyword4 && before != Item::kKeyword4 &&
        before != Item::kKeyword4First) {
      return false;
    }
  }
  return header == 0 &&
         (items.size() == mark || items.back().kind != Item::kScreenTag);
}

void HlxReader::Impl::ReadOpening(RawItem& text) {
  if (ParseOpening(text.line, &text.screen_kind, &text.number)) return;
  Error(text.at, Shown(text.line) +
                     ": expected a screen number from 0 to 65535" +
                     (text.screen_kind == ScreenKind::kPage
                          ? ""
                          : ", or 'noscreen' and a position"));
}

// Whether the screen that opens at `at`, after the lines items[mark..], can
// be read as a screen here: its number not yet opened, a ;PAGE only where
// the keyword record before it names a next page and a ;SCREEN only where
// none does, and the keyword records between showing one index part. If so
// (or when not `strict`), it is taken: the numbers and pages are noted.
bool HlxReader::Impl::TakeOpening(size_t mark, size_t at, bool strict) {
  int last_end = -1;
  std::vector<std::string_view> part;
  bool fits = old_layout || OneIndexPart(mark, &last_end, &part);
  ScreenKind kind = ScreenKind::kScreen;
  uint16_t number = kNoScreen;
  size_t next = 0;
  const bool parsed =
      at < src.size() && ParseOpening(LineFrom(at, &next), &kind, &number);
  const long down = last_end < 0 ? down_value : last_end == 1 ? 0 : -1;
  // A page that no keyword record before it announces gets one that shows
  // nothing: the screen it closes must show nothing either.
  const bool link = !old_layout && parsed && kind == ScreenKind::kPage &&
                    down != -1 && down != number;
  if (!old_layout) {
    auto it = known_part.find(current_screen);
    if (last_end >= 0 && it != known_part.end() && it->second != part) {
      fits = false;
    }
    if (link && ((last_end >= 0 && !part.empty()) ||
                 (it != known_part.end() && !it->second.empty()))) {
      fits = false;
    }
    // ;PAGE 0 never comes, nor a ;SCREEN where the records before name a
    // next page.
    if (parsed && (kind == ScreenKind::kPage ? number == 0 : down != 0)) {
      fits = false;
    }
  }
  if (strict && !fits) return false;
  if (!MainFits(mark, strict, link)) return false;
  if (!old_layout && (last_end >= 0 || link)) {
    known_part.emplace(current_screen, part);
  }
  if (parsed && number != kNoScreen) opened[number] = true;
  down_value = kind == ScreenKind::kPage ? number : 0;
  current_screen = number;
  return true;
}

bool HlxReader::Impl::ReadRecords(size_t pos) {
  failed.assign(src.size() + 1, false);
  opened.assign(65536, false);
  first_opened.assign(kMaxContexts, 0);
  size_t at = 0;
  ChainEnd end = Chain(pos, &at, false);
  if (end == ChainEnd::kFail) {
    size_t next = 0;
    const size_t where = std::min(chain_failed_at, src.size());
    if (where >= src.size()) {
      Error(src.size(),
            "the source ends without its closing line ';COMMENT thats all, "
            "folks'");
    } else {
      Error(where, Shown(LineFrom(where, &next)) +
                       ": not a line of a help source file here; expected a "
                       "directive such as ';HEIGHT' or a ';SCREEN' line after "
                       "an empty line");
    }
    return false;
  }
  TakeItems();
  while (end == ChainEnd::kNextText) {
    RawItem text;
    text.kind = Item::kText;
    text.at = at;
    size_t t = 0;
    text.line = LineFrom(at, &t);
    if (t == std::string_view::npos) {
      Error(at, Shown(text.line) + ": the source ends in this line");
      return false;
    }
    ReadOpening(text);
    // Errors are reported as they are found: the reading stops at the
    // first, before the rest of a large source is held.
    if (text.screen_kind != ScreenKind::kNoScreen && text.number != kNoScreen &&
        errors.empty()) {
      if (text.number >= kMaxContexts) {
        Error(at, "screen number " + std::to_string(text.number) +
                      " is past the context table, which holds screens 0 "
                      "to " +
                      std::to_string(kMaxContexts - 1));
      } else if (first_opened[text.number] != 0) {
        Error(at, "screen " + std::to_string(text.number) +
                      " is opened a second time (first at line " +
                      std::to_string(LineAt(first_opened[text.number] - 1)) +
                      ")");
      } else {
        first_opened[text.number] = at + 1;
      }
    }
    if (!errors.empty()) return false;
    loose_failures = 0;
    const size_t text_index = items.size();
    items.push_back(text);
    // The text ends where the lines of records begin: at a ';' or a line
    // end from which a chain reads.
    bool found = false;
    for (size_t c = t; c < src.size(); ++c) {
      // Records begin with a directive (';' and a capital) or a line end
      // that comes before an empty line or a directive.
      const char ch = src[c];
      if (ch == ';') {
        if (c + 1 >= src.size() || src[c + 1] < 'A' || src[c + 1] > 'Z') {
          continue;
        }
      } else if (ch != '\r' || c + 2 >= src.size() || src[c + 1] != '\n' ||
                 (src[c + 2] != '\r' && src[c + 2] != ';')) {
        continue;
      }
      end = Chain(c, &at, true);
      if (end != ChainEnd::kFail) {
        items[text_index].arg = src.substr(t, c - t);
        found = true;
        DirectiveBefore(t, c);
        if (!errors.empty()) return false;
        TakeItems();
        break;
      }
    }
    if (!found) {
      Error(src.size(),
            "the source ends without its closing line ';COMMENT thats all, "
            "folks' (the text of the screen at line " +
                std::to_string(LineAt(text.at)) + " runs to the end)");
      return false;
    }
  }
  return errors.empty();
}

// ---------------------------------------------------------------------------
// Slips: lines that read as the source says, but most likely are not what
// its editor meant. Each is a warning at its line.

namespace {

// The letters (and digits) of a word, upper-cased.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return u;
}

// Whether `a` becomes `b` by at most `most` letters added, dropped or
// changed.
bool WithinEdits(std::string_view a, std::string_view b, size_t most) {
  if (a.size() > b.size() + most || b.size() > a.size() + most) return false;
  std::vector<size_t> row(b.size() + 1), next(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      next[j] = std::min({row[j] + 1, next[j - 1] + 1,
                          row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    row.swap(next);
  }
  return row[b.size()] <= most;
}

// The directive that a text line starting with ';' and a word looks like,
// the word being no directive's own; empty when none.
std::string_view LooksLikeDirective(std::string_view line) {
  if (line.size() < 2 || line[0] != ';') return {};
  size_t end = 1;
  while (end < line.size() && (IsAsciiLetter(static_cast<uint8_t>(line[end])) ||
                               (line[end] >= '0' && line[end] <= '9'))) {
    ++end;
  }
  if (end == 1 ||
      (end < line.size() && line[end] != ' ' && line[end] != '\t')) {
    return {};
  }
  const std::string_view word = line.substr(0, end);
  constexpr std::string_view kOpenings[] = {hlx::kScreen, hlx::kPage};
  std::string_view nearest;
  auto consider = [&](std::string_view directive) {
    if (word == directive) return false;  // the directive itself
    const std::string upper = Upper(word);
    // A short word changed in two of its letters is most likely another
    // word; so at most one change below six letters.
    const size_t most = directive.size() - 1 < 6 ? 1 : 2;
    if (upper == directive || WithinEdits(upper, directive, most)) {
      if (nearest.empty()) nearest = directive;
    }
    return true;
  };
  for (const Directive& d : kDirectives) {
    if (!consider(d.word)) return {};
  }
  for (std::string_view o : kOpenings) {
    if (!consider(o)) return {};
  }
  return nearest;
}

}  // namespace

void HlxReader::Impl::Warn(size_t pos, std::string message) {
  if (warnings.size() >= kMaxWarnings) {
    ++more_warnings;
    return;
  }
  warnings.push_back({LineAt(pos), std::move(message)});
}

// The empty lines right before the line at `at`, and where the line before
// them begins (npos: none).
size_t HlxReader::Impl::EmptyLinesBefore(size_t at, size_t* previous) const {
  size_t empty = 0, p = at;
  while (p >= 4 && src.substr(p - 4, 4) == "\r\n\r\n") {
    ++empty;
    p -= 2;
  }
  *previous = std::string_view::npos;
  if (p < 2 || src.substr(p - 2, 2) != kCrLf) return empty;
  const size_t before =
      p - 2 > 0 ? src.rfind(kCrLf, p - 3) : std::string_view::npos;
  *previous = before == std::string_view::npos ? 0 : before + 2;
  return empty;
}

// An opening line after a directive line and other than two empty lines.
void HlxReader::Impl::WarnOpening(size_t at, std::string_view line) {
  size_t previous = 0;
  const size_t empty = EmptyLinesBefore(at, &previous);
  if (previous == std::string_view::npos || empty == 2) return;
  const std::string_view before = src.substr(previous, at - previous);
  if (!StartsWithDirective(before.substr(0, before.find(kCrLf)))) return;
  Warn(at, Shown(line) + " follows " + std::to_string(empty) +
               (empty == 1 ? " empty line" : " empty lines") +
               " after a directive line, where lorvane writes 2: the lines "
               "before it read as screen text");
}

void HlxReader::Impl::CheckSlips(const RawItem& item) {
  long v = 0;
  if (item.kind == Item::kWidth && ParseNumber(item.arg, false, &v)) {
    slip_width = v;
  }
  if (item.kind == Item::kKeyword4First || item.kind == Item::kKeyword4) {
    long value = 0, row = 0, first = 0, last = 0;
    if (!Keyword4Problem(item.line, item.arg, &value, &row, &first, &last)
             .empty()) {
      return;
    }
    const std::string_view text = slip_text;
    // The page's lines, as the readers count them from 1.
    long lines = 0, length = -1;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = std::min(text.find(kCrLf, start), text.size());
      if (++lines == row) length = static_cast<long>(end - start);
      start = end + 2;
    }
    if (length < 0 || first > length || last < 1 || first > last) {
      Warn(item.at,
           Shown(item.line) + ": the place lies outside its page (" +
               std::to_string(lines) + (lines == 1 ? " line" : " lines") +
               (length >= 0 ? ", line " + std::to_string(row) + " has " +
                                  std::to_string(length) + " characters"
                            : std::string()) +
               "): the link shows nowhere");
    }
    return;
  }
  if (item.kind != Item::kText) return;
  const std::string_view text = slip_text = item.arg;
  WarnOpening(item.at, item.line);
  const size_t base = static_cast<size_t>(item.arg.data() - src.data());
  for (size_t start = 0; start < text.size();) {
    const size_t crlf = std::min(text.find(kCrLf, start), text.size());
    const std::string_view line = text.substr(start, crlf - start);
    const size_t at = base + start;
    if (const size_t lone = line.find_first_of("\r\n");
        lone != std::string_view::npos) {
      Warn(at, Shown(line) + ": a lone " +
                   (line[lone] == '\n' ? "LF (byte 10)" : "CR (byte 13)") +
                   " in the screen's text, which shows as a character; a "
                   "help source file's lines end in CR LF");
    }
    if (!old_layout && line.find('\x01') != std::string_view::npos) {
      Warn(at, Shown(line) +
                   ": a byte 1 in the screen's text; the DOS readers take "
                   "it for the end of a screen, so they may show nothing "
                   "of the screen after it");
    }
    if (slip_width > 0) {
      long shown = 0;
      for (char c : line) shown += c != '\x02' && c != '\x14';
      if (shown > slip_width) {
        Warn(at, "the screen's line is " + std::to_string(shown) +
                     " characters wide, wider than ';WIDTH " +
                     std::to_string(slip_width) + "'");
      }
    }
    if (const std::string_view like = LooksLikeDirective(line); !like.empty()) {
      Warn(at, Shown(line) +
                   " reads as screen text, but looks like the "
                   "directive '" +
                   std::string(like) + "'");
    }
    ScreenKind kind;
    uint16_t number = 0;
    if ((line.starts_with(kScreenBlank) || line.starts_with(kPageBlank)) &&
        ParseOpening(line, &kind, &number)) {
      WarnOpening(at, line);
    }
    start = crlf + 2;
  }
}

// ---------------------------------------------------------------------------
// Records

void HlxReader::Impl::Number(const RawItem& item, long low, long high,
                             const char* what, long* out) {
  std::string problem =
      NumberProblem(item.line, item.arg, low, high, what, out);
  if (!problem.empty()) Error(item.at, std::move(problem));
}

void HlxReader::Impl::NoArgument(const RawItem& item) {
  if (!item.arg.empty()) {
    Error(item.at, Shown(item.line) + ": nothing may follow the directive");
  }
}

void HlxReader::Impl::StringValue(const RawItem& item, const char* what) {
  if (std::string problem = StringProblem(item.arg, what); !problem.empty()) {
    Error(item.at, std::move(problem));
  }
}

std::string HlxReader::Impl::FormatVersionWords() const {
  return WithBlank(hlx::kFormatVersion) + std::to_string(held);
}

void HlxReader::Impl::TakeItems() {
  for (const RawItem& item : items) {
    CheckSlips(item);
    if (build_stopped) continue;
    sink = &build_errors;
    BuildRecords(item);
    sink = &errors;
  }
  items.clear();
}

// The record still open is complete.
void HlxReader::Impl::CloseOpen() {
  if (!has_open) return;
  has_open = false;
  LinkPages(open);
}

Rec& HlxReader::Impl::NewKeywords(const RawItem& item) {
  CloseOpen();
  open.Reset(Rec::kKeywords);
  open.at = item.at;
  open.old_layout = old_layout;
  open.screen = build_screen;
  has_open = true;
  open_part = KeywordPart::kKeywords;
  return open;
}

// The keyword record that takes a line of `part`: the open one, unless it
// has come past that part.
Rec& HlxReader::Impl::KeywordsFor(const RawItem& item, KeywordPart part) {
  if (!keywords_open() || open_part > part) return NewKeywords(item);
  return open;
}

void HlxReader::Impl::BuildRecords(const RawItem& item) {
  if (Full()) {
    build_stopped = true;
    return;
  }
  if (header_stage && item.kind != Item::kHeight && item.kind != Item::kWidth &&
      item.kind != Item::kLeftMargin && item.kind != Item::kCaseSense) {
    Error(header_at,
          "the header lines end early: ;CASESENSE (if any), ;HEIGHT, "
          ";WIDTH and ;LMARGIN come together, in this order");
    header_stage.reset();
  }
  switch (item.kind) {
    case Item::kText:
      BuildText(item);
      break;
    case Item::kKeyword:
      BuildKeyword(item);
      break;
    case Item::kKeyword4First:
    case Item::kKeyword4:
      BuildKeyword4(item);
      break;
    case Item::kScreenTag:
    case Item::kIndex:
      BuildIndexLine(item);
      break;
    case Item::kMainIndex:
      BuildMainIndex(item);
      break;
    case Item::kEndScreen:
      BuildEndScreen(item);
      break;
    case Item::kEndScreenOld:
      BuildEndScreenOld(item);
      break;
    case Item::kCaseSense:
      BuildHeaderLine(item, HeaderStage::kCaseSense);
      break;
    case Item::kHeight:
      BuildHeaderLine(item, HeaderStage::kHeight);
      break;
    case Item::kWidth:
      BuildHeaderLine(item, HeaderStage::kWidth);
      break;
    case Item::kLeftMargin:
      BuildHeaderLine(item, HeaderStage::kLeftMargin);
      break;
    case Item::kDescription:
      BuildDescription(item);
      break;
    case Item::kComment:
      break;
  }
  last_item = item.kind;
}

void HlxReader::Impl::FinishRecords() {
  if (!build_stopped) {
    sink = &build_errors;
    if (header_stage && !Full()) {
      Error(header_at,
            "the header lines end early: ;CASESENSE (if any), ;HEIGHT, "
            ";WIDTH and ;LMARGIN come together, in this order");
    }
    sink = &errors;
  }
  CloseOpen();
  FinishLinks();
}

void HlxReader::Impl::BuildText(const RawItem& item) {
  CloseOpen();
  if (old_layout && item.screen_kind == ScreenKind::kPage) {
    Error(item.at, Shown(item.line) + ": " + FormatVersionWords() +
                       " has the old keyword layout, which has no pages");
  }
  if (item.arg.size() > kMostPackedText) {
    Error(item.at, "the screen's text is " + std::to_string(item.arg.size()) +
                       " bytes long; packed, a record holds at most " +
                       std::to_string(kMostPackedText));
    return;
  }
  Rec& r = text_rec;
  r.Reset(Rec::kText);
  r.at = item.at;
  r.screen_kind = item.screen_kind;
  r.number = item.number;
  r.text = item.arg;
  if (item.screen_kind == ScreenKind::kNoScreen) {
    // ";SCREEN noscreen" and the text record's position in the help
    // file the source came from.
    const std::string_view digits = item.line.substr(std::min(
        item.line.size(), kScreenBlank.size() + hlx::kNoScreenWord.size()));
    long at = 0;
    if (ParseNumber(digits, false, &at) &&
        at <= std::numeric_limits<int32_t>::max()) {
      r.position = static_cast<int32_t>(at);
    }
  }
  LinkPages(r);
  build_screen = item.number;
}

void HlxReader::Impl::BuildKeyword(const RawItem& item) {
  if (old_layout) {
    Error(item.at, Shown(item.line) + ": " + FormatVersionWords() +
                       " has the old keyword layout: ';KEYWORD4' lines, not "
                       "';KEYWORD'");
    return;
  }
  Rec& r = KeywordsFor(item, KeywordPart::kKeywords);
  long v = 0;
  Number(item, 0, 65535, "a keyword value", &v);
  r.keywords.push_back(static_cast<uint16_t>(v));
  if (r.keywords.size() > kMostNewKeywords) {
    Error(item.at, "more than " + std::to_string(kMostNewKeywords) +
                       " ';KEYWORD' lines in a row: a keyword record holds "
                       "at most " +
                       std::to_string(kMostNewKeywords));
  }
}

void HlxReader::Impl::BuildKeyword4(const RawItem& item) {
  if (!old_layout) {
    Error(item.at, Shown(item.line) + ": " + FormatVersionWords() +
                       " has the new keyword layout: ';KEYWORD' lines, not "
                       "';KEYWORD4'");
    return;
  }
  if (item.kind == Item::kKeyword4First) {
    NewKeywords(item);
  } else if (!keywords_open() || (last_item != Item::kKeyword4 &&
                                  last_item != Item::kKeyword4First)) {
    Error(item.at, Shown(item.line) +
                       ": the first ';KEYWORD4' line of a screen follows an "
                       "empty line");
    return;
  }
  Rec& r = open;
  long value = 0, line = 0, first = 0, last_column = 0;
  if (std::string problem = Keyword4Problem(item.line, item.arg, &value, &line,
                                            &first, &last_column);
      !problem.empty()) {
    Error(item.at, std::move(problem));
    return;
  }
  const long lm = left_margin;
  if (first + lm < 0 || first + lm > 255 || last_column + lm < 0 ||
      last_column + lm > 255) {
    Error(item.at, Shown(item.line) +
                       ": a column is out of range: with the left margin " +
                       std::to_string(lm) + ", columns go from " +
                       std::to_string(-lm) + " to " + std::to_string(255 - lm));
  }
  r.old_keywords.push_back({static_cast<uint8_t>(line), static_cast<int>(first),
                            static_cast<int>(last_column),
                            static_cast<uint16_t>(value)});
  if (r.old_keywords.size() > kMaxOldKeywords) {
    Error(item.at, "more than " + std::to_string(kMaxOldKeywords) +
                       " ';KEYWORD4' lines in a row: a keyword record holds "
                       "at most " +
                       std::to_string(kMaxOldKeywords));
  }
}

// ;SCREENTAG and ;INDEX.
void HlxReader::Impl::BuildIndexLine(const RawItem& item) {
  const bool is_tag = item.kind == Item::kScreenTag;
  if (is_tag) {
    StringValue(item, "the screen tag");
  } else if (item.arg.size() > kMaxIndexName) {
    Error(item.at, "the index name is " + std::to_string(item.arg.size()) +
                       " characters long; at most " +
                       std::to_string(kMaxIndexName));
  }
  Rec* r = nullptr;
  if (old_layout) {
    // Kept beside the keyword record that lorvane shows without them.
    if (!keywords_open()) {
      NewKeywords(item);
      open_part = KeywordPart::kEnd;
    }
    r = &open;
  } else {
    r = &KeywordsFor(item, KeywordPart::kIndex);
    open_part = KeywordPart::kIndex;
  }
  if (is_tag) {
    if (r->tag_before >= 0) {
      Error(item.at,
            "a second ';SCREENTAG' line for one screen (the first is at "
            "line " +
                std::to_string(LineAt(r->tag_at)) + ")");
    }
    r->tag_before = static_cast<int>(r->names.size());
    r->tag = item.arg;
    r->tag_at = item.at;
  } else {
    r->names.push_back(item.arg);
    r->name_at.push_back(item.at);
  }
}

void HlxReader::Impl::BuildMainIndex(const RawItem& item) {
  NoArgument(item);
  if (old_layout) {
    Error(item.at, "';MAININDEX': " + FormatVersionWords() +
                       " has the old keyword layout, which marks no main "
                       "index");
    return;
  }
  Rec& r = KeywordsFor(item, KeywordPart::kIndex);
  open_part = KeywordPart::kMainIndex;
  r.main_index = true;
}

void HlxReader::Impl::BuildEndScreen(const RawItem& item) {
  NoArgument(item);
  if (old_layout) {
    Error(item.at, "';ENDSCREEN': in " + FormatVersionWords() +
                       " an empty line comes before it");
    return;
  }
  Rec& r = KeywordsFor(item, KeywordPart::kMainIndex);
  open_part = KeywordPart::kEnd;
  r.end = true;
}

// The old layout's ;ENDSCREEN, after its empty line: it ends the screen's
// keyword record, or makes one of its own.
void HlxReader::Impl::BuildEndScreenOld(const RawItem& item) {
  if (keywords_open() && !open.end && !open.old_keywords.empty()) {
    open.end = true;
  } else {
    NewKeywords(item).end = true;
  }
  open_part = KeywordPart::kEnd;
  CloseOpen();
}

// Header lines come together: ;CASESENSE, ;HEIGHT, ;WIDTH, ;LMARGIN.
void HlxReader::Impl::BuildHeaderLine(const RawItem& item, HeaderStage stage) {
  CloseOpen();
  if (held < kFirstReadableFormat) {
    Error(item.at, Shown(item.line) + ": " + FormatVersionWords() +
                       " has no header record (;CASESENSE, ;HEIGHT, ;WIDTH, "
                       ";LMARGIN)");
    return;
  }
  if (!header_stage) {
    header_fields = HeaderFields{};
    header_at = item.at;
    header_stage = HeaderStage::kCaseSense;
  }
  // ;CASESENSE may be left out.
  const bool in_order = *header_stage == HeaderStage::kCaseSense
                            ? stage <= HeaderStage::kHeight
                            : stage == *header_stage;
  if (!in_order) {
    static constexpr std::string_view kNames[] = {
        hlx::kCaseSense, hlx::kHeight, hlx::kWidth, hlx::kLeftMargin};
    const HeaderStage expected = std::max(*header_stage, HeaderStage::kHeight);
    Error(item.at, Shown(item.line) + ": expected '" +
                       std::string(kNames[static_cast<size_t>(expected)]) +
                       "': the header lines ;CASESENSE (if any), ;HEIGHT, "
                       ";WIDTH and ;LMARGIN come together, in this order");
    header_stage.reset();
    return;
  }
  long v = 0;
  switch (stage) {
    case HeaderStage::kCaseSense:
      NoArgument(item);
      header_fields.options = kCaseSensitive;
      break;
    case HeaderStage::kHeight:
      Number(item, 0, 255, "the height", &v);
      header_fields.height = static_cast<uint8_t>(v);
      break;
    case HeaderStage::kWidth:
      Number(item, 0, 255, "the width", &v);
      header_fields.width = static_cast<uint8_t>(v);
      break;
    case HeaderStage::kLeftMargin:
      Number(item, 0, 255, "the left margin", &v);
      header_fields.left_margin = static_cast<uint8_t>(v);
      break;
    case HeaderStage::kDone:
      break;
  }
  header_stage = static_cast<HeaderStage>(static_cast<uint8_t>(stage) + 1);
  if (*header_stage == HeaderStage::kDone) {
    header_fields.layout = WrittenHeaderLayout(held);
    Rec& r = text_rec;
    r.Reset(Rec::kHeader);
    r.at = header_at;
    r.header = header_fields;
    LinkPages(r);
    left_margin = header_fields.left_margin;
    header_stage.reset();
  }
}

// Consecutive ;DESCRIPTION lines make one tag record.
void HlxReader::Impl::BuildDescription(const RawItem& item) {
  if (keywords_open()) CloseOpen();
  StringValue(item, "the description");
  if (last_item != Item::kDescription || !has_open) {
    CloseOpen();
    open.Reset(Rec::kDescriptions);
    open.at = item.at;
    has_open = true;
  }
  open.descriptions.push_back(item.arg);
  open.description_at.push_back(item.at);
}

// New layout: each keyword record names the next page (DownContext) unless
// the screen ends with it, and names the page before it (UpContext) when it
// closes a further page. A page that follows a screen without keyword lines
// gets a keyword record that shows nothing. Each record comes here in
// order, is linked and stored; the DownContext of a keyword record whose
// next page is yet to come is filled in when it comes.
void HlxReader::Impl::LinkPages(Rec& r) {
  bool pending = false;
  if (!old_layout && !link_stopped) {
    std::vector<SourceError>* const saved = sink;
    sink = &link_errors;
    if (Full()) {
      link_stopped = true;
    } else {
      pending = Link(r);
    }
    sink = saved;
  }
  const RecordStore::DownWord down_word = Store(r);
  if (pending) link_pending = down_word;
}

// Links `r`, which comes next; returns whether it is a keyword record whose
// next page is yet to come.
bool HlxReader::Impl::Link(Rec& r) {
  if (r.kind == Rec::kKeywords) {
    if (link_pending) store.PatchDown(*link_pending, kNoScreen);
    link_pending.reset();
    r.up = link_after_page ? link_previous : 0;
    r.screen = link_screen;
    if (r.end) {
      r.down = 0;
      link_down = 0;
      return false;
    }
    link_down = -1;
    return true;
  }
  if (r.kind != Rec::kText) return false;
  if (r.screen_kind == ScreenKind::kPage) {
    if (r.number == 0) {
      Error(r.at, "';PAGE 0': a page's number is never 0");
    } else if (link_pending) {
      store.PatchDown(*link_pending, r.number);
      link_pending.reset();
    } else if (link_down != r.number) {
      Rec link;
      link.Reset(Rec::kKeywords);
      link.at = r.at;
      link.screen = link_screen;
      link.up = link_after_page ? link_previous : 0;
      link.down = r.number;
      Store(link);
    }
    link_down = r.number;
    link_after_page = true;
  } else {
    if (link_pending || link_down != 0) {
      Error(r.at,
            "a ';SCREEN' line where a ';PAGE' must follow: the screen "
            "before it has no ';ENDSCREEN'");
    }
    link_pending.reset();
    link_down = 0;
    link_after_page = false;
  }
  link_previous = link_screen;
  link_screen = r.number;
  return false;
}

void HlxReader::Impl::FinishLinks() {
  if (link_pending && !link_stopped) store.PatchDown(*link_pending, kNoScreen);
  link_pending.reset();
}

RecordStore::DownWord HlxReader::Impl::Store(const Rec& r) {
  const RecordStore::DownWord down_word = store.Append(r);
  switch (r.kind) {
    case Rec::kHeader:
      ++header_count;
      break;
    case Rec::kDescriptions:
      if (!descriptions_first) descriptions_first = true;
      break;
    case Rec::kKeywords:
      if (!descriptions_first) descriptions_first = false;
      break;
    case Rec::kText:
      if (r.screen_kind != ScreenKind::kNoScreen && r.number != kNoScreen &&
          r.number < kMaxContexts) {
        if (r.number >= contexts.size()) {
          contexts.resize(size_t{r.number} + 1, kNoTextOffset);
        }
        if (contexts[r.number] == kNoTextOffset) {
          contexts[r.number] =
              static_cast<uint32_t>(kMaxContextOffset + 1 + text_count);
        }
        context_count = std::max(context_count, size_t{r.number} + 1);
      }
      ++text_count;
      break;
  }
  return down_word;
}

// The main-index screen of each header record: the screen whose keyword
// records show ;MAININDEX while that header is in force. Before any header
// record it is screen 0.
void HlxReader::Impl::ResolveMainIndex() {
  const size_t segments = header_count;
  main_index.assign(segments + 1, std::nullopt);
  main_index[0] = 0;
  std::vector<size_t> main_at(segments + 1, 0);
  std::vector<std::map<uint16_t, size_t>> without(segments + 1);
  size_t s = 0;  // the header records so far
  Rec r;
  for (auto c = store.Records(); c.Next(&r);) {
    if (r.kind == Rec::kHeader) ++s;
    if (r.kind != Rec::kKeywords || Full()) continue;
    if (r.main_index) {
      if (main_index[s] && *main_index[s] != r.screen) {
        Error(r.at,
              s == 0 ? "';MAININDEX' for screen " + std::to_string(r.screen) +
                           " before any header lines: without a header "
                           "record the main index is screen 0"
                     : "';MAININDEX' for screen " + std::to_string(r.screen) +
                           " while screen " + std::to_string(*main_index[s]) +
                           " is the main index (line " +
                           std::to_string(LineAt(main_at[s])) + ")");
        continue;
      }
      main_index[s] = r.screen;
      main_at[s] = r.at;
    } else {
      without[s].emplace(r.screen, r.at);
    }
  }
  for (s = 0; s <= segments && !Full(); ++s) {
    if (main_index[s]) {
      auto it = without[s].find(*main_index[s]);
      if (it != without[s].end()) {
        Error(it->second,
              "screen " + std::to_string(*main_index[s]) +
                  " is the main index " +
                  (s == 0 ? std::string("(no header lines came before)")
                          : "(';MAININDEX' at line " +
                                std::to_string(LineAt(main_at[s])) + ")") +
                  " but has no ';MAININDEX' line here");
      }
      continue;
    }
    uint16_t free = 0;
    while (without[s].count(free) != 0 && free < kNoScreen) ++free;
    main_index[s] = free;
  }
}

// One index record for all screens: each screen's names in the order its
// keyword records show them, merged in the index order.
void HlxReader::Impl::BuildIndex() {
  if (replace_index && old_layout) {
    std::map<uint16_t, size_t> screens;  // each with its opening line
    Rec r;
    for (auto c = store.Records(); c.Next(&r);) {
      if (r.kind == Rec::kText) screens.emplace(r.number, r.at);
    }
    std::map<uint16_t, uint16_t> renumbered;
    // Names left out change what the others share with the name before
    // them: a name may no longer fit where it stands, nor the record.
    std::string_view previous;
    size_t bytes = kIndexCountSize;
    for (const IndexEntry& e : replacement_entries) {
      auto screen = screens.find(e.screen);
      if (screen == screens.end() || index.size() >= kMaxIndexEntries) {
        continue;
      }
      if (!IndexNameFits(previous, e.name)) {
        Error(screen->second,
              "the index name " + Shown(e.name) +
                  " of this screen, from the original help file, has " +
                  std::to_string(e.name.size()) +
                  " characters but shares none with the name before it "
                  "there, " +
                  Shown(previous) + ": an index entry holds at most " +
                  std::to_string(kMaxFollowing) + " characters of its own");
        return;
      }
      bytes +=
          kIndexEntryFixedSize + e.name.size() - TakenOver(previous, e.name);
      if (bytes > kMaxRecordBody) {
        Error(screen->second, Overflow("index", bytes, "screen's name"));
        return;
      }
      previous = e.name;
      renumbered[e.number] = static_cast<uint16_t>(index.size());
      index.push_back({static_cast<uint16_t>(index.size()), e.name, e.screen});
    }
    for (const TagEntry& t : replacement_tags) {
      auto it = renumbered.find(t.id);
      if (t.id != kDescriptionTag && it != renumbered.end()) {
        screen_tags.push_back({it->second, t.text});
      }
    }
    return;
  }
  struct Name {
    std::string_view name;
    size_t at;
    uint16_t screen;
    std::optional<std::string_view> tag;
    size_t tag_at;
  };
  std::vector<std::vector<Name>> queues;
  // Each screen's first keyword record that showed it: its line and what
  // it showed.
  struct FirstShown {
    size_t at;
    std::vector<std::string_view> names;
    int tag_before;
    std::string_view tag;
  };
  std::map<uint16_t, FirstShown> shown;
  Rec r;
  for (auto c = store.Records(); !Full() && c.Next(&r);) {
    if (r.kind != Rec::kKeywords) continue;
    if (r.tag_before >= 0 &&
        static_cast<size_t>(r.tag_before) >= r.names.size()) {
      Error(r.tag_at,
            "a ';SCREENTAG' line comes directly before the "
            "';INDEX' line of the name it belongs to");
      continue;
    }
    auto make_queue = [&]() {
      std::vector<Name> q;
      for (size_t k = 0; k < r.names.size(); ++k) {
        Name n{r.names[k], r.name_at[k], r.screen, std::nullopt, 0};
        if (static_cast<int>(k) == r.tag_before) {
          n.tag = r.tag;
          n.tag_at = r.tag_at;
        }
        q.push_back(n);
      }
      return q;
    };
    if (r.old_layout) {
      // Nothing shows them: each name goes to its place in the order.
      for (Name& n : make_queue()) queues.push_back({n});
      continue;
    }
    auto [it, added] =
        shown.try_emplace(r.screen, FirstShown{r.at, {}, r.tag_before, r.tag});
    if (added) {
      it->second.names = r.names;
      if (!r.names.empty()) queues.push_back(make_queue());
      continue;
    }
    const FirstShown& first = it->second;
    if (first.names != r.names || first.tag_before != r.tag_before ||
        (r.tag_before >= 0 && first.tag != r.tag)) {
      Error(r.at, "screen " + std::to_string(r.screen) +
                      " shows other ';INDEX' or ';SCREENTAG' lines here than "
                      "at line " +
                      std::to_string(LineAt(first.at)) +
                      "; a help file has one index for all its screens");
    }
  }
  if (Full()) return;
  // Equal names keep the original's order where it has them.
  std::map<std::pair<std::string_view, uint16_t>, size_t> rank;
  if (replace_index) {
    for (size_t i = 0; i < replacement_entries.size(); ++i) {
      rank.emplace(
          std::pair<std::string_view, uint16_t>(replacement_entries[i].name,
                                                replacement_entries[i].screen),
          i);
    }
  }
  auto rank_of = [&](const Name& n) {
    auto it = rank.find({n.name, n.screen});
    return it == rank.end() ? SIZE_MAX : it->second;
  };
  // The merge: the least of the queues' first names, each time.
  auto later = [&](const std::pair<size_t, size_t>& a,
                   const std::pair<size_t, size_t>& b) {
    const Name& x = queues[a.first][a.second];
    const Name& y = queues[b.first][b.second];
    if (IndexNameBefore(x.name, y.name)) return false;
    if (IndexNameBefore(y.name, x.name)) return true;
    if (!rank.empty()) {
      const size_t rx = rank_of(x), ry = rank_of(y);
      if (rx != ry) return rx > ry;
    }
    return a.first > b.first;
  };
  std::priority_queue<std::pair<size_t, size_t>,
                      std::vector<std::pair<size_t, size_t>>, decltype(later)>
      heads(later);
  for (size_t q = 0; q < queues.size(); ++q) heads.push({q, 0});
  std::string_view previous;
  size_t bytes = kIndexCountSize;
  while (!heads.empty() && !Full()) {
    auto [q, k] = heads.top();
    heads.pop();
    const Name& n = queues[q][k];
    if (k + 1 < queues[q].size()) heads.push({q, k + 1});
    if (index.size() == kMaxIndexEntries) {
      Error(n.at, "more than " + std::to_string(kMaxIndexEntries) +
                      " index names: an index record holds at most " +
                      std::to_string(kMaxIndexEntries));
      break;
    }
    if (!IndexNameFits(previous, n.name)) {
      Error(n.at, "the index name " + Shown(n.name) + " has " +
                      std::to_string(n.name.size()) +
                      " characters but shares none with the name before it "
                      "in the index, " +
                      Shown(previous) + ": an index entry holds at most " +
                      std::to_string(kMaxFollowing) + " characters of its own");
    }
    bytes += kIndexEntryFixedSize + n.name.size() - TakenOver(previous, n.name);
    if (bytes > kMaxRecordBody) {
      Error(n.at, Overflow("index", bytes, "name"));
      break;
    }
    const auto number = static_cast<uint16_t>(index.size());
    index.push_back({number, std::string(n.name), n.screen});
    if (n.tag) {
      screen_tags.push_back({number, std::string(*n.tag)});
      screen_tag_at.push_back(n.tag_at);
    }
    previous = n.name;
  }
  if (!Full()) AddScreenTags();
}

// A screen's tag, which the source shows once (before the first of the
// screen's index names that carries it), goes also to the screen's later
// names that stand more than once in the index: the readers show those tags
// to tell equal names apart. With the original help file, its own tags of
// the names it has serve instead, as long as the source shows the same
// ;SCREENTAG before the same name.
void HlxReader::Impl::AddScreenTags() {
  struct Shown {
    uint16_t entry;
    std::string text;
    size_t at;
  };
  std::map<uint16_t, Shown> shown;  // screen: its ;SCREENTAG
  for (size_t i = 0; i < screen_tags.size(); ++i) {
    const uint16_t e = screen_tags[i].id;
    shown.emplace(index[e].screen,
                  Shown{e, screen_tags[i].text, screen_tag_at[i]});
  }
  std::map<std::string_view, size_t> count;
  for (const IndexEntry& e : index) ++count[e.name];
  std::map<std::pair<std::string_view, uint16_t>, const std::string*>
      original_tag;
  std::map<uint16_t, const std::string*> original_shown;
  if (replace_index) {
    std::map<uint16_t, const std::string*> by_id;  // the last one read wins
    for (const TagEntry& t : replacement_tags) {
      if (t.id != kDescriptionTag) by_id[t.id] = &t.text;
    }
    for (const IndexEntry& e : replacement_entries) {
      auto t = by_id.find(e.number);
      if (t == by_id.end()) continue;
      original_tag.emplace(
          std::pair<std::string_view, uint16_t>(e.name, e.screen), t->second);
      original_shown.emplace(e.screen, t->second);
    }
  }
  std::map<uint16_t, std::vector<uint16_t>> entries_of;  // in index order
  for (const IndexEntry& e : index) entries_of[e.screen].push_back(e.number);
  std::vector<std::pair<TagEntry, size_t>> tags;
  for (const auto& [screen, entries] : entries_of) {
    auto s = shown.find(screen);
    const Shown* source = s == shown.end() ? nullptr : &s->second;
    std::vector<std::pair<uint16_t, const std::string*>> given;
    bool from_original = false;
    if (replace_index) {
      auto o = original_shown.find(screen);
      const std::string* original =
          o == original_shown.end() ? nullptr : o->second;
      if ((original == nullptr) == (source == nullptr) &&
          (original == nullptr || *original == source->text)) {
        for (uint16_t e : entries) {
          auto t = original_tag.find({index[e].name, screen});
          if (t != original_tag.end()) given.emplace_back(e, t->second);
        }
        from_original = source == nullptr
                            ? given.empty()
                            : !given.empty() &&
                                  given.front().first == source->entry &&
                                  *given.front().second == source->text;
      }
    }
    if (from_original) {
      // Names the original does not have (renamed, added) follow the rule
      // for a source alone.
      if (source != nullptr) {
        for (uint16_t e : entries) {
          if (e > source->entry && count[index[e].name] > 1 &&
              original_tag.count({index[e].name, screen}) == 0 &&
              std::none_of(given.begin(), given.end(),
                           [&](const auto& g) { return g.first == e; })) {
            given.emplace_back(e, &source->text);
          }
        }
      }
    } else {
      given.clear();
      if (source != nullptr) {
        for (uint16_t e : entries) {
          if (e == source->entry ||
              (e > source->entry && count[index[e].name] > 1)) {
            given.emplace_back(e, &source->text);
          }
        }
      }
    }
    for (const auto& [e, text] : given) {
      tags.push_back({TagEntry{e, *text}, source ? source->at : 0});
    }
  }
  std::sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) {
    return a.first.id < b.first.id;
  });
  screen_tags.clear();
  screen_tag_at.clear();
  for (auto& [tag, at] : tags) {
    screen_tags.push_back(std::move(tag));
    screen_tag_at.push_back(at);
  }
}

// The old layout's main index, which its source does not show: the
// original's where the source still has that screen, else screen 100 where
// the source has one (the help files of this layout keep their index
// there), else the lowest screen.
void HlxReader::Impl::ChooseOldMainIndex() {
  std::optional<uint16_t> lowest;
  bool has_100 = false, has_original = false;
  Rec r;
  for (auto c = store.Records(); c.Next(&r);) {
    if (r.kind != Rec::kText || r.screen_kind == ScreenKind::kNoScreen) {
      continue;
    }
    has_100 = has_100 || r.number == kOldMainIndexScreen;
    has_original = has_original || r.number == original_main_index;
    if (!lowest || r.number < *lowest) lowest = r.number;
  }
  old_main_index = has_original ? *original_main_index
                   : has_100    ? kOldMainIndexScreen
                                : lowest.value_or(0);
}

// Each tag record holds the descriptions of its ;DESCRIPTION lines and
// then every screen tag, or the screen tags alone (see Emit).
void HlxReader::Impl::CheckTagRecords() {
  auto check = [&](const Rec* descriptions) {
    size_t bytes = 0;
    if (descriptions != nullptr) {
      const Rec& d = *descriptions;
      for (size_t i = 0; i < d.descriptions.size(); ++i) {
        bytes += kTagFixedSize + d.descriptions[i].size();
        if (bytes > kMaxRecordBody) {
          Error(d.description_at[i], Overflow("tag", bytes, "description"));
          return false;
        }
      }
    }
    for (size_t i = 0; i < screen_tags.size(); ++i) {
      bytes += kTagFixedSize + screen_tags[i].text.size();
      if (bytes > kMaxRecordBody) {
        // Tags taken from another help file have no line: the record's
        // descriptions are at fault.
        Error(i < screen_tag_at.size()
                  ? screen_tag_at[i]
                  : (descriptions != nullptr ? descriptions->at : 0),
              Overflow("tag", bytes, "screen tag"));
        return false;
      }
    }
    return true;
  };
  if (!screen_tags.empty() && !descriptions_first.value_or(false) &&
      !check(nullptr)) {
    return;
  }
  Rec r;
  for (auto c = store.Records(); c.Next(&r);) {
    if (r.kind == Rec::kDescriptions && !check(&r)) return;
  }
}

void HlxReader::Impl::Emit(HelpHandler& handler) {
  handler.Stamp(stamp);
  handler.Signature(signature);
  handler.Version(format_byte, version_byte,
                  static_cast<int32_t>(stamp.size() + signature.size() + 3));
  const bool descriptions_come_first = descriptions_first.value_or(false);
  size_t text_ordinal = 0;
  size_t segment = 0;  // the header records so far
  // The records that the readers expect before the texts, in the order of
  // the help files they read: the header, the compression record (in
  // formats 2 and 3 the header carries it), the contexts, the index and the
  // tags. They follow the first header record, or come before whatever
  // else comes first; descriptions stand where the source has them.
  bool leading_done = false;
  auto leading = [&]() {
    if (leading_done) return;
    leading_done = true;
    if (WrittenHeaderLayout(held) != HeaderLayout::kHeader20) {
      handler.Compression(CompressionInfo{});
    }
    if (context_count > 0) handler.Contexts(contexts);
    if (!index.empty()) handler.IndexList(index);
    // The screen tags must be in force before the first keyword record
    // that shows one: a tag record of their own unless descriptions come
    // first.
    if (!screen_tags.empty() && !descriptions_come_first) {
      handler.TagList(screen_tags);
    }
  };
  // Index names by screen, for the events of the keyword records.
  std::map<uint16_t, std::vector<size_t>> by_screen;
  for (size_t i = 0; i < index.size(); ++i) {
    by_screen[index[i].screen].push_back(i);
  }
  std::map<uint16_t, std::string_view> tag_of;
  for (const TagEntry& t : screen_tags) tag_of.emplace(t.id, t.text);

  Rec r;
  for (auto c = store.Records(); c.Next(&r);) {
    switch (r.kind) {
      case Rec::kHeader: {
        ++segment;
        HeaderFields fields = r.header;
        if (fields.layout == HeaderLayout::kHeader9) {
          fields.main_index_screen =
              old_layout ? old_main_index : main_index[segment].value_or(0);
        }
        handler.Header(fields);
        leading();
        break;
      }
      case Rec::kDescriptions: {
        std::vector<TagEntry> tags;
        for (std::string_view d : r.descriptions) {
          handler.Description(d);
          tags.push_back({kDescriptionTag, std::string(d)});
        }
        tags.insert(tags.end(), screen_tags.begin(), screen_tags.end());
        handler.TagList(tags);
        break;
      }
      case Rec::kText: {
        leading();
        // A text the context table lacks stands for its position by the
        // one its opening line names.
        const int32_t position =
            r.screen_kind != ScreenKind::kNoScreen && r.number != kNoScreen
                ? static_cast<int32_t>(kMaxContextOffset + 1 + text_ordinal)
                : r.position;
        ++text_ordinal;
        handler.TextRecord();
        handler.ScreenOpening({r.screen_kind, r.number, position});
        if (!source_owner || !handler.ScreenTextHeld(r.text, source_owner)) {
          handler.ScreenText().Write(r.text);
        }
        handler.ScreenTextEnd();
        break;
      }
      case Rec::kKeywords: {
        leading();
        if (r.old_layout) {
          if (r.old_keywords.empty() && !r.end) break;  // index names alone
          handler.OldKeywordsBegin(
              static_cast<unsigned>(r.old_keywords.size()));
          for (const OldKeyword& k : r.old_keywords) {
            handler.OldKeywordEntry(k);
          }
          if (r.end) handler.EndScreen();
          break;
        }
        handler.PageLinks(r.up, r.down);
        for (uint16_t k : r.keywords) handler.Keyword(k);
        bool tagged = false;
        if (auto it = by_screen.find(r.screen); it != by_screen.end()) {
          for (size_t i : it->second) {
            auto t = tag_of.find(index[i].number);
            if (!tagged && t != tag_of.end()) {
              handler.ScreenTag(t->second);
              tagged = true;
            }
            handler.ScreenIndexName(index[i].name);
          }
        }
        if (r.screen == main_index[segment].value_or(0)) handler.MainIndex();
        if (r.end) handler.EndScreen();
        break;
      }
    }
  }
  leading();
  handler.EndOfHelpFile();
}

}  // namespace lorvane
