// Where the keywords of a screen stand in its text.
//
// New keyword layout: the text marks each keyword by a 0x02 byte before and
// after it; the n-th marked span of the screen, its pages taken in order,
// belongs to the n-th keyword. Old layout: each keyword gives its place as a
// line and a range of columns (lines counted from 1 at the first text line,
// columns from 1, less the left margin as stored).
#ifndef LORVANE_TEXT_LINK_PLACEMENT_H_
#define LORVANE_TEXT_LINK_PLACEMENT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "format/help_handler.h"

namespace lorvane::text {

// The byte that opens and closes a link in the new keyword layout.
inline constexpr char kLinkMark = 0x02;

inline constexpr size_t kNoKeyword = static_cast<size_t>(-1);

// A span of one page's text that a keyword covers: bytes [begin, end) of the
// page, without the marks. A marked span that runs on past the end of a page
// gives one LinkSpan per page, all of the same keyword.
struct LinkSpan {
  size_t page = 0;
  size_t begin = 0;
  size_t end = 0;
  size_t keyword = kNoKeyword;  // index into the screen's keywords, or none
                                // when the screen has fewer keywords than
                                // marked spans

  friend bool operator==(const LinkSpan&, const LinkSpan&) = default;
};

// The marked spans of `pages` with their keywords, in text order. A mark
// left open at the end of the screen closes there. `keyword_count` is the
// number of keywords the screen holds.
std::vector<LinkSpan> PlaceMarkedLinks(std::span<const std::string_view> pages,
                                       size_t keyword_count);

// The places of old-layout keywords on the text of a screen's first page,
// in text order. A range is cut to its line; one that covers no character
// of its line, or that overlaps one placed before it, is left out.
std::vector<LinkSpan> PlaceOldLinks(std::string_view text,
                                    std::span<const OldKeyword> keywords);

}  // namespace lorvane::text

#endif  // LORVANE_TEXT_LINK_PLACEMENT_H_
