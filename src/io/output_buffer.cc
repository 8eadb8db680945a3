#include "io/output_buffer.h"

#include <algorithm>

namespace lorvane {

OutputBuffer::OutputBuffer(OutputFile& file)
    : file_(file), data_(new char[kCapacity]) {
  cur_ = data_.get();
  end_ = cur_ + kCapacity;
}

void OutputBuffer::Write(std::string_view s) {
  while (!s.empty()) {
    if (cur_ == end_) Flush();
    size_t n = std::min(s.size(), static_cast<size_t>(end_ - cur_));
    std::memcpy(cur_, s.data(), n);
    cur_ += n;
    s.remove_prefix(n);
  }
}

void OutputBuffer::Number(int64_t v) {
  char digits[24];
  char* p = digits + sizeof digits;
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) *--p = '-';
  Write(std::string_view(p, static_cast<size_t>(digits + sizeof digits - p)));
}

void OutputBuffer::Flush() {
  size_t n = static_cast<size_t>(cur_ - data_.get());
  cur_ = data_.get();
  if (n == 0 || failed_) return;
  failed_ = true;  // stays set if the write throws
  file_.Write(data_.get(), n);
  failed_ = false;
}

void OutputBuffer::Close() {
  Flush();
  closed_ = true;
  file_.Close();
}

void OutputBuffer::FlushAfterStop() noexcept {
  if (closed_) return;
  try {
    Flush();
  } catch (...) {
  }
}

}  // namespace lorvane
