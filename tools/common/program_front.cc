/*
 * Turns a command line into operands, option values and at most one usage error, then handles a
 * run's early exits and its output. The first error stays in OptionScanner, and from then on Next
 * returns false. That error and the --help and --version flags go to Front, which yields an exit
 * status or lets the run go on. StandardOutput remembers a failed write, skips the later ones, and
 * needs a closing call to Finish to turn the failure into a message and a status.
 */
#include "common/program_front.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include "platform/platform.h"

#ifndef LORVANE_VERSION
// Without a version from the build, --version prints "PROGRAM 0".
#define LORVANE_VERSION "0"
#endif

namespace lorvane::front {

std::string_view Version() { return LORVANE_VERSION; }

std::string Prefixed(std::string_view program, std::string_view name,
                     std::string_view message) {
  std::string s(program);
  s += ": ";
  if (!name.empty()) {
    s.append(name);
    s += ": ";
  }
  s.append(message);
  s += '\n';
  return s;
}

// at_ is raised before each look, which skips args[0]. True means that at_ stands on an option;
// after false at the end of the line, option() would read past args_.
bool OptionScanner::Next() {
  if (!error_.empty()) return false;
  while (++at_ < args_.size()) {
    const std::string& a = args_[at_];
    // A lone "-" is too short for an option and becomes an operand; after "--" so does every
    // argument, even "-x".
    if (options_end_ || a.size() < 2 || a[0] != '-') {
      operands_.push_back(a);
    } else if (a == "--") {
      options_end_ = true;
    } else {
      return true;
    }
  }
  return false;
}

// True means the option was recognised, not that it was well formed: a usage error returns true as
// well, so callers check error() after the scan.
bool OptionScanner::Value(std::string_view short_name,
                          std::string_view long_name,
                          std::optional<std::string>& into) {
  const std::string& a = option();
  const bool as_spelt = naming_ == TwiceNaming::kAsSpelt;
  std::optional<std::string> value;
  std::string_view named = long_name;
  if (a == short_name || a == long_name) {
    named = as_spelt ? std::string_view{a} : long_name;
    // Tested before the value is looked for: "-o a -o" is "given twice" here, but "needs a value"
    // under kLongName.
    if (as_spelt && into) {
      error_ = "option " + std::string(named) + " given twice";
      return true;
    }
    if (at_ + 1 >= args_.size()) {
      error_ = "option " + a + " needs a value";
      return true;
    }
    // Takes the next argument whatever it looks like, even "--", and moves at_ past it so that
    // Next does not offer it again.
    value = args_[++at_];
  } else if (!short_name.empty() && a.rfind(short_name, 0) == 0 &&
             a.rfind("--", 0) != 0) {
    if (as_spelt) named = short_name;
    // "-ofile" gives "file", while "-o=file" keeps the sign and gives "=file".
    value = a.substr(short_name.size());
  } else if (a.rfind(std::string(long_name) + "=", 0) == 0) {
    // "--output=" gives an empty value, which still counts as given.
    value = a.substr(long_name.size() + 1);
  } else {
    return false;
  }
  if (into) {
    error_ = "option " + std::string(named) + " given twice";
  } else {
    into = std::move(value);
  }
  return true;
}

bool OptionScanner::HelpOrVersion(bool& help, bool& version) {
  if (Is("--help", "-h")) {
    help = true;
  } else if (Is("--version")) {
    version = true;
  } else {
    return false;
  }
  return true;
}

std::string ParseEncoding(const std::optional<std::string>& value,
                          bool& automatic, CodePage& page) {
  if (!value) return "";
  std::string name = *value;
  for (char& c : name) {
    // Only A to Z change, whatever the locale; the message below quotes the spelling in `value`.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name == "auto") {
    automatic = true;
  } else if (std::optional<CodePage> parsed = ParseCodePage(name)) {
    page = *parsed;
  } else {
    return "unknown encoding '" + *value +
           "' (cp437, cp850, cp852, cp866, kamenicky, mazovia or auto)";
  }
  return "";
}

std::string TakeInput(const std::vector<std::string>& operands,
                      std::string& input) {
  if (operands.empty()) return "no input file given";
  if (operands.size() > 1) return "one input file only";
  input = operands[0];
  // An argument "" reaches the operands because it is shorter than two characters.
  if (input.empty()) return "the input's name is empty";
  return "";
}

std::optional<int> Front(const ProgramText& text,
                         const std::string& usage_error, bool help,
                         bool version,
                         const std::function<void(std::string_view)>& out,
                         const std::function<void(std::string_view)>& err) {
  // A usage error wins over --help, and --help over --version.
  if (!usage_error.empty()) {
    err(Prefixed(text.program, "", usage_error));
    err(text.usage);
    return kExitUsage;
  }
  if (help) {
    out(text.usage);
    out("\n");
    out(text.help);
    return kExitOk;
  }
  if (version) {
    std::string line(text.program);
    line += ' ';
    line.append(Version());
    line += '\n';
    out(line);
    return kExitOk;
  }
  return std::nullopt;
}

#ifndef _WIN32
namespace {

// Writes all of `s` to `fd`: 0, or the errno of the write that failed. A
// descriptor that is non-blocking and whose reader is slow is waited for,
// so that no byte is lost.
int WriteAllTo(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The timeout of -1 waits without limit; an error on the descriptor also ends the wait, and
      // the next write reports it.
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      return errno;
    }
    if (n < 0) return errno;
    // Going on after a write of nothing could loop forever.
    if (n == 0) return ENOSPC;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace
#endif

void StandardOutput::Write(std::string_view s) {
  if (failed_) return;
#ifdef _WIN32
  // fwrite need not set errno, so a stale value is cleared; 0 makes Finish say "write error".
  errno = 0;
  if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) {
    failed_ = true;
    error_ = errno;
  }
#else
  // Started without it: the /dev/null in its place would take all.
  if (StartedWithoutStandardOutput()) {
    failed_ = true;
    error_ = EBADF;
    return;
  }
  // Unbuffered: a non-blocking output (EAGAIN) is waited for, which the
  // stream's buffer could not tell apart from a lost write.
  error_ = WriteAllTo(STDOUT_FILENO, s);
  failed_ = error_ != 0;
#endif
}

int StandardOutput::Finish(std::string_view program, int status,
                           int failed_status) {
  errno = 0;
  if (!failed_ && std::fflush(stdout) != 0) {
    failed_ = true;
    error_ = errno;
  }
  if (!failed_) return status;
  std::string line(program);
  line += ": standard output: ";
  line += error_ != 0 ? std::strerror(error_) : "write error";
  line += '\n';
  WriteStandardError(line);
  // A failure already in `status` is kept: 2 stays 2, and only 0 becomes `failed_status`.
  return status == kExitOk ? failed_status : status;
}

void WriteStandardError(std::string_view s) {
#ifdef _WIN32
  std::fwrite(s.data(), 1, s.size(), stderr);
#else
  WriteAllTo(STDERR_FILENO, s);
#endif
}

bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) == 1;
#endif
}

}  // namespace lorvane::front
