#include "export/text_writer.h"

#include "export/page_text.h"
#include "html/site.h"
#include "text/screen_text.h"

namespace lorvane::exporting {

std::string WriteText(const ExportContents& contents, CodePage code_page) {
  const html::HelpContents& c = contents.help;
  const TextTable table(code_page);
  const bool drop_marks = !c.old_layout;
  std::string out;
  size_t unnumbered = 0;
  for (const html::Screen& screen : c.screens) {
    if (!out.empty() && out.back() != '\n') out += '\n';
    if (screen.kind == ScreenKind::kNoScreen) {
      out += "=== text record " + std::to_string(++unnumbered) +
             " (no screen number): ";
    } else {
      out += "=== screen " + std::to_string(screen.number()) + ": ";
    }
    out += html::ScreenTitle(screen, code_page, drop_marks);
    out += '\n';
    for (size_t p = 0; p < screen.pages.size(); ++p) {
      const html::Page& page = screen.pages[p];
      if (p > 0) {
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += "--- page ";
        out += page.number == kNoScreen ? std::string("(no number)")
                                        : std::to_string(page.number);
        out += '\n';
      }
      // The lines as the readers show them: the formatting codes handled,
      // every break kept, a code block's marker lines empty.
      for (const text::Line& line : text::ReadPage(page.text, {}, drop_marks)) {
        std::string shown = table.String(line.Bytes());
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        out += shown;
        out += '\n';
      }
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

}  // namespace lorvane::exporting
