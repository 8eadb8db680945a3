#include "lorvane/file_names.h"

namespace lorvane {

uint8_t LowerCaseChar(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c + 32);
  switch (c) {
    case 142:
      return 132;  // A umlaut
    case 153:
      return 148;  // O umlaut
    case 154:
      return 129;  // U umlaut
    default:
      return c;
  }
}

void SplitFileName(std::string_view path, FileNameParts& parts) {
  // The whole path is taken: cutting it would name another file.
  parts.path.assign(path);
  for (char& c : parts.path) {
    c = static_cast<char>(LowerCaseChar(static_cast<uint8_t>(c)));
  }
  std::string_view p = parts.path;

  // The slash ends a directory as well as the backslash and the drive colon.
  size_t separator = p.find_last_of("\\:/");
  size_t name_start = separator == std::string_view::npos ? 0 : separator + 1;
  parts.directory.assign(
      p.substr(0, std::min(name_start, FileNameParts::kMaxDirectory)));

  std::string_view rest = p.substr(name_start);
  size_t dot = rest.find('.');
  std::string_view name = rest.substr(0, dot);
  parts.name.assign(name.substr(0, FileNameParts::kMaxName));
  parts.extension.assign(
      rest.substr(name.size()).substr(0, FileNameParts::kMaxExtension));
  if (parts.extension.empty()) parts.extension.push_back('.');
}

std::string NameAndExt(const FileNameParts& parts) {
  return parts.name + parts.extension;
}

}  // namespace lorvane
