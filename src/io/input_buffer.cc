#include "io/input_buffer.h"

#include <algorithm>
#include <cstring>

namespace lorvane {

InputBuffer::InputBuffer(InputFile& file)
    : file_(file), buffer_(new uint8_t[kCapacity + kSlack]()) {
  begin_ = cur_ = end_ = buffer_.get();
  buffer_position_ = file_.StartPosition();
}

bool InputBuffer::Refill() {
  buffer_position_ = Position();
  begin_ = cur_ = end_ = buffer_.get();
  size_t n = file_.Read(buffer_.get(), kCapacity);
  end_ = begin_ + n;
  return n != 0;
}

void InputBuffer::ReadExact(uint8_t* dst, size_t n) {
  while (n > 0) {
    if (cur_ == end_ && !Refill()) {
      throw IoError(IoErrorKind::kEndOfFile, IoOperation::kRead);
    }
    size_t take = std::min(n, static_cast<size_t>(end_ - cur_));
    std::memcpy(dst, cur_, take);
    cur_ += take;
    dst += take;
    n -= take;
  }
}

uint16_t InputBuffer::ReadU16() {
  uint8_t b[2];
  ReadExact(b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t InputBuffer::ReadU24() {
  uint8_t b[3];
  ReadExact(b, 3);
  return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16);
}

std::string InputBuffer::ReadZString(size_t max_length) {
  std::string s;
  for (;;) {
    if (cur_ == end_ && !Refill()) {
      throw IoError(IoErrorKind::kEndOfFile, IoOperation::kRead);
    }
    const uint8_t* zero = static_cast<const uint8_t*>(
        std::memchr(cur_, 0, static_cast<size_t>(end_ - cur_)));
    const uint8_t* stop = zero ? zero : end_;
    size_t room = max_length - s.size();
    size_t n = std::min(room, static_cast<size_t>(stop - cur_));
    s.append(reinterpret_cast<const char*>(cur_), n);
    cur_ = stop;
    if (zero) {
      ++cur_;
      return s;
    }
  }
}

}  // namespace lorvane
