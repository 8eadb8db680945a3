// The file operations of lorvane-build: read a whole file, tell whether two
// paths name one file, and write the help file where -o says. Failures come
// back as the system's message.
#ifndef LORVANE_BUILD_TOOL_BUILD_FILES_H_
#define LORVANE_BUILD_TOOL_BUILD_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorvane::build {

inline constexpr const char* kTooLarge = "larger than such a file can be";

// Reads all of `path` into `out`, at most `limit` bytes (a file that holds
// more is refused as too large). Returns false with the reason in `error`.
bool ReadWholeFile(const std::string& path, std::string* out,
                   std::string* error, size_t limit = SIZE_MAX);

// True when both paths name one existing file (the same device and inode,
// whatever links or spellings lead there).
bool SameFile(const std::string& a, const std::string& b);

// True when `path` names a directory, through symbolic links and with or
// without a trailing slash.
bool IsDirectory(const std::string& path);

// Writes `bytes` to `path`, by what `path` is:
// - a regular file, or nothing: a new temporary file in the directory is
//   written, flushed to the disk and renamed to `path`, and the directory
//   flushed; a replaced file keeps its mode, a new one takes the umask's.
//   On failure nothing is left: the temporary file is removed and an
//   existing file untouched. A file the user may not write is refused;
// - a symbolic link: the file it leads to, as above;
// - a device, a FIFO, standard output ("-" or "/dev/stdout"): written
//   directly, with no temporary file;
// - a directory: refused.
// Returns false with the reason in `error`. Without `flush` the file and
// its directory are not flushed to the disk (for a file that is made again
// from its input at will: lorvane-export's output).
bool WriteHelpFile(const std::string& path, std::string_view bytes,
                   std::string* error, bool flush = true);

// The processors that this process may run on, at least 1; 1 where its
// address space is limited below 1 GiB.
unsigned ProcessorCount();

// The calls that make a written help file last, in the order WriteHelpFile
// makes them: the file flushed, renamed into place, its directory flushed.
// Tests replace them to see that order.
struct LastingCalls {
  bool (*sync_file)(intptr_t handle);
  bool (*rename)(const std::string& from, const std::string& to);
  bool (*sync_directory)(const std::string& directory);
};
LastingCalls& Lasting();

}  // namespace lorvane::build

#endif  // LORVANE_BUILD_TOOL_BUILD_FILES_H_
