// The JSON of a help file: everything a reader meets, in the order of the
// file, as docs/lorvane-export.schema.json describes it (version 1).
#ifndef LORVANE_EXPORT_JSON_WRITER_H_
#define LORVANE_EXPORT_JSON_WRITER_H_

#include <optional>
#include <string>

#include "codepage/code_page.h"
#include "export/export_contents.h"
#include "export/screen_pieces.h"
#include "export/screen_windows.h"

namespace lorvane::exporting {

// The version of the JSON's layout, its "version" field.
inline constexpr int kJsonVersion = 1;

struct JsonOptions {
  CodePage code_page = CodePage::kCp437;
  // Why the help file ends early; nothing for a whole file.
  std::optional<std::string> early_end;
};

// Hands the JSON to `write` as it is made, or returns it whole.
void WriteJson(const ExportContents& contents, const JsonOptions& options,
               const ByteSink& write);
std::string WriteJson(const ExportContents& contents,
                      const JsonOptions& options);
// The same of the screens of `windows`, with the rest of `contents`.
void WriteJson(const ExportContents& contents, const ScreenWindows& windows,
               const JsonOptions& options, const ByteSink& write);

}  // namespace lorvane::exporting

#endif  // LORVANE_EXPORT_JSON_WRITER_H_
