// The run of lorvane-build: the command line, the source read into help-file
// events, the help file written, and what is printed on the way.
#ifndef LORVANE_BUILD_TOOL_BUILD_RUN_H_
#define LORVANE_BUILD_TOOL_BUILD_RUN_H_

#include <string>
#include <vector>

#include "platform/platform.h"

namespace lorvane::build {

// Exit statuses.
inline constexpr int kBuilt = 0;
inline constexpr int kFailed = 1;  // an error in the source, or a file's
inline constexpr int kUsage = 2;

// Runs with `args` (args[0] is the program's name) in the current
// directory, its files reached through `platform`; what it prints goes to
// `out` (standard output) and `err` (standard error). Returns the exit
// status.
int RunBuild(Platform& platform, const std::vector<std::string>& args,
             std::string& out, std::string& err);
// The same on the native platform, whose Ctrl-C ends the process.
int RunBuild(const std::vector<std::string>& args, std::string& out,
             std::string& err);

}  // namespace lorvane::build

#endif  // LORVANE_BUILD_TOOL_BUILD_RUN_H_
