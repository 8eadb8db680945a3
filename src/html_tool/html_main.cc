#include <cerrno>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html_tool/html_run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::unique_ptr<lorvane::Platform> platform = lorvane::MakeNativePlatform();
  lorvane::html::HtmlRunIo io;
  io.platform = platform.get();
  // What --help and --version print must arrive: a full disk or a closed
  // pipe there is a failure, not a success.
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
#ifdef _WIN32
  io.err_is_terminal = _isatty(_fileno(stderr)) != 0;
#else
  io.err_is_terminal = isatty(fileno(stderr)) == 1;
#endif
  int status = lorvane::html::RunHtml(args, io);
  errno = 0;
  if (!out_failed && std::fflush(stdout) != 0) {
    out_failed = true;
    out_error = errno;
  }
  if (out_failed) {
    io.err(std::string("lorvane-html: standard output: ") +
           (out_error != 0 ? std::strerror(out_error) : "write error") + "\n");
    if (status == lorvane::html::kExitOk) status = lorvane::html::kExitFailed;
  }
  return status;
}
