// The help file of the browser test and of the README's picture: a framed
// contents screen with links, topics with text to search, a screen of two
// pages and an index.
#ifndef LORVANE_TESTS_HTML_DEMO_CONTENTS_H_
#define LORVANE_TESTS_HTML_DEMO_CONTENTS_H_

#include <string>
#include <string_view>

#include "codepage/code_page.h"
#include "help_file_builder.h"

namespace lorvane::testing {

HelpFileContents HtmlDemoContents();

// A Czech help file in the Kamenický code page: a framed contents screen
// with a link and a topic, for the catalogue of the browser test.
HelpFileContents CzechDemoContents();

// UTF-8 text in the bytes of `page`; a character the table lacks as '?'.
std::string EncodeIn(CodePage page, std::string_view utf8);

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_HTML_DEMO_CONTENTS_H_
