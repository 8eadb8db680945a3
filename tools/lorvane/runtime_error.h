// Run-time errors: how lorvane reports a failed file operation or exhausted
// memory. The platform and the reader throw IoError; the driver turns it
// into the code and the place of failure that the report shows.
#ifndef LORVANE_DRIVER_RUNTIME_ERROR_H_
#define LORVANE_DRIVER_RUNTIME_ERROR_H_

#include <cstdint>

#include "io/io_error.h"

namespace lorvane {

// Where a run-time error was met: printed as "SSSS:OOOO". Each place of
// failure has its own fixed value.
enum class ErrorSite : uint32_t {
  kOpenHelpFile = 0x00010010,
  kCheckHelpFile = 0x00010020,
  kCreateSourceFile = 0x00010030,
  kCloseHelpFile = 0x00010040,
  kCloseSourceFile = 0x00010050,
  kReadHelpFile = 0x00020010,
  kShortRead = 0x00020020,
  kWriteSourceFile = 0x00020030,
  kOutOfMemory = 0x00030010,
};

// Run-time error codes.
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kDiskReadError = 100;
inline constexpr int kDiskWriteError = 101;
// Device errors are this plus IoError::device_error(): 162 is the general
// failure.
inline constexpr int kFirstDeviceError = 150;
inline constexpr int kDeviceFault =
    kFirstDeviceError + IoError::kGeneralFailure;
inline constexpr int kHeapOverflow = 203;

// A failed file operation or exhausted memory, as the driver reports it:
// "Runtime error <code> at SSSS:OOOO.", exit status <code>.
class RuntimeError {
 public:
  RuntimeError(int code, ErrorSite site) : code_(code), site_(site) {}
  int code() const { return code_; }
  ErrorSite site() const { return site_; }

 private:
  int code_;
  ErrorSite site_;
};

// The run-time error of a failed operation on the help file (the one open
// for reading) or the help source file (the one open for writing).
RuntimeError RuntimeErrorFor(const IoError& error);

}  // namespace lorvane

#endif  // LORVANE_DRIVER_RUNTIME_ERROR_H_
