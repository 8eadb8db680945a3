// Reading the input of lorvane-html, a help file or a help source file,
// into a HelpHandler.
#ifndef LORVANE_HTML_TOOL_INPUT_H_
#define LORVANE_HTML_TOOL_INPUT_H_

#include <string>

#include "format/help_handler.h"

namespace lorvane::html {

struct InputOutcome {
  enum class Kind {
    kComplete,    // read to its end
    kEndedEarly,  // a help file read up to a stop: `report` says which
    kForeign,     // not a help file at all: `report` says why
    kUnreadable,  // the file could not be opened or read: `report`
  };
  Kind kind = Kind::kComplete;
  std::string report;
};

// Reads `path`, telling a help file from a help source file by its content,
// and hands what it holds to `handler`.
InputOutcome ReadInput(const std::string& path, HelpHandler& handler);

}  // namespace lorvane::html

#endif  // LORVANE_HTML_TOOL_INPUT_H_
