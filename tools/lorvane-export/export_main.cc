// lorvane-export: a help file as JSON, Markdown, text or a UTF-8 source.
#include <sys/stat.h>

#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_front.h"
#include "lorvane-export/export_run.h"
#include "platform/platform.h"

namespace {

// Standard output is a pipe or a regular file, not a terminal or a device.
bool OutputIsRedirected() {
  struct stat st;
  if (fstat(fileno(stdout), &st) != 0) return false;
#ifdef _WIN32
  return (st.st_mode & (_S_IFIFO | _S_IFREG)) != 0;
#else
  return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode);
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The bytes as they are: CR LF stays CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::vector<std::string> args(argv, argv + argc);
  std::unique_ptr<lorvane::Platform> platform = lorvane::MakeNativePlatform();
  // SIGTERM, SIGHUP and the like end the run as Ctrl-C does: nothing is
  // written, and the status is 1.
  lorvane::AskInterruptOnEndingSignals();
  lorvane::exporting::ExportRunIo io;
  io.platform = platform.get();
  io.out_is_redirected = OutputIsRedirected();
  lorvane::front::StandardOutput out;
  io.out = [&](std::string_view s) { out.Write(s); };
  io.err = lorvane::front::WriteStandardError;
  const int status = lorvane::exporting::RunExport(args, io);
  return out.Finish("lorvane-export", status, lorvane::exporting::kExitFailed);
}
