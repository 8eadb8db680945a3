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

// Writeln's screen of a real help file, line for line as the builder takes
// it ('\n' line ends): a heading, paragraphs, kept lines, "See Also" links
// and a sample-code block between 0x05 lines.
std::string WritelnScreen();

// A Czech help file in the Kamenický code page: a framed contents screen
// with a link and a topic, for the catalogue of the browser test.
HelpFileContents CzechDemoContents();

// UTF-8 text in the bytes of `page`; a character the table lacks as '?'.
std::string EncodeIn(CodePage page, std::string_view utf8);

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_HTML_DEMO_CONTENTS_H_
