// lorvane-build: compiles a help source file back into a help file.
#ifndef _WIN32
#include <signal.h>
#endif

#include <string>
#include <vector>

#include "common/program_front.h"
#include "lorvane-build/build_run.h"

int main(int argc, char** argv) {
#ifndef _WIN32
  // A reader that goes away makes a write fail with EPIPE, reported as any
  // failed write, instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
#endif
  std::vector<std::string> args(argv, argv + argc);
  std::string out, err;
  const int status = lorvane::build::RunBuild(args, out, err);
  lorvane::front::StandardOutput standard_output;
  if (!out.empty()) standard_output.Write(out);
  const int final_status =
      standard_output.Finish("lorvane-build", status, lorvane::build::kFailed);
  lorvane::front::WriteStandardError(err);
  return final_status;
}
