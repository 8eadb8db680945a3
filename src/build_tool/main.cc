// lorvane-build: compiles a help source file back into a help file.
#include <cstdio>
#include <string>
#include <vector>

#include "build_tool/build_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string out, err;
  const int status = lorvane::build::RunBuild(args, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return status;
}
