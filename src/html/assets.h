// The site's style sheet and script, src/html/assets/, embedded by the
// build.
#ifndef LORVANE_HTML_ASSETS_H_
#define LORVANE_HTML_ASSETS_H_

#include <string_view>

namespace lorvane::html {

extern const std::string_view kStyleCss;
extern const std::string_view kSiteJs;

}  // namespace lorvane::html

#endif  // LORVANE_HTML_ASSETS_H_
