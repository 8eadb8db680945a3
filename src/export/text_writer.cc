#include "export/text_writer.h"

#include "export/page_text.h"
#include "export/screen_pieces.h"
#include "html/site.h"
#include "text/screen_text.h"

namespace lorvane::exporting {

void WriteText(const ExportContents& contents, CodePage code_page,
               const ByteSink& write) {
  WriteText(contents, WholeWindow(contents), code_page, write);
}

void WriteText(const ExportContents& contents, const ScreenWindows& windows,
               CodePage code_page, const ByteSink& write) {
  const bool drop_marks = !contents.help.old_layout;
  size_t k = 0;  // screens the context table lacks, so far
  windows.walk([&](const ExportContents& window, size_t /*first*/) {
    const html::HelpContents& c = window.help;
    // The K of "text record K" for each screen the context table lacks.
    std::vector<uint32_t> unnumbered(c.screens.size(), 0);
    for (size_t s = 0; s < c.screens.size(); ++s) {
      if (c.screens[s].kind == ScreenKind::kNoScreen)
        unnumbered[s] = static_cast<uint32_t>(++k);
    }
    MakeScreenPieces(
        ScreenWeights(c),
        [&](size_t first, size_t last, std::string& piece) {
          const TextTable table(code_page);
          std::string shown;
          for (size_t s = first; s < last; ++s) {
            const html::Screen& screen = c.screens[s];
            if (screen.kind == ScreenKind::kNoScreen) {
              piece += "=== text record " + std::to_string(unnumbered[s]) +
                       " (no screen number): ";
            } else {
              piece += "=== screen " + std::to_string(screen.number()) + ": ";
            }
            piece += TitleOf(screen, code_page, drop_marks);
            piece += '\n';
            for (size_t p = 0; p < screen.pages.size(); ++p) {
              const html::Page& page = screen.pages[p];
              if (p > 0) {
                piece += "--- page ";
                piece += page.number == kNoScreen ? std::string("(no number)")
                                                  : std::to_string(page.number);
                piece += '\n';
              }
              // The lines as the readers show them: the formatting codes
              // handled, every break kept, a code block's marker lines empty,
              // trailing blanks dropped.
              shown.clear();
              table.AppendShown(page.text, {}, drop_marks, shown, nullptr);
              if (!page.text.empty() && !page.text.ends_with("\r\n")) {
                shown += '\n';  // a last line without its line end
              }
              for (size_t at = 0; at < shown.size();) {
                const size_t end = shown.find('\n', at);
                size_t cut = end;
                while (cut > at && shown[cut - 1] == ' ') --cut;
                piece.append(shown, at, cut - at);
                piece += '\n';
                at = end + 1;
              }
            }
          }
        },
        write, 1.1);
  });
}

std::string WriteText(const ExportContents& contents, CodePage code_page) {
  std::string out;
  WriteText(contents, code_page, [&](std::string_view bytes) { out += bytes; });
  return out;
}

}  // namespace lorvane::exporting
