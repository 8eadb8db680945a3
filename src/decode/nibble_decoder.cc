// The nibble code of packed screen text. Each body byte holds two codes, the
// low half first:
//
//   0       a line end
//   1..13   CodeChars[code]
//   14      NC_RepChar: count k, code c, and for c = 15 a byte; writes what c
//           gives k + 2 times (c = 14 is refused)
//   15      a literal byte, low half then high half; the lone byte 1 is
//           dropped
#include <cstring>

#include "helpfile/help_reader.h"

namespace lorvane {
namespace {

constexpr uint8_t kLineEnd = 0;
constexpr uint8_t NC_RepChar = 14;

// The most one code writes: 17 line ends.
constexpr size_t kMaxStepOutput = 17 * 2;

}  // namespace

void HelpReader::DecodeStep() {
  char* o = out_.Reserve(kMaxStepOutput);
  const CompressionInfo& info = state_.compression;
  uint8_t n = NextNibble();
  if (n == kLineEnd) {
    *o++ = '\r';
    *o++ = '\n';
  } else if (n < NC_RepChar) {
    *o++ = static_cast<char>(info.CodeChar(n));
  } else if (n == NC_RepChar) {
    int times = NextNibble() + 2;
    uint8_t c = NextNibble();
    if (c == kLineEnd) {
      for (int i = 0; i < times; ++i) {
        *o++ = '\r';
        *o++ = '\n';
      }
    } else if (c < NC_RepChar) {
      std::memset(o, info.CodeChar(c), static_cast<size_t>(times));
      o += times;
    } else if (c == NC_RepChar) {
      out_.Commit(o);
      FatalError("NC_RepChar nested");
    } else {
      uint8_t low = NextNibble();
      uint8_t high = NextNibble();
      // A repeated byte 1 is written like any other.
      std::memset(o, low | high << 4, static_cast<size_t>(times));
      o += times;
    }
  } else {
    uint8_t low = NextNibble();
    uint8_t high = NextNibble();
    uint8_t b = static_cast<uint8_t>(low | high << 4);
    if (b != 1) *o++ = static_cast<char>(b);
  }
  out_.Commit(o);
}

void HelpReader::BuildByteTable() {
  const CompressionInfo& info = state_.compression;
  auto emit = [&info](uint8_t code, char* o) -> uint8_t {
    if (code == kLineEnd) {
      o[0] = '\r';
      o[1] = '\n';
      return 2;
    }
    o[0] = static_cast<char>(info.CodeChar(code));
    return 1;
  };
  for (unsigned b = 0; b < 256; ++b) {
    ByteOutput& e = byte_table_[b];
    uint8_t low = b & 15, high = static_cast<uint8_t>(b >> 4);
    if (low >= NC_RepChar || high >= NC_RepChar) {
      e.length = 0;
      continue;
    }
    uint8_t n = emit(low, e.bytes);
    e.length = static_cast<uint8_t>(n + emit(high, e.bytes + n));
  }
  table_for_ = info;
  table_valid_ = true;
}

void HelpReader::DecodeText() {
  NibbleReader& nr = state_.nibbles;
  if (!table_valid_ || table_for_.bytes != state_.compression.bytes) {
    BuildByteTable();
  }
  while (nr.bytes_left > 0) {
    // Fast path: whole bytes of two one-character codes, straight from the
    // input buffer. Decoding such a byte is the same as two DecodeSteps.
    if (nr.need_byte && cur_ != end_) {
      size_t n = std::min(static_cast<size_t>(end_ - cur_),
                          static_cast<size_t>(nr.bytes_left));
      if (out_.Room() < 4 * 16) out_.Reserve(OutputBuffer::kCapacity);
      n = std::min(n, out_.Room() / 4);
      const uint8_t* p = cur_;
      const uint8_t* stop = p + n;
      char* o = out_.Reserve(4 * n);
      while (p != stop) {
        const ByteOutput& e = byte_table_[*p];
        if (e.length == 0) break;
        std::memcpy(o, e.bytes, 4);
        o += e.length;
        ++p;
      }
      out_.Commit(o);
      nr.bytes_left -= static_cast<int32_t>(p - cur_);
      cur_ = p;
      if (p != stop) DecodeStep();
      continue;
    }
    DecodeStep();
  }
  // The loop stops when the body's last byte has been read; a code in its
  // high half is still to be decoded. When the last code ran past the body,
  // no further code is started: the framing check reports the record.
  if (!nr.need_byte && nr.bytes_left == 0) DecodeStep();
}

}  // namespace lorvane
