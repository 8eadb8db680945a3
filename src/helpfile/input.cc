// The input primitives: every byte of the help file passes through here, and
// this is the only code that knows the position.
#include <cstring>

#include "helpfile/help_reader.h"
#include "helpfile/stops.h"

namespace lorvane {

HelpReader::HelpReader(InputFile& input, OutputBuffer& output,
                       ConsoleOutput& console)
    : in_(input),
      out_(output),
      console_(console),
      buffer_(new uint8_t[kInputBufferSize + kInputSlack]()) {
  begin_ = cur_ = end_ = buffer_.get();
  buffer_position_ = in_.StartPosition();
}

bool HelpReader::Refill() {
  buffer_position_ = FilePosition();
  begin_ = cur_ = end_ = buffer_.get();
  // A read may wait (the help file may be a pipe): what the console holds
  // back is shown first.
  console_.Flush();
  size_t n = in_.Read(buffer_.get(), kInputBufferSize);
  end_ = begin_ + n;
  return n != 0;
}

void HelpReader::ReadExact(uint8_t* dst, size_t n) {
  while (n > 0) {
    if (cur_ == end_ && !Refill()) {
      throw RuntimeErrorStop(kDiskReadError, ErrorSite::kShortRead);
    }
    size_t take = std::min(n, static_cast<size_t>(end_ - cur_));
    std::memcpy(dst, cur_, take);
    cur_ += take;
    dst += take;
    n -= take;
  }
}

uint16_t HelpReader::ReadU16() {
  uint8_t b[2];
  ReadExact(b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t HelpReader::ReadU24() {
  uint8_t b[3];
  ReadExact(b, 3);
  return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16);
}

std::string HelpReader::ReadZString() {
  constexpr size_t kMaxLength = 255;
  std::string s;
  for (;;) {
    if (cur_ == end_ && !Refill()) {
      throw RuntimeErrorStop(kDiskReadError, ErrorSite::kShortRead);
    }
    const uint8_t* zero = static_cast<const uint8_t*>(
        std::memchr(cur_, 0, static_cast<size_t>(end_ - cur_)));
    const uint8_t* stop = zero ? zero : end_;
    size_t room = kMaxLength - s.size();
    size_t n = std::min(room, static_cast<size_t>(stop - cur_));
    s.append(reinterpret_cast<const char*>(cur_), n);
    cur_ = stop;
    if (zero) {
      ++cur_;
      return s;
    }
  }
}

bool HelpReader::AtEndOfFile() { return cur_ == end_ && !Refill(); }

void HelpReader::FatalError(std::string_view message) const {
  throw FatalErrorStop(FilePosition(), std::string(message));
}

}  // namespace lorvane
