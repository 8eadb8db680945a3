// The read buffer of a file open for reading, and the reads of
// little-endian numbers and zero-terminated strings over it. Every byte a
// reader takes passes through here, and this is the only code that knows
// the position.
#ifndef LORVANE_IO_INPUT_BUFFER_H_
#define LORVANE_IO_INPUT_BUFFER_H_

#include <cstddef>
#include <cstdint>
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
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;

  // Every read takes exactly what it asks for or throws: IoError (kEndOfFile
  // when the file ends first, else what the file's Read throws) or
  // InterruptStop.
  void ReadExact(uint8_t* dst, size_t n);
  uint8_t ReadU8() {
    if (cur_ != end_) return *cur_++;
    uint8_t b;
    ReadExact(&b, 1);
    return b;
  }
  uint16_t ReadU16();
  uint32_t ReadU24();
  // Reads up to and including the next zero byte; keeps at most the first
  // `max_length` characters.
  std::string ReadZString(size_t max_length);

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
  // Reads more of the file into the buffer; false at its end.
  bool Refill();

  InputFile& file_;
  std::unique_ptr<uint8_t[]> buffer_;
  const uint8_t* begin_;
  const uint8_t* cur_;
  const uint8_t* end_;
  int64_t buffer_position_ = 0;  // position of begin_[0]
};

}  // namespace lorvane

#endif  // LORVANE_IO_INPUT_BUFFER_H_
