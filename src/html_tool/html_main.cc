#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "html_tool/html_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  lorvane::html::HtmlRunIo io;
  io.out = [](std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
  };
  io.err = [](std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stderr);
  };
  int status = lorvane::html::RunHtml(args, io);
  std::fflush(stdout);
  return status;
}
