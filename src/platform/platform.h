// What the run needs of the operating system: files, the console, a clock
// and the keyboard interrupt. Each platform implements it in its own file;
// nothing else in the core knows the platform.
#ifndef LORVANE_PLATFORM_PLATFORM_H_
#define LORVANE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "helpfile/io.h"

namespace lorvane {

class Platform {
 public:
  virtual ~Platform() = default;

  // Opens an existing file for reading, by the path's bytes as given.
  // Throws RuntimeErrorStop: 2 no such file, 3 no such directory, 4 too many
  // open files, 5 access refused or not a plain file.
  virtual std::unique_ptr<InputFile> OpenHelpFile(const std::string& path) = 0;

  // Creates `name` (or truncates it) for writing. Throws RuntimeErrorStop;
  // code 5 when `name` is `help_file` itself, before anything is truncated.
  virtual std::unique_ptr<OutputFile> CreateSourceFile(
      const std::string& name, const InputFile& help_file) = 0;

  // Writes to standard output, all of it; failures are not reported.
  virtual void WriteConsole(const char* data, size_t size) = 0;
  virtual bool ConsoleIsTerminal() = 0;

  // Milliseconds from some fixed point; only differences are used.
  virtual int64_t MonotonicMillis() = 0;

  // True once the keyboard interrupt was pressed.
  virtual bool InterruptRequested() = 0;

  // The path of the program's own file, where the platform knows it better
  // than `argv0`, the name that the command line gave.
  virtual std::string ProgramPath(const std::string& argv0) { return argv0; }
};

// The platform the program runs on. Installs the keyboard interrupt handler.
std::unique_ptr<Platform> MakeNativePlatform();

}  // namespace lorvane

#endif  // LORVANE_PLATFORM_PLATFORM_H_
