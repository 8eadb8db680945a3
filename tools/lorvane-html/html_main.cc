#include <cerrno>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lorvane-html/html_run.h"
#include "platform/platform.h"

namespace {

// Writes all of `s` to standard error. One that is non-blocking and whose
// reader is slow is waited for, so that no line is lost.
void WriteError(std::string_view s) {
#ifdef _WIN32
  std::fwrite(s.data(), 1, s.size(), stderr);
#else
  while (!s.empty()) {
    const ssize_t n = write(STDERR_FILENO, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{STDERR_FILENO, POLLOUT, 0};
      if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      return;
    }
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::unique_ptr<lorvane::Platform> platform = lorvane::MakeNativePlatform();
  // SIGTERM, SIGHUP and the like end the run as Ctrl-C does: the site
  // being written is removed.
  lorvane::AskInterruptOnEndingSignals();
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
  io.err = WriteError;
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
