#include "io/input_buffer.h"

#include <algorithm>
#include <cstring>

namespace lorvane {

InputBuffer::InputBuffer(InputFile& file)
    : file_(file), buffer_(new uint8_t[kCapacity + kSlack]()) {
  begin_ = cur_ = end_ = buffer_.get();
  buffer_position_ = file_.StartPosition();
}

InputBuffer::InputBuffer(InputFile& file, const uint8_t* data, size_t size,
                         int64_t position)
    : file_(file), begin_(data), cur_(data), end_(data + size) {
  buffer_position_ = position;
}

// The buffer of its own, taken when the bytes in memory are used up.
uint8_t* InputBuffer::Buffer() {
  if (!buffer_) buffer_.reset(new uint8_t[kCapacity + kSlack]());
  return buffer_.get();
}

bool InputBuffer::Refill() {
  buffer_position_ = Position();
  begin_ = cur_ = end_ = Buffer();
  size_t n = file_.Read(Buffer(), kCapacity);
  end_ = begin_ + n;
  return n != 0;
}

size_t InputBuffer::ReadAvailable(uint8_t* dst, size_t n,
                                  std::exception_ptr& failure) {
  size_t got = 0;
  while (got < n) {
    if (cur_ == end_) {
      try {
        if (!Refill()) break;
      } catch (...) {
        failure = std::current_exception();
        break;
      }
    }
    size_t take = std::min(n - got, static_cast<size_t>(end_ - cur_));
    std::memcpy(dst + got, cur_, take);
    cur_ += take;
    got += take;
  }
  return got;
}

size_t InputBuffer::Peek(uint8_t* dst, size_t n, std::exception_ptr& failure) {
  if (static_cast<size_t>(end_ - cur_) < n) {
    // Keep what is left at the buffer's start and read more after it.
    const int64_t position = Position();
    const size_t kept = static_cast<size_t>(end_ - cur_);
    uint8_t* buffer = Buffer();
    std::memmove(buffer, cur_, kept);
    buffer_position_ = position;
    begin_ = cur_ = buffer;
    end_ = buffer + kept;
    try {
      while (static_cast<size_t>(end_ - cur_) < n) {
        const size_t held = static_cast<size_t>(end_ - begin_);
        const size_t got = file_.Read(buffer + held, kCapacity - held);
        if (got == 0) break;
        end_ += got;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    std::memset(buffer + (end_ - begin_), 0, kSlack);
  }
  const size_t take = std::min(n, static_cast<size_t>(end_ - cur_));
  std::memcpy(dst, cur_, take);
  return take;
}

void InputBuffer::ReadAcross(uint8_t* dst, size_t n) {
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
