// The lines of a help source as the source reader scans them: the pieces
// of the dialect it looks for, the directive table, the items that the
// lines between screens make, and what the value of each line may be. The
// reader's other parts (the text-end decision, the records, the slips) work
// on these items; none of them spells a directive.
#ifndef LORVANE_HLX_HLX_LINES_H_
#define LORVANE_HLX_HLX_LINES_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "format/format.h"
#include "format/help_handler.h"
#include "hlx/hlx_dialect.h"

namespace lorvane::source_reader {

inline constexpr std::string_view kCrLf = hlx::kLineEnd;

// A directive's word and the blank before its value.
std::string WithBlank(std::string_view word);
std::string Joined(std::initializer_list<std::string_view> parts);

// The pieces of the dialect that the reader looks for.
extern const std::string kStampBlank;
extern const std::string kSignatureBlank;
extern const std::string kVersionBlank;
extern const std::string kCommentBlank;
extern const std::string kFormatComment;
extern const std::string kScreenBlank;
extern const std::string kPageBlank;
extern const std::string kClosing;
extern const std::string kScreenOpening;
extern const std::string kPageOpening;
extern const std::string kOldKeywordsOpening;
extern const std::string kOldEndScreen;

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
inline constexpr Directive kDirectives[] = {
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

// Every directive begins with ';' (the text-end decision looks no further
// at a line that does not).
constexpr bool AllBeginWithSemicolon() {
  for (const Directive& d : kDirectives) {
    if (!d.word.starts_with(';')) return false;
  }
  return true;
}
static_assert(AllBeginWithSemicolon());

struct RawItem {
  Item kind = Item::kComment;
  size_t at = 0;          // where its line begins (for kText: the opening)
  std::string_view line;  // the whole line, without its line end
  std::string_view arg;   // after the directive and its blank; kText: text
  ScreenKind screen_kind = ScreenKind::kScreen;
  uint16_t number = kNoScreen;
};

bool IsAsciiLetter(uint8_t c);

// Whether `rest` is the closing line, with or without its line end, and
// nothing after it but line ends and the DOS end-of-file byte (26).
bool IsClosing(std::string_view rest);

// A line's bytes for a message: cut, with control bytes escaped.
std::string Shown(std::string_view s);

// A decimal number, optionally with a minus sign.
bool ParseNumber(std::string_view s, bool allow_negative, long* out);

// What is wrong with the number `arg` of `line`, or "" when it is a number
// from `low` to `high`.
std::string NumberProblem(std::string_view line, std::string_view arg, long low,
                          long high, const char* what, long* out);

// ";KEYWORD4 v AT (l,a-b)", where a and b may be negative.
std::string Keyword4Problem(std::string_view line, std::string_view s,
                            long* value, long* row, long* first, long* last);

// A record of `kind` that grows to `bytes` at its part `what`.
std::string Overflow(const char* kind, size_t bytes, const char* what);

// What is wrong with a string of the help file, or "".
std::string StringProblem(std::string_view s, const char* what);

// What is wrong with the argument of a directive line, or "".
std::string ArgumentProblem(Item kind, std::string_view line,
                            std::string_view arg);

std::string LoneLf(std::string_view line);

// Whether `line` begins with a directive, followed by its end, a blank or a
// tab.
bool StartsWithDirective(std::string_view line);

// Whether the string argument of an ;INDEX, ;SCREENTAG or ;DESCRIPTION line
// holds a directive of its own.
bool HoldsDirective(Item kind, std::string_view arg);

// The opening line of a screen: ";SCREEN n", ";SCREEN noscreenN" or
// ";PAGE n".
bool ParseOpening(std::string_view line, ScreenKind* kind, uint16_t* number);

// The first place at or after `from` where the lines of records may begin
// after a screen's text: a directive (';' and a capital letter), or a line
// end that comes before an empty line or a directive; npos when there is
// none.
size_t NextRecordsStart(std::string_view src, size_t from);

}  // namespace lorvane::source_reader

#endif  // LORVANE_HLX_HLX_LINES_H_
