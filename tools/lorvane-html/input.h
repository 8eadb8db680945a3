// Reading the input of lorvane-html, a help file or a help source file,
// into a HelpHandler.
#ifndef LORVANE_HTML_TOOL_INPUT_H_
#define LORVANE_HTML_TOOL_INPUT_H_

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/help_handler.h"
#include "helpfile/read/packed_text_taker.h"
#include "platform/platform.h"

namespace lorvane::html {

// A help file's bytes as read, to be read again: the read that failed, if
// one did, after the last of them.
struct HeldBytes {
  std::string bytes;
  std::exception_ptr error;
  std::optional<uint64_t> size_hint;
  std::optional<FileIdentity> identity;
};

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
  // A help file read with `hold`: its bytes.
  std::shared_ptr<const HeldBytes> held;
};

// Reads `path`, telling a help file from a help source file by its content,
// and hands what it holds to `handler`. A help file goes to the handler as
// it is read, so after a stop the handler holds what came before it; a help
// source file goes to it only when it has no error. With `take_sources`
// false a help source file is foreign: a collection holds help files only.
// `packed`: takes the packed texts of a help file (see
// HelpReader::set_packed_taker). `hold`: a help file is read into memory
// whole first, and kept, so that ReadAgain can read it once more.
InputOutcome ReadInput(Platform& platform, const std::string& path,
                       HelpHandler& handler, bool take_sources = true,
                       PackedTextTaker* packed = nullptr, bool hold = false);

// Hands what the input of `outcome` holds (a help source file, or a help
// file read with `hold`) to `handler` once more: the same events up to the
// same end. False when `outcome` holds neither.
bool ReadAgain(const InputOutcome& outcome, HelpHandler& handler);

}  // namespace lorvane::html

#endif  // LORVANE_HTML_TOOL_INPUT_H_
