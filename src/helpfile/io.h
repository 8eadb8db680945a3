// The byte channels the core works on. The platform layer implements them
// over real files and the console; tests and the fuzzer implement them in
// memory.
#ifndef LORVANE_HELPFILE_IO_H_
#define LORVANE_HELPFILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorvane {

// The help file, open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `size` bytes into `dst` and returns how many were read; 0
  // only at the end of the file. Throws RuntimeErrorStop when the platform
  // fails the read, InterruptStop on a keyboard interrupt.
  virtual size_t Read(uint8_t* dst, size_t size) = 0;
  // The position of the first byte that Read gives: 0 for a file read from
  // its start. The in-memory files of the tests may start further on, to
  // reach positions that a real file would need gigabytes for.
  virtual int64_t StartPosition() const { return 0; }
  // Returns true when `path` names this very file (following links).
  virtual bool IsSameFileAs(const std::string& path) const = 0;
  // Throws RuntimeErrorStop on failure.
  virtual void Close() = 0;
};

// The help source file, open for writing.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all `size` bytes or throws RuntimeErrorStop.
  virtual void Write(const char* data, size_t size) = 0;
  // Throws RuntimeErrorStop on failure.
  virtual void Close() = 0;
};

// Standard output, as the core sees it: one call is one console write.
class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  virtual void Write(std::string_view text) = 0;
  // Shows at once what earlier writes may still hold back.
  virtual void Flush() {}
};

}  // namespace lorvane

#endif  // LORVANE_HELPFILE_IO_H_
