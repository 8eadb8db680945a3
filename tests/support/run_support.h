// Running the tool in tests: in-process over memory files, or the real
// binary in a fresh temporary directory.
#ifndef LORVANE_TESTS_SUPPORT_RUN_SUPPORT_H_
#define LORVANE_TESTS_SUPPORT_RUN_SUPPORT_H_

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::testing {

// What a run left behind.
struct RunResult {
  int status = -1;
  std::string console;
  std::string source;  // the help source file, empty when none was made
  bool source_exists = false;
};

// True in a build with AddressSanitizer or ThreadSanitizer, which reserve
// address space and descriptors of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// The console up to "i'm working  " that every decompilation starts with.
std::string ConsoleStart();
// The console of a run that stops before "i'm working": the empty line and
// the banner line.
std::string ConsoleBeforeWork();
// The header block for a help file named `help` (as NameAndExt gives it,
// e.g. "demo.hlp") and a program named "lorvane".
std::string HeaderBlock(const std::string& help_name_ext,
                        const std::string& program = "lorvane.");

// Runs the core in-process on `help_file`, given as "HELP.HLP", whose first
// byte stands at `position_offset`.
RunResult RunInMemory(const std::string& help_file,
                      int64_t position_offset = 0);

// A fresh directory under the system's temporary directory, removed again
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to `name` in this directory and returns its path.
  std::filesystem::path Write(const std::string& name,
                              const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);

// Makes a new, empty folder in the temporary folder, its name `prefix` and
// random digits, and returns its path: runs at the same time (of other
// builds, of other users) never share one, and a folder left by an earlier
// run is never in the way.
std::filesystem::path NewTempFolder(const std::string& prefix);

// Resource limits and surroundings for the binary's process; unset ones
// stay as inherited.
struct ChildLimits {
  // Descriptors the child may open beyond those it starts with. The
  // dynamic loader borrows one while it loads the libraries, so 1 is the
  // lowest value with which the binary still starts.
  std::optional<int> spare_descriptors;
  std::optional<uint64_t> address_space;  // RLIMIT_AS, bytes
  std::optional<uint64_t> file_size;      // RLIMIT_FSIZE, bytes
  // Standard descriptors (0, 1, 2) the child starts without.
  std::vector<int> closed_streams;
  // The child starts with SIGINT ignored, as a background job does, or
  // SIGHUP, as under nohup.
  bool interrupt_ignored = false;
  bool hangup_ignored = false;
  // When set, the child's standard output instead of the console file.
  std::optional<int> console_fd;
  // When set, the child's standard error instead of the test's own.
  std::optional<int> error_fd;
  // When set, the program run instead of lorvane (a companion).
  std::string binary;
  // When the tests run as root, the child runs as the user and group
  // nobody (65534), so that permission bits hold for it. It runs a copy of
  // the binary that nobody may execute, wherever the build folder lies
  // (root's home, a private folder made by mktemp -d).
  bool unprivileged = false;
};

// Why a child with `unprivileged` set cannot run here (the tests run as
// root, and the system refuses to make a process nobody), or "" when it
// can.
std::string UnprivilegedUnavailable();

// For a child of the tests' own that drops to nobody: drops the process's
// privileges to the user and group nobody (false when the system refuses),
// and the copy of `binary` that nobody may execute (opened before the drop,
// executed by its descriptor).
bool BecomeNobody();
const std::string& UnprivilegedCopy(const std::string& binary);

// Runs the built binary with `args` (argv[0] is `argv0`) in `dir`, standard
// input from /dev/null, and collects status, console and `source_name`.
// The status is the exit status, or 1000 plus the signal that ended it.
RunResult RunBinary(const std::filesystem::path& dir,
                    const std::vector<std::string>& args,
                    const std::string& source_name,
                    const std::string& argv0 = "lorvane",
                    const ChildLimits& limits = {});

// The binary started as RunBinary starts it and left running, for tests
// that act on it meanwhile. A child not waited for is killed and reaped.
class RunningBinary {
 public:
  RunningBinary(const std::filesystem::path& dir,
                const std::vector<std::string>& args,
                const std::string& argv0 = "lorvane",
                const ChildLimits& limits = {});
  ~RunningBinary();
  RunningBinary(const RunningBinary&) = delete;
  RunningBinary& operator=(const RunningBinary&) = delete;

  pid_t pid() const { return pid_; }
  // What the child has written to the console so far.
  std::string Console() const;
  // Waits for the child's end and collects what RunBinary returns. A child
  // still running after `timeout_ms` is killed: its status is then 1009.
  RunResult Wait(const std::string& source_name, int timeout_ms = 20000);

 private:
  std::filesystem::path dir_;
  std::filesystem::path console_path_;
  pid_t pid_ = -1;
};

// The path of the built binary.
std::string BinaryPath();

// Opens the writing end of `fifo` once a child has opened its reading end;
// -1 when it has not within 10 seconds.
int OpenFifoWriter(const std::filesystem::path& fifo);

// True once `child` has drained the pipe of `writer` and sleeps, which the
// binary does only in its read; false when it has not within 10 seconds. On
// a console that is not a terminal the indicator may be held back, so the
// child's progress shows this way.
bool WaitsForInput(pid_t child, int writer);

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_SUPPORT_RUN_SUPPORT_H_
