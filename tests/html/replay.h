// Hands the contents of a builder help file to a HelpHandler as the
// help-file reader would, event by event, so that the site can be tested
// without reading a file.
#ifndef LORVANE_TESTS_HTML_REPLAY_H_
#define LORVANE_TESTS_HTML_REPLAY_H_

#include "format/help_handler.h"
#include "help_file_builder.h"

namespace lorvane::testing {

// The events of BuildHelpFile(contents), in reading order, up to
// EndOfHelpFile.
void Replay(const HelpFileContents& contents, HelpHandler& handler);

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_HTML_REPLAY_H_
