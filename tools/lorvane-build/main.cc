// lorvane-build: compiles a help source file back into a help file.
#include <memory>
#include <string>
#include <vector>

#include "common/program_front.h"
#include "lorvane-build/build_run.h"

int main(int argc, char** argv) {
  // Ctrl-C and the other ending signals end the process, once the help
  // file's temporary file is removed. A reader that goes away makes a write
  // fail with EPIPE, reported as any failed write, instead of ending it.
  std::unique_ptr<lorvane::Platform> platform =
      lorvane::MakeNativePlatform(lorvane::Interrupts::kEndTheProcess);
  std::vector<std::string> args(argv, argv + argc);
  std::string out, err;
  const int status = lorvane::build::RunBuild(*platform, args, out, err);
  lorvane::front::StandardOutput standard_output;
  if (!out.empty()) standard_output.Write(out);
  const int final_status =
      standard_output.Finish("lorvane-build", status, lorvane::build::kFailed);
  lorvane::front::WriteStandardError(err);
  return final_status;
}
