// The file operations of lorvane-build: read a whole file, tell whether two
// paths name one file, and write a file through a temporary file in its
// directory that is renamed into place only when it is complete. Failures
// come back as the system's message.
#ifndef LORVANE_BUILD_TOOL_BUILD_FILES_H_
#define LORVANE_BUILD_TOOL_BUILD_FILES_H_

#include <string>
#include <string_view>

namespace lorvane::build {

// Reads all of `path` into `out`. Returns false with the reason in `error`.
bool ReadWholeFile(const std::string& path, std::string* out,
                   std::string* error);

// True when both paths name one existing file (the same device and inode,
// whatever links or spellings lead there).
bool SameFile(const std::string& a, const std::string& b);

// True when `path` names a directory, through symbolic links and with or
// without a trailing slash.
bool IsDirectory(const std::string& path);

// Writes `bytes` to a new temporary file in the directory of `path` and
// renames it to `path`, replacing a file of that name. On failure nothing
// is left: the temporary file is removed and an existing `path` is
// untouched. Returns false with the reason in `error`.
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::string* error);

}  // namespace lorvane::build

#endif  // LORVANE_BUILD_TOOL_BUILD_FILES_H_
