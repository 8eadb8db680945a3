#include "export/page_text.h"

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

}  // namespace lorvane::exporting
