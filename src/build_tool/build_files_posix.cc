#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "build_tool/build_files.h"

namespace lorvane::build {
namespace {

std::string Reason() { return std::strerror(errno); }

// The signals that end the process while a temporary file is being
// written: their handler removes that file, then ends the process by the
// signal as before.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
char* volatile temporary = nullptr;

extern "C" void RemoveTemporary(int signal_number) {
  if (temporary != nullptr) unlink(temporary);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Holds back the ending signals while it lives, so that the temporary
// file and `temporary` change together.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : kEndingSignals) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

void InstallRemoval() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Past a file-size limit a write fails (EFBIG) instead of ending the
  // process, so the temporary file is removed and the failure reported.
  signal(SIGXFSZ, SIG_IGN);
  for (int s : kEndingSignals) {
    struct sigaction now;
    // A signal ignored from the start (a background job) stays ignored.
    if (sigaction(s, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction removal = {};
    removal.sa_handler = RemoveTemporary;
    sigemptyset(&removal.sa_mask);
    sigaction(s, &removal, nullptr);
  }
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* out,
                   std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason();
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    *error = std::strerror(EISDIR);
    return false;
  }
  out->clear();
  if (st.st_size > 0) out->reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = Reason();
      close(fd);
      return false;
    }
    out->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::string* error) {
  const size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = dir + ".lorvane-build-XXXXXX";
  std::vector<char> temp(name.begin(), name.end());
  temp.push_back('\0');
  // mkstemp makes the file private; a help file gets the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  InstallRemoval();
  int fd = -1;
  {
    SignalsHeld held;
    fd = mkstemp(temp.data());
    if (fd >= 0) temporary = temp.data();
  }
  if (fd < 0) {
    *error = Reason();
    return false;
  }
  auto fail = [&](bool open) {
    const int e = errno;
    if (open) close(fd);
    {
      SignalsHeld held;
      unlink(temp.data());
      temporary = nullptr;
    }
    *error = std::strerror(e);
    return false;
  };
  fchmod(fd, static_cast<mode_t>(0666 & ~mask));
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(true);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (close(fd) != 0) return fail(false);
  SignalsHeld held;
  if (rename(temp.data(), path.c_str()) != 0) {
    // "dir/" is refused as not a directory, being one.
    struct stat st;
    if (errno == ENOTDIR && stat(path.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      errno = EISDIR;
    }
    return fail(false);
  }
  temporary = nullptr;
  return true;
}

}  // namespace lorvane::build
