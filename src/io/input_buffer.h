// The read buffer of a file open for reading, and the reads of
// little-endian numbers and zero-terminated strings over it. Every byte a
// reader takes passes through here, and this is the only code that knows
// the position.
#ifndef LORVANE_IO_INPUT_BUFFER_H_
#define LORVANE_IO_INPUT_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "io/io.h"

namespace lorvane {

class InputBuffer {
 public:
  static constexpr size_t kCapacity = 256 * 1024;
  // Bytes the buffer has past its end, zero, so that a decoder may read a
  // whole word at its last bytes.
  static constexpr size_t kSlack = 8;

  explicit InputBuffer(InputFile& file);
  // Over `size` bytes in memory that the caller keeps, followed by kSlack
  // zero bytes, that stand at `position` of `file`: those bytes first, then
  // what `file` reads.
  InputBuffer(InputFile& file, const uint8_t* data, size_t size,
              int64_t position);
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;

  // Every read takes exactly what it asks for or throws: IoError (kEndOfFile
  // when the file ends first, else what the file's Read throws) or
  // InterruptStop.
  void ReadExact(uint8_t* dst, size_t n) {
    if (static_cast<size_t>(end_ - cur_) >= n) {
      std::memcpy(dst, cur_, n);
      cur_ += n;
      return;
    }
    ReadAcross(dst, n);
  }
  uint8_t ReadU8() {
    if (cur_ != end_) return *cur_++;
    uint8_t b;
    ReadAcross(&b, 1);
    return b;
  }
  uint16_t ReadU16() {
    uint8_t b[2];
    ReadExact(b, 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
  }
  uint32_t ReadU24() {
    uint8_t b[3];
    ReadExact(b, 3);
    return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16);
  }
  // Reads up to and including the next zero byte; keeps at most the first
  // `max_length` characters.
  std::string ReadZString(size_t max_length);

  // Reads up to `n` bytes; fewer when the file ends first or when a read
  // fails, which is then left in `failure` with the bytes before it read.
  size_t ReadAvailable(uint8_t* dst, size_t n, std::exception_ptr& failure);
  // Copies up to `n` (<= kSlack) bytes after the cursor without taking
  // them, reading more as needed; fewer at the file's end or when a read
  // fails (left in `failure`, and tried again by the next read).
  size_t Peek(uint8_t* dst, size_t n, std::exception_ptr& failure);

  // Bytes consumed so far.
  int64_t Position() const { return buffer_position_ + (cur_ - begin_); }
  // True when the file has no byte left; reads more when the buffer is
  // empty.
  bool AtEnd() { return cur_ == end_ && !Refill(); }

  // The bytes in the buffer, for readers that take them in place: from
  // begin() (which may lie before the cursor) up to end(), and kSlack zero
  // bytes after it. set_cursor() marks them read up to `p`.
  const uint8_t* begin() const { return begin_; }
  const uint8_t* cursor() const { return cur_; }
  const uint8_t* end() const { return end_; }
  void set_cursor(const uint8_t* p) { cur_ = p; }

 private:
  // ReadExact where the buffer does not hold all `n` bytes.
  void ReadAcross(uint8_t* dst, size_t n);
  // Reads more of the file into the buffer; false at its end.
  bool Refill();
  uint8_t* Buffer();

  InputFile& file_;
  std::unique_ptr<uint8_t[]> buffer_;
  const uint8_t* begin_;
  const uint8_t* cur_;
  const uint8_t* end_;
  int64_t buffer_position_ = 0;  // position of begin_[0]
};

}  // namespace lorvane

#endif  // LORVANE_IO_INPUT_BUFFER_H_
