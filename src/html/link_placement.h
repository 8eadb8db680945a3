// Where the keywords of a screen stand in its text: the placement of
// text/link_placement.h, under the names the site's code uses.
#ifndef LORVANE_HTML_LINK_PLACEMENT_H_
#define LORVANE_HTML_LINK_PLACEMENT_H_

#include "text/link_placement.h"

namespace lorvane::html {

using text::kNoKeyword;
using text::LinkSpan;
using text::PlaceMarkedLinks;
using text::PlaceOldLinks;

}  // namespace lorvane::html

#endif  // LORVANE_HTML_LINK_PLACEMENT_H_
