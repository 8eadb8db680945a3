// lorvane-export reading its own UTF-8 source (the first line says so): the
// source converted back into its code page, then read as any help source
// file is, through a platform that gives the converted bytes for its path.
#ifndef LORVANE_EXPORT_TOOL_UTF8_INPUT_H_
#define LORVANE_EXPORT_TOOL_UTF8_INPUT_H_

#include <memory>
#include <optional>
#include <string>

#include "codepage/code_page.h"
#include "platform/platform.h"

namespace lorvane::exporting {

struct Utf8Input {
  enum class Kind {
    kNone,       // not a UTF-8 source (or unreadable): read as it is
    kConverted,  // `bytes` are the source in code page `page`
    kRefused,    // `report` says why, at `line` when it is not 0
  };
  Kind kind = Kind::kNone;
  size_t line = 0;
  CodePage page = CodePage::kCp437;
  std::string bytes;
  std::string report;
};

// Looks at the start of `path` (a regular file; anything else is left to
// the reader as it is); a UTF-8 source is read whole and converted into
// `given` (--encoding) or else the code page its first line names.
Utf8Input ReadUtf8Input(Platform& platform, const std::string& path,
                        std::optional<CodePage> given);

// `base`, except that `path` opens as `bytes`.
std::unique_ptr<Platform> WithConvertedInput(Platform& base,
                                             const std::string& path,
                                             std::string bytes);

}  // namespace lorvane::exporting

#endif  // LORVANE_EXPORT_TOOL_UTF8_INPUT_H_
