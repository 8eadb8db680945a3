#include "io/io_error.h"

#include <cstring>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace lorvane {

std::string Describe(const IoError& e) {
  switch (e.kind()) {
    case IoErrorKind::kNotFound:
      return "no such file";
    case IoErrorKind::kPathNotFound:
      return "no such directory";
    case IoErrorKind::kTooManyOpenFiles:
      return "too many open files";
    case IoErrorKind::kAccessDenied:
      return "access denied";
    case IoErrorKind::kNoSpace:
      return "no space left";
    case IoErrorKind::kFileTooLarge:
      return "file too large";
    case IoErrorKind::kOutOfMemory:
      return "out of memory";
    case IoErrorKind::kEndOfFile:
      return "the file ends too early";
    case IoErrorKind::kDevice:
      break;
  }
  return "a device failed";
}

std::string SystemMessage(const IoError& e) {
  if (e.system_error() == 0) return Describe(e);
#ifdef _WIN32
  char* text = nullptr;
  const DWORD code = static_cast<DWORD>(e.system_error());
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = n > 0 && text != nullptr
                           ? std::string(text, n)
                           : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
#else
  return std::strerror(e.system_error());
#endif
}

}  // namespace lorvane
