// What a program needs of the operating system: files, the console, a clock
// and the keyboard interrupt. Each operating system implements it in its own
// file; nothing else knows the operating system. Failures are IoErrors, which
// each program maps to its own report.
#ifndef LORVANE_PLATFORM_PLATFORM_H_
#define LORVANE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "io/io.h"

namespace lorvane {

class Platform {
 public:
  virtual ~Platform() = default;

  // Opens an existing plain file for reading, by the path's bytes as given.
  // Throws IoError: kOpenForReading, or kCheckOpened when the file opened
  // but cannot be examined or is a directory (kAccessDenied).
  virtual std::unique_ptr<InputFile> OpenForReading(
      const std::string& path) = 0;

  // Creates `path` (or truncates it) for writing. Throws IoError
  // (kCreateForWriting).
  virtual std::unique_ptr<OutputFile> CreateForWriting(
      const std::string& path) = 0;

  // The identity of the file that `path` leads to, following links; none
  // when there is no such file or it cannot be examined.
  virtual std::optional<FileIdentity> IdentityOf(const std::string& path) = 0;

  // Writes to standard output, all of it; failures are not reported.
  virtual void WriteConsole(const char* data, size_t size) = 0;
  virtual bool ConsoleIsTerminal() = 0;

  // Milliseconds from some fixed point; only differences are used.
  virtual int64_t MonotonicMillis() = 0;

  // True once the keyboard interrupt was pressed.
  virtual bool InterruptRequested() = 0;

  // Flushes to the disk what was written on the file system that holds
  // `path`. False, with errno set, when that fails.
  virtual bool FlushFileSystem(const std::string& path) {
    (void)path;
    return true;
  }

  // The processors that this process may run on, at least 1.
  virtual unsigned ProcessorCount() { return 1; }

  // The path of the program's own file, where the platform knows it better
  // than `argv0`, the name that the command line gave.
  virtual std::string ProgramPath(const std::string& argv0) { return argv0; }
};

// The platform the program runs on. Installs the keyboard interrupt handler.
std::unique_ptr<Platform> MakeNativePlatform();

// For a program that cleans up what it has begun to write: the other
// signals whose default ends the process from outside (SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGALRM and the like) ask for the interrupt as Ctrl-C
// does, each one ignored on entry left ignored. Nothing on Windows, whose
// console events other than Ctrl-C and Ctrl-Break end the process.
void AskInterruptOnEndingSignals();

}  // namespace lorvane

#endif  // LORVANE_PLATFORM_PLATFORM_H_
