// Reading the input of lorvane-html, a help file or a help source file,
// into a HelpHandler.
#ifndef LORVANE_HTML_TOOL_INPUT_H_
#define LORVANE_HTML_TOOL_INPUT_H_

#include <memory>
#include <string>
#include <vector>

#include "format/help_handler.h"
#include "helpfile/read/packed_text_taker.h"
#include "platform/platform.h"

namespace lorvane::html {

struct InputOutcome {
  enum class Kind {
    kComplete,     // read to its end
    kEndedEarly,   // a help file read up to a stop: `report` says which
    kForeign,      // not a help file at all: `report` says why
    kUnreadable,   // the file could not be opened or read: `report`
    kBadSource,    // a help source file with errors: `source_errors`
    kInterrupted,  // the user stopped the run (Ctrl-C)
  };
  Kind kind = Kind::kComplete;
  std::string report;
  // "LINE: message", one per error of a help source file.
  std::vector<std::string> source_errors;
  // "LINE: message", one per line of a help source file that reads as it
  // does but looks like an editor's slip (as lorvane-build warns of them):
  // the first ones, and how many more.
  std::vector<std::string> source_warnings;
  size_t more_source_warnings = 0;
  // A help source file: true, and its bytes once it was read whole (which
  // the screens of a ContentsCollector may view).
  bool is_source = false;
  std::shared_ptr<const std::string> source;
};

// Reads `path`, telling a help file from a help source file by its content,
// and hands what it holds to `handler`. A help file goes to the handler as
// it is read, so after a stop the handler holds what came before it; a help
// source file goes to it only when it has no error. With `take_sources`
// false a help source file is foreign: a collection holds help files only.
// `packed`: takes the packed texts of a help file (see
// HelpReader::set_packed_taker).
InputOutcome ReadInput(Platform& platform, const std::string& path,
                       HelpHandler& handler, bool take_sources = true,
                       PackedTextTaker* packed = nullptr);

}  // namespace lorvane::html

#endif  // LORVANE_HTML_TOOL_INPUT_H_
