// The files of a site written into a folder: the pages handed over while
// they are made, and written by a few threads beside the one that makes
// them.
#ifndef LORVANE_HTML_TOOL_DIRECTORY_OUTPUT_H_
#define LORVANE_HTML_TOOL_DIRECTORY_OUTPUT_H_

#include <functional>
#include <stdexcept>
#include <string>

#include "html/help_contents.h"
#include "html/site.h"
#include "platform/platform.h"

namespace lorvane::html {

// Why the site could not be written; what() says it.
class SiteFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The run was interrupted while the site was written.
class Interrupted {};

// Makes files through `make` into the existing folder `dir`, written by
// `writers` threads beside the one that makes them. Throws SiteFailure or
// Interrupted.
void WriteInto(Platform& platform, const std::string& dir, unsigned writers,
               const std::function<void(SiteOutput&)>& make);

// Writes the site of `contents` into the existing folder `dir`: its pages
// made by `threads` threads and its files written by `threads` more (what
// they write does not depend on how many). Throws SiteFailure or
// Interrupted.
SiteReport WriteSiteInto(Platform& platform, const std::string& dir,
                         const HelpContents& contents, SiteOptions options,
                         unsigned threads);
// The same of the help file of `plan`, whose screens `screens` gives.
SiteReport WriteSiteInto(Platform& platform, const std::string& dir,
                         const SitePlan& plan, const ScreenBatches& screens,
                         SiteOptions options, unsigned threads);

}  // namespace lorvane::html

#endif  // LORVANE_HTML_TOOL_DIRECTORY_OUTPUT_H_
