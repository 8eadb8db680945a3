// The Markdown of a help file: one CommonMark document, a heading with an
// anchor for every screen, the links as links to those anchors, lines that
// must keep their breaks (frames, tables, sample code) as fenced blocks.
#ifndef LORVANE_EXPORT_MARKDOWN_WRITER_H_
#define LORVANE_EXPORT_MARKDOWN_WRITER_H_

#include <string>

#include "codepage/code_page.h"
#include "export/export_contents.h"
#include "export/screen_pieces.h"
#include "export/screen_windows.h"

namespace lorvane::exporting {

// Anchors: "screen-N" for the page numbered N (a screen's first page has
// the screen's number), "record-K" for the K-th text record that the
// context table lacks. A link to a screen the file lacks is left as text.
// Hands the Markdown to `write` as it is made, or returns it whole.
void WriteMarkdown(const ExportContents& contents, CodePage code_page,
                   const ByteSink& write);
std::string WriteMarkdown(const ExportContents& contents, CodePage code_page);
// The same of the screens of `windows`, with the rest of `contents`.
void WriteMarkdown(const ExportContents& contents, const ScreenWindows& windows,
                   CodePage code_page, const ByteSink& write);

}  // namespace lorvane::exporting

#endif  // LORVANE_EXPORT_MARKDOWN_WRITER_H_
