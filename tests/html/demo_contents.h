// The help file of the browser test and of the README's picture: a framed
// contents screen with links, topics with text to search, a screen of two
// pages and an index.
#ifndef LORVANE_TESTS_HTML_DEMO_CONTENTS_H_
#define LORVANE_TESTS_HTML_DEMO_CONTENTS_H_

#include "help_file_builder.h"

namespace lorvane::testing {

HelpFileContents HtmlDemoContents();

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_HTML_DEMO_CONTENTS_H_
