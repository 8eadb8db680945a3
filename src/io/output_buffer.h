// The write buffer of a file open for writing. Everything a program writes to
// the file goes through it; it hands full blocks to the OutputFile.
#ifndef LORVANE_IO_OUTPUT_BUFFER_H_
#define LORVANE_IO_OUTPUT_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "io/io.h"

namespace lorvane {

class OutputBuffer {
 public:
  static constexpr size_t kCapacity = 256 * 1024;

  explicit OutputBuffer(OutputFile& file);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Returns a cursor with room for at least `n` (<= kCapacity) bytes; the
  // caller writes there and hands the advanced cursor to Commit.
  char* Reserve(size_t n) {
    if (static_cast<size_t>(end_ - cur_) < n) Flush();
    return cur_;
  }
  void Commit(char* cursor) { cur_ = cursor; }
  size_t Room() const { return static_cast<size_t>(end_ - cur_); }

  void Put(char c) {
    if (cur_ == end_) Flush();
    *cur_++ = c;
  }
  void Write(std::string_view s);
  void LineEnd() { Write("\r\n"); }
  // `s` followed by a line end.
  void Line(std::string_view s) {
    Write(s);
    LineEnd();
  }
  void Number(int64_t v);

  // Hands everything buffered to the file. Throws IoError; after a
  // failed write the buffer takes no more writes to the file.
  void Flush();
  // Flush, then close the file.
  void Close();
  // Writes out what is buffered when a run stops for another reason; a
  // failure here is not reported, since the run already reports one.
  void FlushAfterStop() noexcept;

 private:
  OutputFile& file_;
  std::unique_ptr<char[]> data_;
  char* cur_;
  char* end_;
  bool failed_ = false;
  bool closed_ = false;
};

}  // namespace lorvane

#endif  // LORVANE_IO_OUTPUT_BUFFER_H_
