// The plain text of a help file: every screen's text in UTF-8, lines ended
// by LF, each screen after a line that names it; for grep and diff.
#ifndef LORVANE_EXPORT_TEXT_WRITER_H_
#define LORVANE_EXPORT_TEXT_WRITER_H_

#include <string>

#include "codepage/code_page.h"
#include "export/export_contents.h"
#include "export/screen_pieces.h"
#include "export/screen_windows.h"

namespace lorvane::exporting {

// The line before each screen: "=== screen N: TITLE", for a text record
// that the context table lacks "=== text record K (no screen number):
// TITLE"; before each further page "--- page N".
// Hands the text to `write` as it is made, or returns it whole.
void WriteText(const ExportContents& contents, CodePage code_page,
               const ByteSink& write);
std::string WriteText(const ExportContents& contents, CodePage code_page);
// The same of the screens of `windows`, with the rest of `contents`.
void WriteText(const ExportContents& contents, const ScreenWindows& windows,
               CodePage code_page, const ByteSink& write);

}  // namespace lorvane::exporting

#endif  // LORVANE_EXPORT_TEXT_WRITER_H_
