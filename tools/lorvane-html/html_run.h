// One run of lorvane-html: options, the input, the site written into a
// temporary directory beside DIR and renamed into place, the reports.
#ifndef LORVANE_HTML_TOOL_HTML_RUN_H_
#define LORVANE_HTML_TOOL_HTML_RUN_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_front.h"
#include "lorvane-html/input.h"

namespace lorvane::html {

using front::kExitFailed;
using front::kExitOk;
using front::kExitUsage;

struct HtmlRunIo {
  std::function<void(std::string_view)> out;  // standard output
  std::function<void(std::string_view)> err;  // standard error
  // Standard error is a terminal: a collection shows its progress there.
  bool err_is_terminal = false;
  // The files and the keyboard interrupt: after Ctrl-C no site is written,
  // and what was written of it is removed.
  Platform* platform = nullptr;
  // Reads the input; ReadInput over the platform unless a test gives its
  // own.
  std::function<InputOutcome(const std::string&, HelpHandler&)> read;
  // For tests: the screens read a second time whatever their number, and
  // the screens of a batch (ScreenWindow).
  bool two_passes = false;
  size_t batch_screens = 1024;
};

// Runs lorvane-html on `args` (args[0] the program's path) and returns the
// exit status: 0 a complete site (for a folder: every help file in it
// exported completely), 1 a partial site or no site (the reason on
// standard error), 2 a usage error.
int RunHtml(const std::vector<std::string>& args, const HtmlRunIo& io);

// The default site directory of `input`: its base name without the
// extension, lower-cased, and "_html" ("TURBO.TPH" gives "turbo_html").
std::string DefaultSiteDirectory(std::string_view input);

}  // namespace lorvane::html

#endif  // LORVANE_HTML_TOOL_HTML_RUN_H_
