// The ways a run stops early. They are thrown where the rule breaks or the
// operation fails and caught once by the driver, which writes the report and
// turns the stop into the exit status; nothing below the driver ends the
// process.
#ifndef LORVANE_HELPFILE_STOPS_H_
#define LORVANE_HELPFILE_STOPS_H_

#include <cstdint>
#include <string>

namespace lorvane {

// A help file that breaks a rule of the format. Reported as
// "<8 hex digits of position>h: <message>", exit status 255.
class FatalErrorStop {
 public:
  FatalErrorStop(int64_t position, std::string message)
      : position_(position), message_(std::move(message)) {}
  int64_t position() const { return position_; }
  const std::string& message() const { return message_; }

 private:
  int64_t position_;
  std::string message_;
};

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
inline constexpr int kDeviceFault = 162;
inline constexpr int kHeapOverflow = 203;

// A failed file operation or exhausted memory. Reported as
// "Runtime error <code> at SSSS:OOOO.", exit status <code>.
class RuntimeErrorStop {
 public:
  RuntimeErrorStop(int code, ErrorSite site) : code_(code), site_(site) {}
  int code() const { return code_; }
  ErrorSite site() const { return site_; }

 private:
  int code_;
  ErrorSite site_;
};

// A keyboard interrupt: exit status 255, no message.
class InterruptStop {};

}  // namespace lorvane

#endif  // LORVANE_HELPFILE_STOPS_H_
