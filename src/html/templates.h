// The fixed parts of the generated pages.
#ifndef LORVANE_HTML_TEMPLATES_H_
#define LORVANE_HTML_TEMPLATES_H_

#include <string_view>

namespace lorvane::html {

inline constexpr std::string_view kHeadStart =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, "
    "initial-scale=1\">\n"
    "<meta name=\"generator\" content=\"lorvane-html\">\n"
    "<title>";
inline constexpr std::string_view kHeadLinks =
    "</title>\n"
    "<link rel=\"stylesheet\" href=\"style.css\">\n";
inline constexpr std::string_view kUserStyle =
    "<link rel=\"stylesheet\" href=\"user.css\">\n";
inline constexpr std::string_view kSiteLinks =
    "<link rel=\"contents\" href=\"index.html\">\n"
    "<link rel=\"index\" href=\"names.html\">\n"
    "<link rel=\"search\" href=\"search.html\">\n";
inline constexpr std::string_view kHeadEnd =
    "<script src=\"site.js\"></script>\n"
    "</head>\n"
    "<body>\n";

// The first thing that Tab reaches: a link past the navigation to the
// screen (or the page's content), shown while it has the focus.
inline constexpr std::string_view kSkipStart =
    "<a class=\"skip\" href=\"#content\">Skip to the ";
inline constexpr std::string_view kSkipEnd = "</a>\n";
inline constexpr std::string_view kMainStart =
    "<main id=\"content\" tabindex=\"-1\">\n";

inline constexpr std::string_view kNavStart =
    "<nav class=\"bar\" aria-label=\"Help navigation\">\n"
    "<a href=\"index.html\" accesskey=\"c\">Contents</a>\n"
    "<a href=\"names.html\" accesskey=\"i\">Index</a>\n"
    "<a href=\"search.html\" accesskey=\"s\">Search</a>\n";
inline constexpr std::string_view kPrevLabel = "&larr; Previous";
inline constexpr std::string_view kNextLabel = "Next &rarr;";
inline constexpr std::string_view kNavEnd =
    "<span class=\"theme-slot\"></span>\n"
    "</nav>\n";

inline constexpr std::string_view kEarlyEndStart =
    "<p class=\"early-end\" role=\"note\">This help file ends early: ";
inline constexpr std::string_view kEarlyEndEnd =
    ". The site holds what was read before that point.</p>\n";

inline constexpr std::string_view kPageEnd =
    "</footer>\n"
    "</body>\n"
    "</html>\n";

inline constexpr std::string_view kSearchMain =
    "<main class=\"search-page\" id=\"content\" tabindex=\"-1\">\n"
    "<h1>Search</h1>\n"
    "<form class=\"search\" action=\"search.html\" method=\"get\" "
    "role=\"search\">\n"
    "<input type=\"search\" name=\"q\" id=\"q\" aria-label=\"Words to "
    "search for\" autofocus>\n"
    "<label><input type=\"checkbox\" name=\"titles\" value=\"1\" "
    "id=\"titles\"> titles only</label>\n"
    "<button type=\"submit\">Search</button>\n"
    "</form>\n"
    "<noscript><p class=\"note\">Search needs JavaScript. The <a "
    "href=\"names.html\">index</a> and the <a "
    "href=\"index.html\">contents</a> work without it.</p></noscript>\n"
    "<p id=\"search-status\" aria-live=\"polite\"></p>\n"
    "<ol id=\"results\"></ol>\n"
    "</main>\n"
    "<script src=\"search-index.js\"></script>\n";

}  // namespace lorvane::html

#endif  // LORVANE_HTML_TEMPLATES_H_
