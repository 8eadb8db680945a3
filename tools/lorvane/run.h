// One run of the tool from start to end.
#ifndef LORVANE_DRIVER_RUN_H_
#define LORVANE_DRIVER_RUN_H_

#include <string>
#include <vector>

#include "platform/platform.h"

namespace lorvane {

inline constexpr char kBanner[] =
    "Lorvane                        Version 1.02 kq271108";
inline constexpr char kVersion[] = "Version 1.02 kq271108";

// Runs the tool on `args` (args[0] the program's own path, which may be
// missing) and returns the exit status: 0 after a complete run or the usage
// text, 255 after a fatal report or a keyboard interrupt, the code of a
// run-time error. Never exits the process.
int Run(const std::vector<std::string>& args, Platform& platform);

}  // namespace lorvane

#endif  // LORVANE_DRIVER_RUN_H_
