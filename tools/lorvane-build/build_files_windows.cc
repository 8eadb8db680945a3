/*
 * Reads, identifies and replaces files through the Win32 calls that take narrow paths, and turns
 * their error codes into text. WriteHelpFile sends standard output, character devices and pipes
 * straight through WriteAll. Other targets get a temporary file in the same directory, which is
 * written, flushed if asked, closed and then renamed over the target. Flush and rename go through
 * the table that Lasting returns. Error codes are fetched before any clean-up call, which could
 * overwrite them.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include "lorvane-build/build_files.h"

namespace lorvane::build {
namespace {

// System messages end in a full stop and a line break, which are cut so that the text fits inside
// a longer line. A code without a message gives "error N".
std::string Reason(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = n > 0 && text != nullptr
                           ? std::string(text, n)
                           : "error " + std::to_string(code);
  // FormatMessageA allocated this buffer, so it has to be released with LocalFree.
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* out,
                   std::string* error, size_t limit) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = Reason(GetLastError());
    return false;
  }
  out->clear();
  char buffer[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
      *error = Reason(GetLastError());
      CloseHandle(h);
      return false;
    }
    if (n == 0) break;
    // out->size() never exceeds `limit`, so the subtraction cannot wrap. With a limit of 10 and 8
    // bytes held, a read of 3 is refused because 3 > 2.
    if (n > limit - out->size()) {
      CloseHandle(h);
      out->clear();
      *error = kTooLarge;
      return false;
    }
    out->append(buffer, n);
  }
  CloseHandle(h);
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  auto identify = [](const std::string& path,
                     BY_HANDLE_FILE_INFORMATION* info) {
    // Access 0 asks for the file's information only, without the right to read its contents; the
    // backup flag is what lets a directory be opened.
    HANDLE h = CreateFileA(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return identify(a, &ia) && identify(b, &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

unsigned ProcessorCount() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask,
                              &system_mask)) {
    return 1;
  }
  unsigned count = 0;
  // Each step clears the lowest set bit: 1101 becomes 1100, 1000, then 0, which counts 3
  // processors.
  for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
  return count > 0 ? count : 1;
}

// The table is one modifiable static, so a replaced function serves all later calls. The directory
// step does nothing because the rename has already written through.
LastingCalls& Lasting() {
  static LastingCalls calls = {
      [](intptr_t handle) {
        return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
      },
      // The rename returns once it is on the disk.
      [](const std::string& from, const std::string& to) {
        return MoveFileExA(
                   from.c_str(), to.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      },
      [](const std::string&) { return true; },
  };
  return calls;
}

namespace {

bool WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    // WriteFile takes a 32-bit count, so larger data goes in pieces: 2.5 GiB is asked for as 1, 1
    // and 0.5 GiB.
    const DWORD want = bytes.size() > (1u << 30)
                           ? (1u << 30)
                           : static_cast<DWORD>(bytes.size());
    if (!WriteFile(h, bytes.data(), want, &n, nullptr)) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

}  // namespace

bool WriteHelpFile(const std::string& path, std::string_view bytes,
                   std::string* error, bool flush) {
  // Standard output and devices (NUL, CON) are written directly.
  if (path == "-" || path == "/dev/stdout") {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!WriteAll(out, bytes)) {
      *error = Reason(GetLastError());
      return false;
    }
    return true;
  }
  // Asked before the probe, because a call in between could overwrite the probe's error code read
  // below.
  const bool exists =
      GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  // OPEN_EXISTING neither creates nor truncates, so probing leaves a regular file's contents as
  // they were.
  HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(probe);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
      const bool ok = WriteAll(probe, bytes);
      const DWORD e = GetLastError();
      CloseHandle(probe);
      if (!ok) *error = Reason(e);
      return ok;
    }
    // Closed before the rename, which an open handle without delete sharing would block.
    CloseHandle(probe);
  } else if (exists && GetLastError() == ERROR_ACCESS_DENIED) {
    // A read-only file, or one that its owner keeps from the user.
    *error = Reason(ERROR_ACCESS_DENIED);
    return false;
  }
  // The colon counts as a separator, so "C:a" gives the directory "C:" and the temporary file
  // lands beside the target.
  const size_t slash = path.find_last_of("/\\:");
  const std::string dir =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  HANDLE h = INVALID_HANDLE_VALUE;
  std::string temp;
  for (unsigned attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = dir + ".lorvane-build-" + std::to_string(GetCurrentProcessId()) +
           "-" + std::to_string(attempt);
    // CREATE_NEW fails on an existing name instead of overwriting it, and the loop then tries the
    // next number. Other errors end the loop at once, as does a name still taken past attempt
    // 1000.
    h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE &&
        (GetLastError() != ERROR_FILE_EXISTS || attempt > 1000)) {
      *error = Reason(GetLastError());
      return false;
    }
  }
  if (!WriteAll(h, bytes) ||
      (flush && !Lasting().sync_file(reinterpret_cast<intptr_t>(h)))) {
    *error = Reason(GetLastError());
    // The handle shares nothing, so the file cannot be deleted until it is closed.
    CloseHandle(h);
    DeleteFileA(temp.c_str());
    return false;
  }
  // The rename, too, needs this handle closed.
  if (!CloseHandle(h)) {
    *error = Reason(GetLastError());
    DeleteFileA(temp.c_str());
    return false;
  }
  // Up to here the target's contents are untouched, so a failure only has to remove the temporary
  // file.
  if (!Lasting().rename(temp, path)) {
    *error = Reason(GetLastError());
    DeleteFileA(temp.c_str());
    return false;
  }
  if (flush) Lasting().sync_directory(dir);
  return true;
}

}  // namespace lorvane::build
