/*
 * Runs the tool on the native platform, with args[0] replaced by the program path the platform
 * gives.
 */
#include <string>
#include <vector>

#include "lorvane/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::unique_ptr<lorvane::Platform> platform = lorvane::MakeNativePlatform();
  std::vector<std::string> args(argv, argv + argc);
  if (!args.empty()) args[0] = platform->ProgramPath(args[0]);
  return lorvane::Run(args, *platform);
}
