// What a screen's text shows, as the DOS readers showed it: the bytes of a
// page read into lines of runs with the formatting codes handled, and the
// lines laid out as paragraphs, kept lines and sample-code blocks.
//
// The formatting codes:
//   0x02  opens and closes a link (new keyword layout): takes no column.
//   0x14  a pair is a product-name slot: the word inside shows alone, the
//         marks and the blanks inside them take no column. A lone 0x14 (no
//         second one on its line) takes no column either.
//   0x05  a line that holds one 0x05 and blanks alone opens or closes a
//         sample-code block; the marker line shows nothing. A 0x05 inside
//         other text takes no column.
//   0x03, 0x04, 0x06  take no column and show nothing.
// Every other byte is one column and shows its code-page character.
//
// Everything here works on the help file's bytes: a run's bytes are the
// code-page bytes that it shows, one column each. Nothing depends on HTML.
#ifndef LORVANE_TEXT_SCREEN_TEXT_H_
#define LORVANE_TEXT_SCREEN_TEXT_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/code_page.h"
#include "text/link_placement.h"

namespace lorvane::text {

inline constexpr char kCodeMark = 0x05;
inline constexpr char kProductMark = 0x14;
inline constexpr size_t kNoLink = static_cast<size_t>(-1);

// True for the bytes that take no column and show nothing wherever they
// stand: 0x03, 0x04, 0x06 (and 0x02 with `link_marks`, 0x05, 0x14 outside
// the places where they mean more).
bool TakesNoColumn(char byte, bool link_marks);

// A piece of a line with one meaning.
struct Run {
  std::string bytes;      // the bytes shown, one column each
  size_t link = kNoLink;  // index of the link span that covers it (into the
                          // spans given to ReadPage), or kNoLink
  bool product = false;   // the word of a product-name slot

  friend bool operator==(const Run&, const Run&) = default;
};

enum class LineKind {
  kText,    // an ordinary line
  kMarker,  // a line that opens or closes a sample-code block
  kCode,    // a line inside a sample-code block
};

struct Line {
  std::vector<Run> runs;
  LineKind kind = LineKind::kText;
  size_t begin = 0;  // the line's bytes in the page: [begin, end), CR LF
  size_t end = 0;    // not included

  // The bytes shown, all runs together.
  std::string Bytes() const;
  size_t Columns() const;
};

// The lines of one page's text (lines end in CR LF; a last line without
// one counts too, an empty remainder after the last CR LF does not).
// `spans` are the link spans of this page (their `page` is not looked at),
// in text order; `link_marks` is true for the new keyword layout, whose
// 0x02 bytes are marks. A sample-code block left open at the page's end
// closes there.
std::vector<Line> ReadPage(std::string_view text,
                           std::span<const LinkSpan> spans, bool link_marks);
// The same into `lines`, whose lines (and their runs' room) are written
// over: the page's lines are lines[0, n) for the n returned, and the lines
// after them are left as they were, for the next call to use.
size_t ReadPage(std::string_view text, std::span<const LinkSpan> spans,
                bool link_marks, std::vector<Line>& lines);

// True when a line joins a paragraph: not a code line, not empty, its first
// column not a blank, no frame characters (box drawing and block elements
// of the code page) and no run of three or more blanks between its first
// and its last character.
bool Joins(const Line& line, CodePage code_page);

enum class BlockKind {
  kParagraph,  // one joined line, for the window to wrap
  kLines,      // lines that keep their breaks (empty lines among them)
  kCode,       // the lines of a sample-code block, without its markers
};

struct Block {
  BlockKind kind = BlockKind::kLines;
  // kParagraph: one line, the joined text (trailing blanks of each line
  // dropped, one blank between lines; a link that runs on over a line end
  // keeps the blank). kLines, kCode: the lines as read.
  std::vector<Line> lines;
  size_t first_line = 0;  // index of its first line in ReadPage's lines
  size_t line_count = 0;  // lines of the page that it stands for, markers
                          // of a code block included
};

// The blocks of a page's lines. With `join`, lines that Joins() gathers
// run into paragraphs; without it (the old keyword layout, whose links
// stand by line and column, or the caller's choice) every line keeps its
// break. Code blocks are code blocks either way.
std::vector<Block> Layout(std::span<const Line> lines, CodePage code_page,
                          bool join);

// Layout() into `blocks` (what they held before is dropped), with only the
// joined line of each kParagraph block in its `lines`: the lines of a
// kLines block are lines[first_line, first_line + line_count), those of a
// kCode block the kCode lines among them.
void LayoutInPlace(std::span<const Line> lines, CodePage code_page, bool join,
                   std::vector<Block>& blocks);

// A paragraph's line wrapped to `width` columns at its blanks, as a window
// of that width shows it (a word longer than the width stands alone on a
// line of its own). The blank at a break is dropped.
std::vector<Line> Wrap(const Line& paragraph, size_t width);

// What the readers' copy command copies of a code block: each line's bytes
// with one leading blank removed.
std::vector<std::string> CodeCopyLines(const Block& code);

}  // namespace lorvane::text

#endif  // LORVANE_TEXT_SCREEN_TEXT_H_
