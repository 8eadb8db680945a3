// How a file operation fails, in words of no particular operating system or
// program: each program maps an IoError to its own report (lorvane's driver
// to a run-time error code and the place of failure; the others to the
// words below, Describe's or the system's own).
#ifndef LORVANE_IO_IO_ERROR_H_
#define LORVANE_IO_IO_ERROR_H_

#include <cstdint>
#include <string>

namespace lorvane {

// What went wrong.
enum class IoErrorKind : uint8_t {
  kNotFound,          // no such file
  kPathNotFound,      // no such directory, or a name that cannot be one
  kTooManyOpenFiles,  // no descriptor or handle left
  kAccessDenied,      // refused, or not a plain file
  kNoSpace,           // the disk or the quota is full; a write that wrote 0
  kFileTooLarge,      // past the largest file the process may write
  kOutOfMemory,       // the system had no memory for the operation
  kEndOfFile,         // a read that had to take more than the file holds
  kDevice,            // a device failed: see IoError::device_error
};

// The operation that failed.
enum class IoOperation : uint8_t {
  kOpenForReading,    // opening an existing file
  kCheckOpened,       // examining the file just opened for reading
  kRead,              // reading a file open for reading
  kCloseReading,      // closing a file open for reading
  kCreateForWriting,  // creating or truncating a file
  kWrite,             // writing a file open for writing
  kCloseWriting,      // closing a file open for writing
};

class IoError {
 public:
  // The device errors in their customary order: write-protected disk first,
  // general failure last; the default for a failure of no other kind.
  static constexpr uint8_t kWriteProtected = 0;
  static constexpr uint8_t kGeneralFailure = 12;

  IoError(IoErrorKind kind, IoOperation operation,
          uint8_t device_error = kGeneralFailure)
      : kind_(kind), operation_(operation), device_error_(device_error) {}
  IoErrorKind kind() const { return kind_; }
  IoOperation operation() const { return operation_; }
  // For kDevice: kWriteProtected to kGeneralFailure.
  uint8_t device_error() const { return device_error_; }
  // The system's own code for the failure (errno, or the Win32 error
  // code), 0 where there is none (a file in memory).
  int system_error() const { return system_error_; }
  IoError& set_system_error(int code) {
    system_error_ = code;
    return *this;
  }

 private:
  IoErrorKind kind_;
  IoOperation operation_;
  uint8_t device_error_;
  int system_error_ = 0;
};

// A failed file operation in words: "no such file", "no space left", ...
std::string Describe(const IoError& e);

// The system's own message for the failure ("No such file or directory"),
// as programs that report the system's words give it; Describe's words
// where the failure has no system code.
std::string SystemMessage(const IoError& e);

// A keyboard interrupt, thrown by the file operation that noticed it.
class InterruptStop {};

}  // namespace lorvane

#endif  // LORVANE_IO_IO_ERROR_H_
