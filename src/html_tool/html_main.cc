#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "html_tool/html_run.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int) { interrupted = 1; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Ctrl-C stops the run at the next file, which then removes what it wrote.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  lorvane::html::HtmlRunIo io;
  io.interrupted = [] { return interrupted != 0; };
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
