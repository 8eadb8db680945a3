#include <cstdio>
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
  io.out = [](std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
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
  std::fflush(stdout);
  return status;
}
