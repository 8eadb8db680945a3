// The platform layer over POSIX file descriptors.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace lorvane {
namespace {

// Set by the signal handler, read by every thread that works on files (a
// site's writers too): an atomic that needs no lock is safe in both.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  g_interrupted.store(true, std::memory_order_relaxed);
}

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

[[noreturn]] void Fail(IoErrorKind kind, IoOperation operation, int err) {
  throw IoError(kind, operation).set_system_error(err);
}

// The failure `err` of `operation`.
[[noreturn]] void Fail(int err, IoOperation operation) {
  Fail(KindOf(err), operation, err);
}

// Set when the program was started without standard output.
bool g_no_standard_output = false;

// Descriptors 0, 1 and 2 that the program was started without get
// /dev/null, so that no file the run opens takes their place and receives
// what is meant for the console.
void OpenStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) g_no_standard_output = true;
    // The lower descriptors are open: this one is the lowest free.
    int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) ::close(null_fd);
  }
}

void CheckInterrupt() {
  if (g_interrupted.load(std::memory_order_relaxed)) throw InterruptStop();
}

FileIdentity IdentityOfStat(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// An open file descriptor, closed when it goes unless Close did.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes it; a failure is `operation`'s.
  void Close(IoOperation operation) {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) Fail(errno, operation);
  }

 private:
  int fd_;
};

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(int fd, const struct stat& st) : fd_(fd), st_(st) {}

  size_t Read(uint8_t* dst, size_t size) override {
    for (;;) {
      CheckInterrupt();
      ssize_t n = ::read(fd_.get(), dst, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) Fail(errno, IoOperation::kRead);
    }
  }

  std::optional<FileIdentity> Identity() const override {
    return IdentityOfStat(st_);
  }

  std::optional<uint64_t> SizeHint() const override {
    if (!S_ISREG(st_.st_mode) || st_.st_size < 0) return std::nullopt;
    return static_cast<uint64_t>(st_.st_size);
  }

  void Close() override { fd_.Close(IoOperation::kCloseReading); }

 private:
  Descriptor fd_;
  struct stat st_;
};

class PosixOutputFile : public OutputFile {
 public:
  explicit PosixOutputFile(int fd) : fd_(fd) {}

  void Write(const char* data, size_t size) override {
    while (size > 0) {
      ssize_t n = ::write(fd_.get(), data, size);
      if (n < 0) {
        if (errno == EINTR) {
          CheckInterrupt();
          continue;
        }
        Fail(errno, IoOperation::kWrite);
      }
      if (n == 0) Fail(IoErrorKind::kNoSpace, IoOperation::kWrite, ENOSPC);
      data += n;
      size -= static_cast<size_t>(n);
    }
  }

  void Close() override { fd_.Close(IoOperation::kCloseWriting); }

 private:
  Descriptor fd_;
};

class PosixPlatform : public Platform {
 public:
  explicit PosixPlatform(Interrupts interrupts) {
    OpenStandardStreams();
    // An interrupt ignored on entry (a run started in the background) stays
    // ignored.
    struct sigaction old {};
    if (interrupts == Interrupts::kEndTheProcess) {
      // Ctrl-C keeps its default, to end the process.
    } else if (sigaction(SIGINT, nullptr, &old) != 0 ||
               old.sa_handler != SIG_IGN) {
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
    } while (fd < 0 && errno == EINTR && !g_interrupted.load());
    CheckInterrupt();
    if (fd < 0) {
      const int err = errno;
      Fail(KindOfOpen(err, path), IoOperation::kOpenForReading, err);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      Fail(err, IoOperation::kCheckOpened);
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      Fail(IoErrorKind::kAccessDenied, IoOperation::kCheckOpened, EISDIR);
    }
    return std::make_unique<PosixInputFile>(fd, st);
  }

  std::unique_ptr<OutputFile> CreateForWriting(
      const std::string& name) override {
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR && !g_interrupted.load());
    CheckInterrupt();
    if (fd < 0) {
      const int err = errno;
      Fail(KindOfOpen(err, name), IoOperation::kCreateForWriting, err);
    }
    return std::make_unique<PosixOutputFile>(fd);
  }

  std::optional<FileIdentity> IdentityOf(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return IdentityOfStat(st);
  }

  PathKind KindOf(const std::string& path, bool follow_links) override {
    struct stat st;
    const int r =
        follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (r != 0) return PathKind::kNone;
    if (S_ISREG(st.st_mode)) return PathKind::kFile;
    if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
    if (S_ISLNK(st.st_mode)) return PathKind::kLink;
    return PathKind::kOther;
  }

  void ReplaceFile(const std::string& given, std::string_view bytes,
                   bool flush) override;
  std::unique_ptr<ReplacingFile> BeginReplace(const std::string& path,
                                              bool flush) override;

  bool CreateFolder(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    const int err = errno;
    if (err == EEXIST) return false;
    Fail(KindOfOpen(err, path), IoOperation::kCreateForWriting, err);
  }

  std::vector<FolderEntry> ListFolder(const std::string& path) override {
    std::vector<FolderEntry> entries;
    VisitFolder(path, [&](const FolderEntry& e) {
      entries.push_back(e);
      return true;
    });
    return entries;
  }

  void VisitFolder(
      const std::string& path,
      const std::function<bool(const FolderEntry&)>& visit) override {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) Fail(errno, IoOperation::kOpenForReading);
    struct Closer {
      DIR* dir;
      ~Closer() { ::closedir(dir); }
    } closer{dir};
    for (;;) {
      errno = 0;
      const struct dirent* e = ::readdir(dir);
      if (e == nullptr) break;
      FolderEntry entry{e->d_name, PathKind::kNone};
      if (entry.name == "." || entry.name == "..") continue;
      entry.kind = KindOf(JoinPath(path, entry.name), false);
      if (!visit(entry)) return;
    }
    if (errno != 0) Fail(errno, IoOperation::kRead);
  }

  void Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      Fail(errno, IoOperation::kCloseWriting);
    }
  }

  void Remove(const std::string& path) override {
    if (::remove(path.c_str()) != 0) Fail(errno, IoOperation::kCloseWriting);
  }

  std::string CanonicalPath(const std::string& path) override {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::string() : p.string();
  }

  std::string CurrentFolder() override {
    std::vector<char> path(4096);
    while (::getcwd(path.data(), path.size()) == nullptr) {
      if (errno != ERANGE) return ".";
      path.resize(path.size() * 2);
    }
    return path.data();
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

  bool InterruptRequested() override { return g_interrupted.load(); }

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
    // Under a limit on the address space below 1 GiB, the stacks and
    // allocation arenas of threads (8 MiB and 64 MiB reserved each, as a
    // rule) would take the room that the work needs: one processor there.
    struct rlimit space;
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY &&
        space.rlim_cur < (rlim_t{1} << 30)) {
      return 1;
    }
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

// ReplaceFile's temporary file and the signals that would leave it behind.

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
char* volatile g_temporary = nullptr;

extern "C" void RemoveTemporary(int signal_number) {
  if (g_temporary != nullptr) unlink(g_temporary);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Holds back the signals while it lives, so that the temporary file and
// `g_temporary` change together.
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
    // ignored, and one with a handler (the interrupt's) keeps it.
    if (sigaction(s, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction removal = {};
    removal.sa_handler = RemoveTemporary;
    sigemptyset(&removal.sa_mask);
    sigaction(s, &removal, nullptr);
  }
}

// Writes all of `bytes` to `fd`; false with errno set on failure. A
// non-blocking standard output or FIFO whose reader is slow is waited for.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        struct pollfd p {};
        p.fd = fd;
        p.events = POLLOUT;
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      }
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
      next.insert(0, path, 0, slash + 1);
    }
    path = std::move(next);
  }
  *target = std::move(path);
  return true;
}

// The file that ReplaceFile and BeginReplace write: a device, a FIFO or
// standard output directly, anything else as a temporary file beside it
// that Finish renames into place.
class PosixReplacingFile : public ReplacingFile {
 public:
  PosixReplacingFile(const std::string& given, bool flush);
  ~PosixReplacingFile() override {
    if (direct_ && fd_ >= 0 && fd_ != STDOUT_FILENO) close(fd_);
    if (!direct_) Abandon();
  }
  PosixReplacingFile(const PosixReplacingFile&) = delete;
  PosixReplacingFile& operator=(const PosixReplacingFile&) = delete;
  void Write(std::string_view bytes) override;
  void Finish() override;

 private:
  // Writes straight into a device, a FIFO or standard output.
  void OpenDirectly(const std::string& path);
  // Removes the temporary file, closed first while `fd_` is open.
  void Abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_) return;
    SignalsHeld held;
    unlink(temp_.data());
    g_temporary = nullptr;
    temporary_ = false;
  }
  // Abandons the temporary file and throws the failure (errno) of
  // `operation`.
  [[noreturn]] void Fail(IoOperation operation) {
    const int e = errno;
    Abandon();
    lorvane::Fail(e, operation);
  }

  bool flush_;
  bool direct_ = false;
  int fd_ = -1;
  std::string path_;  // where the file goes, links followed
  std::string dir_;   // its folder, with its separator; empty for "."
  std::vector<char> temp_;
  bool temporary_ = false;  // the temporary file `temp_` exists
};

void PosixReplacingFile::OpenDirectly(const std::string& path) {
  direct_ = true;
  const bool standard_output = path == "-" || path == "/dev/stdout";
  // What was to go there would be lost in the /dev/null given in its place.
  if (standard_output && g_no_standard_output) {
    lorvane::Fail(EBADF, IoOperation::kWrite);
  }
  fd_ = standard_output ? STDOUT_FILENO
                        : open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) lorvane::Fail(errno, IoOperation::kCreateForWriting);
}

PosixReplacingFile::PosixReplacingFile(const std::string& given, bool flush)
    : flush_(flush) {
  if (given == "-" || given == "/dev/stdout") {
    OpenDirectly(given);
    return;
  }
  // A device, FIFO or pipe, by whatever links lead there: written as it is.
  // (The descriptors of /dev/fd/N and /proc/self/fd/N, bash's >(...), lead
  // to a pipe by a link whose text is no path: "pipe:[N]".)
  struct stat st;
  if (stat(given.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISDIR(st.st_mode)) {
    OpenDirectly(given);
    return;
  }
  if (!FollowLinks(given, &path_)) {
    lorvane::Fail(errno, IoOperation::kCreateForWriting);
  }
  const bool exists = stat(path_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    lorvane::Fail(EISDIR, IoOperation::kCreateForWriting);
  }
  if (exists && !S_ISREG(st.st_mode)) {
    OpenDirectly(path_);
    return;
  }
  // The rename would replace a file that its owner keeps from the user.
  if (exists && access(path_.c_str(), W_OK) != 0) {
    lorvane::Fail(errno, IoOperation::kCreateForWriting);
  }
  const size_t slash = path_.rfind('/');
  dir_ = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string name = dir_ + ".lorvane-build-XXXXXX";
  temp_.assign(name.begin(), name.end());
  temp_.push_back('\0');
  // mkstemp makes the file private: a replaced file's mode is kept, a new
  // one gets the umask's.
  const mode_t mask = umask(0);
  umask(mask);
  InstallRemoval();
  {
    SignalsHeld held;
    fd_ = mkstemp(temp_.data());
    if (fd_ >= 0) {
      g_temporary = temp_.data();
      temporary_ = true;
    }
  }
  if (fd_ < 0) lorvane::Fail(errno, IoOperation::kCreateForWriting);
  if (exists) {
    // As cp onto an existing file: its owner where the user may give it.
    if (fchown(fd_, st.st_uid, st.st_gid) != 0) {
      errno = 0;
    }
    fchmod(fd_, st.st_mode & 07777);
  } else {
    fchmod(fd_, static_cast<mode_t>(0666 & ~mask));
  }
}

void PosixReplacingFile::Write(std::string_view bytes) {
  if (fd_ < 0) lorvane::Fail(EBADF, IoOperation::kWrite);
  if (!WriteAll(fd_, bytes)) {
    if (direct_) lorvane::Fail(errno, IoOperation::kWrite);
    Fail(IoOperation::kWrite);
  }
}

void PosixReplacingFile::Finish() {
  if (fd_ < 0) lorvane::Fail(EBADF, IoOperation::kWrite);
  if (direct_) {
    const int fd = fd_;
    fd_ = -1;
    if (fd != STDOUT_FILENO && close(fd) != 0) {
      lorvane::Fail(errno, IoOperation::kWrite);
    }
    return;
  }
  if (flush_ && !Lasting().sync_file(fd_)) Fail(IoOperation::kWrite);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) Fail(IoOperation::kCloseWriting);
  {
    SignalsHeld held;
    if (!Lasting().rename(temp_.data(), path_)) {
      // "dir/" is refused as not a directory, being one.
      struct stat st;
      if (errno == ENOTDIR && stat(path_.c_str(), &st) == 0 &&
          S_ISDIR(st.st_mode)) {
        errno = EISDIR;
      }
      Fail(IoOperation::kCloseWriting);
    }
    g_temporary = nullptr;
    temporary_ = false;
  }
  // The file is in place; a crash now could still lose its name.
  if (flush_ && !Lasting().sync_directory(dir_.empty() ? "." : dir_)) {
    lorvane::Fail(errno, IoOperation::kCloseWriting);
  }
}

void PosixPlatform::ReplaceFile(const std::string& given,
                                std::string_view bytes, bool flush) {
  PosixReplacingFile file(given, flush);
  file.Write(bytes);
  file.Finish();
}

std::unique_ptr<ReplacingFile> PosixPlatform::BeginReplace(
    const std::string& path, bool flush) {
  return std::make_unique<PosixReplacingFile>(path, flush);
}

}  // namespace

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

void AdviseLargePages(void* data, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // The whole large pages that the buffer holds; the kernel backs them
  // with one page each where it has one free.
  constexpr size_t kLarge = size_t{2} << 20;
  const size_t skip =
      (kLarge - reinterpret_cast<uintptr_t>(data) % kLarge) % kLarge;
  if (size > skip && (size - skip) / kLarge > 0) {
    madvise(static_cast<char*>(data) + skip, (size - skip) / kLarge * kLarge,
            MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)size;
#endif
}

std::unique_ptr<Platform> MakeNativePlatform(Interrupts interrupts) {
  return std::make_unique<PosixPlatform>(interrupts);
}

bool StartedWithoutStandardOutput() { return g_no_standard_output; }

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
