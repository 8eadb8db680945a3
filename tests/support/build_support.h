// Building help files from help sources in tests: in-process, as
// lorvane-build does, and the comparison of two help sources.
#ifndef LORVANE_TESTS_SUPPORT_BUILD_SUPPORT_H_
#define LORVANE_TESTS_SUPPORT_BUILD_SUPPORT_H_

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::testing {

struct BuildResult {
  bool ok = false;
  std::string help_file;
  std::vector<std::string> errors;    // "LINE: message"
  std::vector<std::string> warnings;  // "LINE: message", of a source read
};

// Reads `source` and writes its help file, as lorvane-build does.
BuildResult BuildInMemory(std::string_view source);
// The same, written the way of lorvane-build's two passes: the first over
// the events chooses the CodeChars, with which the writer then writes each
// record as it comes. With `threads`, as lorvane-build does on several
// processors: the source held, its texts handed on as views, counted and
// packed on that many threads beside the caller's.
BuildResult BuildStreaming(std::string_view source, unsigned threads = 0);

// `source` with the number after each ";SCREEN noscreen" left out: it is the
// position of a text record, which a rebuilt file has elsewhere.
std::string MaskNoScreen(std::string_view source);

// The bodies of the records of `type` in `help_file`, read from its
// prologue on; empty when the file does not hold one complete record.
std::vector<std::string> RecordBodies(std::string_view help_file,
                                      unsigned type);

// The built lorvane-build as a process of its own, started in `dir` with
// standard input from /dev/null; what it writes is collected from files
// beside `dir` (its output from `stdout_path` when that is given).
struct BuildChild {
  std::optional<uint64_t> file_size;      // RLIMIT_FSIZE, bytes
  std::optional<uint64_t> address_space;  // RLIMIT_AS, bytes
  std::string stdout_path;                // instead of a file of its own
  int stdout_fd = -1;                     // instead of either, when set
  bool stdout_closed = false;             // started without one
  bool interrupt_ignored = false;         // SIGINT ignored, as in the
  bool hangup_ignored = false;            // background; SIGHUP, as nohup
  // When the tests run as root, the child runs as the user and group
  // nobody (65534), so that permission bits hold for it.
  bool unprivileged = false;
};
struct BuildBinaryRun {
  int status = -1;  // the exit status, or 1000 plus the ending signal
  std::string out, err;
};
class BuildBinary {
 public:
  BuildBinary(const std::filesystem::path& dir,
              const std::vector<std::string>& args,
              const BuildChild& child = {});
  ~BuildBinary();
  BuildBinary(const BuildBinary&) = delete;
  BuildBinary& operator=(const BuildBinary&) = delete;
  pid_t pid() const { return pid_; }
  BuildBinaryRun Wait();

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
};
inline BuildBinaryRun RunBuildBinary(const std::filesystem::path& dir,
                                     const std::vector<std::string>& args,
                                     const BuildChild& child = {}) {
  return BuildBinary(dir, args, child).Wait();
}

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_SUPPORT_BUILD_SUPPORT_H_
