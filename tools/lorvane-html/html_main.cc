#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_front.h"
#include "lorvane-html/html_run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::unique_ptr<lorvane::Platform> platform = lorvane::MakeNativePlatform();
  // SIGTERM, SIGHUP and the like end the run as Ctrl-C does: the site
  // being written is removed.
  lorvane::AskInterruptOnEndingSignals();
  lorvane::html::HtmlRunIo io;
  io.platform = platform.get();
  lorvane::front::StandardOutput out;
  io.out = [&](std::string_view s) { out.Write(s); };
  io.err = lorvane::front::WriteStandardError;
  io.err_is_terminal = lorvane::front::StandardErrorIsTerminal();
  const int status = lorvane::html::RunHtml(args, io);
  return out.Finish("lorvane-html", status, lorvane::html::kExitFailed);
}
