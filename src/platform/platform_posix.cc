// The platform layer over POSIX file descriptors.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "platform/platform.h"

namespace lorvane {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

// The kind of a failed open, create, read, write or close.
IoErrorKind KindOf(int err) {
  switch (err) {
    case ENOENT:
      return IoErrorKind::kNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return IoErrorKind::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return IoErrorKind::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return IoErrorKind::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return IoErrorKind::kNoSpace;
    case EFBIG:
      return IoErrorKind::kFileTooLarge;
    case ENOMEM:
      return IoErrorKind::kOutOfMemory;
    default:
      return IoErrorKind::kDevice;
  }
}

// A missing file whose directory is missing too is "path not found".
IoErrorKind KindOfOpen(int err, const std::string& path) {
  if (err != ENOENT) return KindOf(err);
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return IoErrorKind::kNotFound;
  std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return IoErrorKind::kNotFound;
  }
  return IoErrorKind::kPathNotFound;
}

[[noreturn]] void Fail(IoErrorKind kind, IoOperation operation) {
  throw IoError(kind, operation);
}

// Descriptors 0, 1 and 2 that the program was started without get
// /dev/null, so that no file the run opens takes their place and receives
// what is meant for the console.
void OpenStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open: this one is the lowest free.
    int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) ::close(null_fd);
  }
}

void CheckInterrupt() {
  if (g_interrupted) throw InterruptStop();
}

FileIdentity IdentityOfStat(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(int fd, const struct stat& st) : fd_(fd), st_(st) {}
  ~PosixInputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  size_t Read(uint8_t* dst, size_t size) override {
    for (;;) {
      CheckInterrupt();
      ssize_t n = ::read(fd_, dst, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) Fail(KindOf(errno), IoOperation::kRead);
    }
  }

  std::optional<FileIdentity> Identity() const override {
    return IdentityOfStat(st_);
  }

  std::optional<uint64_t> SizeHint() const override {
    if (!S_ISREG(st_.st_mode) || st_.st_size < 0) return std::nullopt;
    return static_cast<uint64_t>(st_.st_size);
  }

  void Close() override {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      Fail(KindOf(errno), IoOperation::kCloseReading);
    }
  }

 private:
  int fd_;
  struct stat st_;
};

class PosixOutputFile : public OutputFile {
 public:
  explicit PosixOutputFile(int fd) : fd_(fd) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void Write(const char* data, size_t size) override {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) {
          CheckInterrupt();
          continue;
        }
        Fail(KindOf(errno), IoOperation::kWrite);
      }
      if (n == 0) Fail(IoErrorKind::kNoSpace, IoOperation::kWrite);
      data += n;
      size -= static_cast<size_t>(n);
    }
  }

  void Close() override {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      Fail(KindOf(errno), IoOperation::kCloseWriting);
    }
  }

 private:
  int fd_;
};

class PosixPlatform : public Platform {
 public:
  PosixPlatform() {
    OpenStandardStreams();
    // An interrupt ignored on entry (a run started in the background) stays
    // ignored.
    struct sigaction old {};
    if (sigaction(SIGINT, nullptr, &old) != 0 || old.sa_handler != SIG_IGN) {
      struct sigaction sa {};
      sa.sa_handler = OnInterrupt;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns at once
      sigaction(SIGINT, &sa, nullptr);
    }
    // A closed console pipe must not kill the run, nor a write past the
    // file size limit: that write fails with EFBIG instead.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    terminal_ = isatty(STDOUT_FILENO) == 1;
  }

  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override {
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && !g_interrupted);
    CheckInterrupt();
    if (fd < 0) Fail(KindOfOpen(errno, path), IoOperation::kOpenForReading);
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      Fail(KindOf(err), IoOperation::kCheckOpened);
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      Fail(IoErrorKind::kAccessDenied, IoOperation::kCheckOpened);
    }
    return std::make_unique<PosixInputFile>(fd, st);
  }

  std::unique_ptr<OutputFile> CreateForWriting(
      const std::string& name) override {
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR && !g_interrupted);
    CheckInterrupt();
    if (fd < 0) Fail(KindOfOpen(errno, name), IoOperation::kCreateForWriting);
    return std::make_unique<PosixOutputFile>(fd);
  }

  std::optional<FileIdentity> IdentityOf(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return IdentityOfStat(st);
  }

  void WriteConsole(const char* data, size_t size) override {
    while (size > 0) {
      ssize_t n = ::write(STDOUT_FILENO, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A non-blocking console whose reader is slow: wait until it
        // takes more, so that no byte is lost.
        struct pollfd p {};
        p.fd = STDOUT_FILENO;
        p.events = POLLOUT;
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
        return;
      }
      if (n <= 0) return;
      data += n;
      size -= static_cast<size_t>(n);
    }
  }

  bool ConsoleIsTerminal() override { return terminal_; }

  int64_t MonotonicMillis() override {
    struct timespec ts;
    // Read at every console write: the coarse clock is cheap and its few
    // milliseconds a tick are fine enough for the console's bound.
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  bool InterruptRequested() override { return g_interrupted != 0; }

  bool FlushFileSystem(const std::string& path) override {
#if defined(__linux__)
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = syncfs(fd) == 0;
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
#else
    (void)path;
    sync();
    return true;
#endif
  }

  unsigned ProcessorCount() override {
#if defined(__linux__)
    // The processors of the affinity mask: a run under taskset or in a
    // container with fewer processors sees only those.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 1 ? static_cast<unsigned>(online) : 1;
  }

 private:
  bool terminal_ = false;
};

}  // namespace

std::unique_ptr<Platform> MakeNativePlatform() {
  return std::make_unique<PosixPlatform>();
}

void AskInterruptOnEndingSignals() {
  int signals[] = {
      SIGTERM,   SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,
      SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
      SIGPOLL,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
  };
  for (int s : signals) {
    struct sigaction old {};
    // One ignored on entry (nohup, a background job) stays ignored.
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(s, &sa, nullptr);
  }
}

}  // namespace lorvane
