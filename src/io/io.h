// The byte channels that programs work on. The platform library implements
// them over real files and the console; tests, the fuzzer and the
// benchmarks implement them in memory.
#ifndef LORVANE_IO_IO_H_
#define LORVANE_IO_IO_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "io/io_error.h"

namespace lorvane {

// What tells one file from another, however it is reached: a device and an
// inode, a volume serial number and a file index.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `size` bytes into `dst` and returns how many were read; 0
  // only at the end of the file. Throws IoError (kRead) when the read
  // fails, InterruptStop on a keyboard interrupt.
  virtual size_t Read(uint8_t* dst, size_t size) = 0;
  // The position of the first byte that Read gives: 0 for a file read from
  // its start. The in-memory files of the tests may start further on, to
  // reach positions that a real file would need gigabytes for.
  virtual int64_t StartPosition() const { return 0; }
  // The file's identity, where the platform knows it.
  virtual std::optional<FileIdentity> Identity() const { return std::nullopt; }
  // The size of a regular file when it was opened (a reader may set aside
  // room for all of it); nullopt for a pipe, a device or unknown.
  virtual std::optional<uint64_t> SizeHint() const { return std::nullopt; }
  // Throws IoError (kCloseReading) on failure.
  virtual void Close() = 0;
};

// A file open for writing.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all `size` bytes or throws IoError (kWrite).
  virtual void Write(const char* data, size_t size) = 0;
  // Throws IoError (kCloseWriting) on failure.
  virtual void Close() = 0;
};

// Standard output, as a program sees it: one call is one console write.
class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  virtual void Write(std::string_view text) = 0;
  // Shows at once what earlier writes may still hold back.
  virtual void Flush() {}
};

}  // namespace lorvane

#endif  // LORVANE_IO_IO_H_
