// lorvane-export: a help file as JSON, Markdown, text or a UTF-8 source.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
  // What goes to standard output must arrive: a full disk or a closed pipe
  // there is a failure, not a success.
  int out_error = 0;
  bool out_failed = false;
  io.out = [&](std::string_view s) {
    errno = 0;
    if (!out_failed && std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) {
      out_failed = true;
      out_error = errno;
    }
  };
  io.err = [](std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stderr);
  };
  int status = lorvane::exporting::RunExport(args, io);
  errno = 0;
  if (!out_failed && std::fflush(stdout) != 0) {
    out_failed = true;
    out_error = errno;
  }
  if (out_failed) {
    io.err(std::string("lorvane-export: standard output: ") +
           (out_error != 0 ? std::strerror(out_error) : "write error") + "\n");
    if (status == lorvane::exporting::kExitOk) {
      status = lorvane::exporting::kExitFailed;
    }
  }
  return status;
}
