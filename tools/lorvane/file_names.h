// Short file names derived from a path.
#ifndef LORVANE_DRIVER_FILE_NAMES_H_
#define LORVANE_DRIVER_FILE_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace lorvane {

struct FileNameParts {
  static constexpr size_t kMaxDirectory = 67;
  static constexpr size_t kMaxName = 8;
  static constexpr size_t kMaxExtension = 4;

  std::string path;       // the whole path, lower-cased
  std::string directory;  // up to and including the last '\', ':' or '/'
  std::string name;       // up to the first '.' after the directory
  std::string extension;  // from that '.'; "." when there is none
};

// The code page 437 lower case of the letters A-Z and the three umlauts;
// every other byte is returned as it is.
uint8_t LowerCaseChar(uint8_t c);

// Splits `path` into `parts`, each part cut to its field's width.
void SplitFileName(std::string_view path, FileNameParts& parts);

// The name followed by the extension.
std::string NameAndExt(const FileNameParts& parts);

}  // namespace lorvane

#endif  // LORVANE_DRIVER_FILE_NAMES_H_
