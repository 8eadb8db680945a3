// One run of lorvane-export: the options, the input (a help file or a help
// source file, told apart by content), the output written beside its place
// and renamed into it, or to standard output, and the reports.
#ifndef LORVANE_EXPORT_TOOL_EXPORT_RUN_H_
#define LORVANE_EXPORT_TOOL_EXPORT_RUN_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_front.h"
#include "platform/platform.h"

namespace lorvane::exporting {

using front::kExitFailed;
using front::kExitOk;
using front::kExitUsage;

enum class Format { kJson, kMarkdown, kText, kHlx };

struct ExportRunIo {
  std::function<void(std::string_view)> out;  // standard output
  std::function<void(std::string_view)> err;  // standard error
  // Standard output is a pipe or a file it was sent to: without -o the
  // export goes there.
  bool out_is_redirected = false;
  Platform* platform = nullptr;  // the input is read through it
  // Tests: the screens of a help file read at once, beyond which it is read
  // twice, a window of as many at a time; 0 for as many as its size calls
  // for. The bytes of a help file's source kept for -f hlx, beyond which it
  // is read twice, written as it is read; 0 for as many as its size allows.
  size_t screen_window = 0;
  size_t source_budget = 0;
};

// Runs lorvane-export on `args` (args[0] the program's path) and returns
// the exit status: 0 the whole help file exported, 1 it ends early (what
// was read is written) or nothing was written, 2 a usage error.
int RunExport(const std::vector<std::string>& args, const ExportRunIo& io);

// The output's name without -o: the input's base name, its extension
// replaced by ".json", ".md", ".txt" or ".utf8.hlx".
std::string DefaultOutputName(std::string_view input, Format format);

}  // namespace lorvane::exporting

#endif  // LORVANE_EXPORT_TOOL_EXPORT_RUN_H_
