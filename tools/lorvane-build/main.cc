// lorvane-build: compiles a help source file back into a help file.
#ifndef _WIN32
#include <signal.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lorvane-build/build_run.h"

int main(int argc, char** argv) {
#ifndef _WIN32
  // A reader that goes away makes a write fail with EPIPE, reported as any
  // failed write, instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
#endif
  std::vector<std::string> args(argv, argv + argc);
  std::string out, err;
  int status = lorvane::build::RunBuild(args, out, err);
  // What --help and --version print must arrive: a full disk or a closed
  // pipe there is a failure, not a success.
  errno = 0;
  if (!out.empty() &&
      (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() ||
       std::fflush(stdout) != 0)) {
    err += "lorvane-build: standard output: " +
           std::string(errno != 0 ? std::strerror(errno) : "write error") +
           "\n";
    status = 1;
  }
  std::fwrite(err.data(), 1, err.size(), stderr);
  return status;
}
