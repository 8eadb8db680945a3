#include "export/page_text.h"

#include "html/site.h"
#include "text/link_placement.h"

namespace lorvane::exporting {

TextTable::TextTable(CodePage page) : page_(page) {
  for (unsigned b = 0; b < 256; ++b) {
    std::string form;
    AppendUtf8(page, static_cast<uint8_t>(b), form);
    form.copy(forms_[b].bytes, sizeof forms_[b].bytes);
    forms_[b].length = static_cast<uint8_t>(form.size());
  }
}

std::string TextTable::String(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) Append(static_cast<uint8_t>(c), out);
  return out;
}

std::string TextTable::Page(std::string_view bytes, bool drop_marks,
                            std::vector<size_t>* positions) const {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  if (positions) positions->assign(bytes.size() + 1, 0);
  size_t code_points = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (positions) (*positions)[i] = code_points;
    const char c = bytes[i];
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      out += '\n';
      ++code_points;
      ++i;
      if (positions) (*positions)[i] = code_points;
      continue;
    }
    if (drop_marks && c == text::kLinkMark) continue;
    Append(static_cast<uint8_t>(c), out);
    ++code_points;
  }
  if (positions) (*positions)[bytes.size()] = code_points;
  return out;
}

std::string TitleOf(const html::Screen& screen, CodePage code_page,
                    bool drop_marks) {
  const std::string_view text = screen.pages.front().text;
  // The first empty line after a line with a letter, a digit or a high
  // byte.
  size_t cut = std::string_view::npos;
  bool word = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) break;
    if (end == start && word) {
      cut = start;
      break;
    }
    for (size_t i = start; i < end && !word; ++i) {
      const auto b = static_cast<uint8_t>(text[i]);
      word = (b >= '0' && b <= '9') ||
             ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') || b >= 0x80;
    }
    start = end + 2;
  }
  if (cut != std::string_view::npos) {
    std::string title =
        html::PageTitle(text.substr(0, cut), code_page, drop_marks);
    if (!title.empty()) return title;
  }
  return html::ScreenTitle(screen, code_page, drop_marks);
}

}  // namespace lorvane::exporting
