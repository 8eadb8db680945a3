// The nibble code of packed screen text. Each body byte holds two codes, the
// low half first:
//
//   0       a line end
//   1..13   CodeChars[code]
//   14      NC_RepChar: count k, code c, and for c = 15 a byte; writes what c
//           gives k + 2 times (c = 14 is refused)
//   15      a literal byte, low half then high half; the lone byte 1 is
//           dropped
#include <algorithm>
#include <cstring>

#include "helpfile/help_reader.h"

namespace lorvane {
namespace {

constexpr uint8_t kLineEnd = 0;
constexpr uint8_t NC_RepChar = 14;
constexpr uint8_t kLiteral = 15;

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

// Decodes, straight from the input buffer, every code that lies wholly in
// the part of the body that the buffer holds, in either half-byte alignment.
// A code is read from a window of the nibbles at `i`, the nibble index from
// `base` (the low half of base[0] is nibble 0). On large bodies the codes go
// through the wide table, three table steps at a time, from a 64-bit window
// that is topped up from a second word loaded one group ahead. Otherwise
// whole bytes of two one-character codes go through the byte table and the
// other codes are decoded from the window. What is left (the codes that the
// buffer cuts, a nested repeat) goes to DecodeStep.
void HelpReader::BuildWideTable() {
  if (!wide_table_)
    wide_table_ = std::make_unique<std::array<WideOutput, 4096>>();
  const CompressionInfo& info = state_.compression;
  for (unsigned w = 0; w < 4096; ++w) {
    WideOutput& e = (*wide_table_)[w];
    e = WideOutput{};
    uint8_t first = w & 15;
    if (first == NC_RepChar) continue;
    if (first == kLiteral) {
      uint8_t b = static_cast<uint8_t>(w >> 4);
      e.bytes[0] = static_cast<char>(b);
      e.length = b != 1;
      e.bits = 3 * 4;
      continue;
    }
    for (unsigned k = 0; k < 3; ++k) {
      uint8_t n = (w >> (4 * k)) & 15;
      if (n == NC_RepChar) break;
      if (n == kLiteral) {
        // A literal byte after the characters: its nibbles run past the
        // index, so the step takes the byte from the window.
        e.bits = static_cast<uint8_t>(e.bits + 3 * 4);
        break;
      }
      if (n == kLineEnd) {
        e.bytes[e.length++] = '\r';
        e.bytes[e.length++] = '\n';
      } else {
        e.bytes[e.length++] = static_cast<char>(info.CodeChar(n));
      }
      e.bits = static_cast<uint8_t>(e.bits + 4);
    }
  }
  wide_valid_ = true;
}

namespace {

inline uint64_t LoadWord(const uint8_t* q) {
  return uint64_t{q[0]} | uint64_t{q[1]} << 8 | uint64_t{q[2]} << 16 |
         uint64_t{q[3]} << 24 | uint64_t{q[4]} << 32 | uint64_t{q[5]} << 40 |
         uint64_t{q[6]} << 48 | uint64_t{q[7]} << 56;
}

}  // namespace

void HelpReader::DecodeText() {
  NibbleReader& nr = state_.nibbles;
  if (!table_valid_ || table_for_.bytes != state_.compression.bytes) {
    BuildByteTable();
    wide_valid_ = false;
  }
  // The wide table pays for its building on large bodies only.
  constexpr int32_t kWideMinBody = 8192;
  if (!wide_valid_ && nr.bytes_left >= kWideMinBody) BuildWideTable();
  const bool wide = wide_valid_;
  // What a repeat of each character code writes, 8 bytes at a time.
  constexpr uint64_t kEveryByte = 0x0101010101010101;
  uint64_t repeat_patterns[NC_RepChar];
  repeat_patterns[kLineEnd] = 0x0A0D0A0D0A0D0A0D;
  for (unsigned c = 1; c < NC_RepChar; ++c)
    repeat_patterns[c] = state_.compression.CodeChar(c) * kEveryByte;
  // Locals, which the writes through `o` cannot change.
  const WideOutput* const wide_table = wide ? wide_table_->data() : nullptr;
  const ByteOutput* const byte_table = byte_table_.data();
  const CompressionInfo& info = state_.compression;
  // The longest code takes 5 nibbles; it is only started in the fast loop
  // when all of them lie in the body and in the buffer.
  constexpr uint64_t kMaxCodeNibbles = 5;
  // What a group of three wide table steps may take.
  constexpr uint64_t kGroupNibbles = 3 * kMaxCodeNibbles;
  constexpr size_t kMinRoom = 4096;
  static constexpr char kLineEnds[] =
      "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
  while (nr.bytes_left > 0) {
    // The byte whose high half is still held, when it is in the buffer.
    const bool odd = !nr.need_byte;
    if ((odd && cur_ == begin_) || cur_ == end_) {
      DecodeStep();
      continue;
    }
    const uint8_t* base = odd ? cur_ - 1 : cur_;
    const size_t counted = odd ? 1 : 0;
    const size_t avail = std::min(static_cast<size_t>(end_ - base),
                                  static_cast<size_t>(nr.bytes_left) + counted);
    const uint64_t limit = 2 * static_cast<uint64_t>(avail);
    uint64_t i = odd ? 1 : 0;
    if (i + kMaxCodeNibbles > limit) {
      DecodeStep();
      continue;
    }
    bool nested = false;
    while (i + kMaxCodeNibbles <= limit && !nested) {
      char* o = out_.Reserve(kMinRoom);
      // A group of three repeats writes up to 3 * 34 bytes and 40 past.
      char* const o_stop = o + out_.Room() - 160;
      while (i + kMaxCodeNibbles <= limit && o < o_stop) {
        if (wide && i + kGroupNibbles <= limit) {
          // Three table steps take at most 15 nibbles, the 16 of `w`. `ahead`
          // holds the 15 nibbles after those 16 and tops up `w` after each
          // group, so that only its own load waits for the position.
          const uint8_t* q = base + (i >> 1);
          const unsigned s = static_cast<unsigned>(i & 1) * 4;
          uint64_t w = LoadWord(q) >> s | LoadWord(q + 8) << (60 - s) << 4;
          uint64_t ahead = LoadWord(q + 8) >> s;
          bool repeat = false;
          for (;;) {
            unsigned used = 0;
            for (int k = 0; k < 3; ++k) {
              const WideOutput& e = wide_table[w & 0xFFF];
              const unsigned bits = e.bits;
              if (bits == 0) {
                // A repeat code; a nested one is left to DecodeStep.
                const unsigned c = static_cast<unsigned>(w >> 8) & 15;
                if (c == NC_RepChar) {
                  repeat = true;
                  break;
                }
                const size_t times = ((w >> 4) & 15) + 2;
                const uint64_t pattern = c == kLiteral
                                             ? (w >> 12 & 0xFF) * kEveryByte
                                             : repeat_patterns[c];
                for (int j = 0; j < 5; ++j) std::memcpy(o + 8 * j, &pattern, 8);
                o += times << (c == kLineEnd);
                const unsigned repeat_bits = c == kLiteral ? 5 * 4 : 3 * 4;
                w >>= repeat_bits;
                used += repeat_bits;
                continue;
              }
              std::memcpy(o, &e, sizeof e);
              // A literal byte after the characters; for other steps the
              // byte written here is overwritten or left past the end.
              const uint8_t b = static_cast<uint8_t>(w >> ((bits - 8) & 63));
              o[e.length] = static_cast<char>(b);
              o += e.length + static_cast<size_t>(bits > 12 && b != 1);
              w >>= bits;
              used += bits;
            }
            i += used >> 2;
            if (repeat || i + kGroupNibbles > limit || o >= o_stop) break;
            w |= ahead << (64 - used);
            ahead = LoadWord(base + ((i + 16) >> 1)) >> ((i & 1) * 4);
          }
          if (!repeat) continue;
        }
        // The buffer has room past its end, so these 4 bytes can always be
        // read; only the nibbles below `limit` are used.
        const uint8_t* q = base + (i >> 1);
        uint32_t w =
            static_cast<uint32_t>(q[0] | q[1] << 8 | q[2] << 16 | q[3] << 24) >>
            ((i & 1) * 4);
        const ByteOutput& e = byte_table[w & 0xFF];
        if (e.length != 0) {
          std::memcpy(o, e.bytes, 4);
          o += e.length;
          i += 2;
          continue;
        }
        uint8_t n = w & 15;
        if (n == kLiteral) {
          uint8_t b = static_cast<uint8_t>(w >> 4);
          *o = static_cast<char>(b);
          o += b != 1;
          i += 3;
        } else if (n < NC_RepChar) {
          // One character or line end before a repeat or literal code.
          if (n == kLineEnd) {
            o[0] = '\r';
            o[1] = '\n';
            o += 2;
          } else {
            *o++ = static_cast<char>(info.CodeChar(n));
          }
          i += 1;
        } else {
          size_t times = ((w >> 4) & 15) + 2;
          uint8_t c = (w >> 8) & 15;
          if (c == kLineEnd) {
            std::memcpy(o, kLineEnds, 2 * times);
            o += 2 * times;
            i += 3;
          } else if (c < NC_RepChar) {
            std::memset(o, info.CodeChar(c), times);
            o += times;
            i += 3;
          } else if (c == kLiteral) {
            std::memset(o, static_cast<uint8_t>(w >> 12), times);
            o += times;
            i += 5;
          } else {
            nested = true;  // DecodeStep reports it
            break;
          }
        }
      }
      out_.Commit(o);
    }
    // Hand the position back to the NibbleReader.
    const size_t used = static_cast<size_t>((i + 1) >> 1);
    cur_ = base + used;
    nr.bytes_left -= static_cast<int32_t>(used - counted);
    nr.need_byte = (i & 1) == 0;
    if (!nr.need_byte) nr.held_byte = static_cast<uint8_t>(base[i >> 1] >> 4);
    if (nested) DecodeStep();
  }
  // The loop stops when the body's last byte has been read; a code in its
  // high half is still to be decoded. When the last code ran past the body,
  // no further code is started: the framing check reports the record.
  if (!nr.need_byte && nr.bytes_left == 0) DecodeStep();
}

}  // namespace lorvane
