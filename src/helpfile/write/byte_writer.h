// Little-endian bytes of a help file under construction. Every number the
// writer puts into a help file goes through U8, U16 and U24.
#ifndef LORVANE_WRITE_BYTE_WRITER_H_
#define LORVANE_WRITE_BYTE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorvane {

class ByteWriter {
 public:
  // Appends to `out`, which must outlive the writer.
  explicit ByteWriter(std::string& out) : out_(&out) {}

  // Each takes the low bits of `v` that fit.
  ByteWriter& U8(unsigned v) {
    out_->push_back(static_cast<char>(v & 0xFF));
    return *this;
  }
  ByteWriter& U16(unsigned v) { return U8(v).U8(v >> 8); }
  ByteWriter& U24(unsigned v) { return U8(v).U8(v >> 8).U8(v >> 16); }
  ByteWriter& Bytes(std::string_view s) {
    out_->append(s);
    return *this;
  }
  // The string and its zero byte.
  ByteWriter& ZString(std::string_view s) { return Bytes(s).U8(0); }

  size_t size() const { return out_->size(); }
  std::string& str() { return *out_; }
  const std::string& str() const { return *out_; }

 private:
  std::string* out_;
};

}  // namespace lorvane

#endif  // LORVANE_WRITE_BYTE_WRITER_H_
