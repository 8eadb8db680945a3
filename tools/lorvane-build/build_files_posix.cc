#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "lorvane-build/build_files.h"

namespace lorvane::build {
namespace {

std::string Reason() { return std::strerror(errno); }

// The signals whose default ends the process, but for SIGPIPE and SIGXFSZ
// (ignored: the write fails instead). While a temporary file is being
// written their handler removes that file, then ends the process by the
// signal as before.
std::vector<int> EndingSignals() {
  std::vector<int> s = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                        SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS,  SIGTRAP,
                        SIGABRT, SIGBUS,    SIGFPE,  SIGILL,  SIGSEGV};
#ifdef SIGPOLL
  s.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
  s.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
  s.push_back(SIGSTKFLT);
#endif
#ifdef SIGRTMIN
  for (int r = SIGRTMIN; r <= SIGRTMAX; ++r) s.push_back(r);
#endif
  return s;
}
char* volatile temporary = nullptr;

extern "C" void RemoveTemporary(int signal_number) {
  if (temporary != nullptr) unlink(temporary);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Holds back the signals while it lives, so that the temporary file and
// `temporary` change together.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigfillset(&held);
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
  for (int s : EndingSignals()) {
    struct sigaction now;
    // A signal ignored from the start (a background job, nohup) stays
    // ignored, and one with a handler keeps it.
    if (sigaction(s, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) {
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
                   std::string* error, size_t limit) {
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
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) <= limit) {
    out->reserve(static_cast<size_t>(st.st_size));
  }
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
    if (static_cast<size_t>(n) > limit - out->size()) {
      close(fd);
      out->clear();
      *error = kTooLarge;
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

unsigned ProcessorCount() {
  // Under a limit on the address space, the stacks of threads (8 MiB each
  // as a rule) would take what the build needs: no threads there.
  struct rlimit space;
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY &&
      space.rlim_cur < (rlim_t{1} << 30)) {
    return 1;
  }
#if defined(__linux__)
  // The processors of the affinity mask, as under taskset.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 1 ? static_cast<unsigned>(online) : 1;
}

LastingCalls& Lasting() {
  static LastingCalls calls = {
      [](intptr_t fd) { return fsync(static_cast<int>(fd)) == 0; },
      [](const std::string& from, const std::string& to) {
        return rename(from.c_str(), to.c_str()) == 0;
      },
      [](const std::string& directory) {
        const int fd =
            open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        const int e = fsync(fd) == 0 ? 0 : errno;
        close(fd);
        // A file system that cannot flush a directory (EINVAL) has nothing
        // more to write.
        errno = e;
        return e == 0 || e == EINVAL;
      },
  };
  return calls;
}

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The path that the symbolic links from `path` on lead to, the last one
// too when it leads nowhere yet; `path` itself when it is no link.
bool FollowLinks(std::string path, std::string* target) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == 40) {
      errno = ELOOP;
      return false;
    }
    std::vector<char> link(static_cast<size_t>(st.st_size) + 256);
    const ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return false;
    std::string next(link.data(), static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (!next.starts_with('/') && slash != std::string::npos) {
      next = path.substr(0, slash + 1) + next;
    }
    path = std::move(next);
  }
  *target = std::move(path);
  return true;
}

// Writes straight into a device, a FIFO or standard output.
bool WriteDirectly(const std::string& path, std::string_view bytes,
                   std::string* error) {
  const bool standard_output = path == "-" || path == "/dev/stdout";
  const int fd = standard_output
                     ? STDOUT_FILENO
                     : open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason();
    return false;
  }
  int e = WriteAll(fd, bytes) ? 0 : errno;
  if (!standard_output && close(fd) != 0 && e == 0) e = errno;
  if (e != 0) *error = std::strerror(e);
  return e == 0;
}

}  // namespace

bool WriteHelpFile(const std::string& given, std::string_view bytes,
                   std::string* error, bool flush) {
  if (given == "-" || given == "/dev/stdout") {
    return WriteDirectly(given, bytes, error);
  }
  std::string path;
  if (!FollowLinks(given, &path)) {
    *error = Reason();
    return false;
  }
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    *error = std::strerror(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) return WriteDirectly(path, bytes, error);
  // The rename would replace a file that its owner keeps from the user.
  if (exists && access(path.c_str(), W_OK) != 0) {
    *error = Reason();
    return false;
  }
  const size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = dir + ".lorvane-build-XXXXXX";
  std::vector<char> temp(name.begin(), name.end());
  temp.push_back('\0');
  // mkstemp makes the file private: a replaced file's mode is kept, a new
  // one gets the umask's.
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
  if (exists) {
    // As cp onto an existing file: its owner where the user may give it.
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      errno = 0;
    }
    fchmod(fd, st.st_mode & 07777);
  } else {
    fchmod(fd, static_cast<mode_t>(0666 & ~mask));
  }
  if (!WriteAll(fd, bytes) || (flush && !Lasting().sync_file(fd))) {
    return fail(true);
  }
  if (close(fd) != 0) return fail(false);
  SignalsHeld held;
  if (!Lasting().rename(temp.data(), path)) {
    // "dir/" is refused as not a directory, being one.
    if (errno == ENOTDIR && stat(path.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      errno = EISDIR;
    }
    return fail(false);
  }
  temporary = nullptr;
  // The help file is in place; a crash now could still lose its name.
  if (flush && !Lasting().sync_directory(dir.empty() ? "." : dir)) {
    *error = Reason();
    return false;
  }
  return true;
}

}  // namespace lorvane::build
