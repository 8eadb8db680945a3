#include "run_support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "lorvane/run.h"
#include "memory_platform.h"

namespace lorvane::testing {

std::string ConsoleStart() {
  return std::string("\r\n") + kBanner + "\r\ni'm working  ";
}

std::string ConsoleBeforeWork() {
  return std::string("\r\n") + kBanner + "\r\n";
}

std::string HeaderBlock(const std::string& help_name_ext,
                        const std::string& program) {
  const std::string stars(75, '*');
  std::string name = help_name_ext.substr(0, help_name_ext.find('.'));
  return ";CBEGIN\r\n" + stars + "\r\n          Borland helpfile " +
         help_name_ext + "\r\n          decompiled with " + program +
         " Version 1.02 kq271108\r\n          rebuild: HL.EXE -e100 -p -i -o" +
         help_name_ext + " " + name + ".hlx\r\n" + stars + "\r\n;CEND\r\n\r\n";
}

RunResult RunInMemory(const std::string& help_file, int64_t position_offset) {
  MemoryPlatform platform;
  platform.files["HELP.HLP"] = help_file;
  platform.position_offset = position_offset;
  RunResult r;
  r.status = Run({"lorvane", "HELP.HLP"}, platform);
  r.console = platform.console;
  auto it = platform.files.find("help.hlx");
  r.source_exists = it != platform.files.end();
  if (r.source_exists) r.source = it->second;
  return r;
}

std::filesystem::path NewTempFolder(const std::string& prefix) {
  std::random_device rd;
  for (;;) {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 (prefix + std::to_string(rd()));
    if (std::filesystem::create_directory(path)) return path;
  }
}

TempDir::TempDir() : path_(NewTempFolder("lorvane-test-")) {}

TempDir::~TempDir() {
  std::error_code ec;
  // Directories made read-only by a test must become writable again.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec)) {
    if (e.is_directory(ec)) {
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(const std::string& name,
                                     const std::string& bytes) const {
  std::filesystem::path p = path_ / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string BinaryPath() { return LORVANE_BINARY; }

int OpenFifoWriter(const std::filesystem::path& fifo) {
  for (int tries = 0; tries < 10000; ++tries) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

bool WaitsForInput(pid_t child, int writer) {
  const std::filesystem::path stat = "/proc/" + std::to_string(child) + "/stat";
  for (int polls = 0; polls < 1000; ++polls) {
    int unread = -1;
    if (ioctl(writer, FIONREAD, &unread) != 0) return false;
    const std::string s = ReadFile(stat);
    const size_t paren = s.rfind(')');
    if (unread == 0 && paren != std::string::npos &&
        s.compare(paren, 3, ") S") == 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

constexpr uid_t kNobody = 65534;

bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 &&
         setresgid(kNobody, kNobody, kNobody) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

// The copies, mode 0755, in a folder of their own under the temporary
// folder, removed when the tests end. The build folder may be closed to
// other users, and a build under umask 077 leaves a binary executable by
// its owner alone. The child opens the copy before it drops its privileges
// and executes it by that descriptor, so that no folder above it needs to
// be open either. The binaries read no files of their own: the copy is all
// they need.
const std::string& UnprivilegedCopy(const std::string& binary) {
  namespace fs = std::filesystem;
  constexpr fs::perms kOpenToAll =
      fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
      fs::perms::others_read | fs::perms::others_exec;
  static const struct Folder {
    fs::path dir;
    Folder() {
      std::random_device rd;
      do {
        dir = fs::temp_directory_path() /
              ("lorvane-unprivileged-" + std::to_string(rd()));
      } while (!fs::create_directory(dir));
      fs::permissions(dir, kOpenToAll);
    }
    ~Folder() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } folder;
  static std::mutex mutex;
  static std::map<std::string, std::string> copies;
  std::lock_guard lock(mutex);
  auto [it, added] = copies.emplace(binary, "");
  if (added) {
    const fs::path copy = folder.dir / fs::path(binary).filename();
    fs::copy_file(binary, copy);
    fs::permissions(copy, kOpenToAll);
    it->second = copy.string();
  }
  return it->second;
}

namespace {

void SetLimit(int resource, uint64_t value) {
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(value);
  if (setrlimit(resource, &limit) != 0) _exit(126);
}

}  // namespace

RunningBinary::RunningBinary(const std::filesystem::path& dir,
                             const std::vector<std::string>& args,
                             const std::string& argv0,
                             const ChildLimits& limits)
    : dir_(dir),
      console_path_(std::filesystem::temp_directory_path() /
                    ("lorvane-console-" + std::to_string(getpid()) + "-" +
                     std::to_string(std::random_device{}()))) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> copy = args;
  copy.insert(copy.begin(), argv0);
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const bool unprivileged = limits.unprivileged && geteuid() == 0;
  const std::string& chosen =
      limits.binary.empty() ? BinaryPath() : limits.binary;
  const std::string binary = unprivileged ? UnprivilegedCopy(chosen) : chosen;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(console_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(127);
    if (limits.console_fd) {
      close(out);
      out = *limits.console_fd;
    }
    dup2(in, 0);
    dup2(out, 1);
    if (in > 2) close(in);
    if (out > 2) close(out);
    if (limits.error_fd) dup2(*limits.error_fd, 2);
    for (int fd : limits.closed_streams) close(fd);
    if (limits.interrupt_ignored) signal(SIGINT, SIG_IGN);
    if (limits.hangup_ignored) signal(SIGHUP, SIG_IGN);
    if (limits.spare_descriptors) {
      int lowest_free = dup(0);
      close(lowest_free);
      SetLimit(RLIMIT_NOFILE,
               static_cast<uint64_t>(lowest_free + *limits.spare_descriptors));
    }
    if (limits.file_size) SetLimit(RLIMIT_FSIZE, *limits.file_size);
    if (limits.address_space) {
      // The loader's complaints about memory are no part of the test.
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      SetLimit(RLIMIT_AS, *limits.address_space);
    }
    if (unprivileged) {
      const int program = open(binary.c_str(), O_RDONLY | O_CLOEXEC);
      if (program < 0 || !BecomeNobody()) _exit(126);
      fexecve(program, argv.data(), environ);
      _exit(127);
    }
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
}

RunningBinary::~RunningBinary() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove(console_path_, ec);
}

std::string RunningBinary::Console() const { return ReadFile(console_path_); }

RunResult RunningBinary::Wait(const std::string& source_name, int timeout_ms) {
  int wstatus = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool killed = false;
  for (;;) {
    pid_t done = waitpid(pid_, &wstatus, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      killed = true;
    }
    usleep(200);
  }
  pid_ = -1;
  RunResult r;
  r.status =
      WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 1000 + WTERMSIG(wstatus);
  r.console = ReadFile(console_path_);
  std::filesystem::path source = dir_ / source_name;
  std::error_code ec;
  r.source_exists =
      std::filesystem::exists(std::filesystem::symlink_status(source, ec));
  // Only a plain file is read: the name may lead to a device or a
  // directory.
  if (r.source_exists && std::filesystem::is_regular_file(source, ec)) {
    r.source = ReadFile(source);
  }
  return r;
}

std::string UnprivilegedUnavailable() {
  if (geteuid() != 0) return "";
  const pid_t child = fork();
  if (child == 0) _exit(BecomeNobody() ? 0 : 1);
  int wstatus = 0;
  if (child < 0 || waitpid(child, &wstatus, 0) != child) {
    return "no child process to try the user nobody in";
  }
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) return "";
  return "run as root, and the system refuses to make a process the user "
         "and group nobody (65534), which the permission bits need to hold "
         "for";
}

RunResult RunBinary(const std::filesystem::path& dir,
                    const std::vector<std::string>& args,
                    const std::string& source_name, const std::string& argv0,
                    const ChildLimits& limits) {
  return RunningBinary(dir, args, argv0, limits).Wait(source_name);
}

}  // namespace lorvane::testing
