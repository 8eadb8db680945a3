#include "helpfile/decode/nibble_decoder.h"

#include <algorithm>
#include <cstring>

#include "format/fatal_error.h"

namespace lorvane {
namespace {

// The most one code writes: kMaxRepeat line ends.
constexpr size_t kMaxStepOutput = kMaxRepeat * 2;
// The wide table pays for its building once this many body bytes are
// decoded with its characters: on a large body, or on many small ones.
constexpr int64_t kWideMinBytes = 8192;
// The longest code, a repeat of a literal byte, takes 5 nibbles: NC_RepChar,
// the count, NC_Literal and the byte's two halves. The fast steps start a
// code only when all of them lie in the body and in the buffer.
constexpr uint64_t kMaxCodeNibbles = 5;
// A wide group is three table steps, which take at most 15 nibbles.
constexpr int kGroupSteps = 3;
constexpr uint64_t kGroupNibbles = kGroupSteps * kMaxCodeNibbles;
// The output room that the fast steps ask for at a time, and what they keep
// free at its end: a group of three repeats writes up to 3 * 34 bytes, and
// its 8-byte pattern stores reach 40 bytes past each repeat's start.
constexpr size_t kMinRoom = 4096;
constexpr size_t kRoomKeptFree = 160;
// A repeat writes its 8-byte pattern this many times (40 bytes, at least
// kMaxRepeat of any code) and then moves on by what it really wrote.
constexpr int kPatternStores = 5;
constexpr uint64_t kEveryByte = 0x0101010101010101;
constexpr uint64_t kLineEndPattern = 0x0A0D0A0D0A0D0A0D;
constexpr char kLineEnds[] =
    "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
static_assert(sizeof kLineEnds - 1 == kMaxStepOutput);
// Nibble widths in bits, as the windows count them.
constexpr unsigned kNibbleBits = 4;
constexpr unsigned kCharBits = kNibbleBits;               // a character
constexpr unsigned kLiteralBits = 3 * kNibbleBits;        // NC_Literal
constexpr unsigned kRepeatBits = 3 * kNibbleBits;         // NC_RepChar
constexpr unsigned kLiteralRepeatBits = 5 * kNibbleBits;  // with a literal
constexpr uint64_t kWideIndexMask = (uint64_t{1} << 12) - 1;

inline uint64_t LoadWord(const uint8_t* q) {
  return uint64_t{q[0]} | uint64_t{q[1]} << 8 | uint64_t{q[2]} << 16 |
         uint64_t{q[3]} << 24 | uint64_t{q[4]} << 32 | uint64_t{q[5]} << 40 |
         uint64_t{q[6]} << 48 | uint64_t{q[7]} << 56;
}

}  // namespace

void NibbleDecoder::PlainStep(InputBuffer& in, OutputBuffer& out) {
  char* o = out.Reserve(kMaxStepOutput);
  const CompressionInfo& info = info_;
  uint8_t n = NextNibble(in);
  if (n == NC_LineEnd) {
    *o++ = '\r';
    *o++ = '\n';
  } else if (n < NC_RepChar) {
    *o++ = static_cast<char>(info.CodeChar(n));
  } else if (n == NC_RepChar) {
    int times = NextNibble(in) + kMinRepeat;
    uint8_t c = NextNibble(in);
    if (c == NC_LineEnd) {
      for (int i = 0; i < times; ++i) {
        *o++ = '\r';
        *o++ = '\n';
      }
    } else if (c < NC_RepChar) {
      std::memset(o, info.CodeChar(c), static_cast<size_t>(times));
      o += times;
    } else if (c == NC_RepChar) {
      out.Commit(o);
      throw FatalErrorStop(in.Position(), FatalKind::kNestedRepeat);
    } else {
      uint8_t low = NextNibble(in);
      uint8_t high = NextNibble(in);
      // A repeated byte kDroppedLiteral is written like any other.
      std::memset(o, low | high << 4, static_cast<size_t>(times));
      o += times;
    }
  } else {
    uint8_t low = NextNibble(in);
    uint8_t high = NextNibble(in);
    uint8_t b = static_cast<uint8_t>(low | high << 4);
    if (b != kDroppedLiteral) *o++ = static_cast<char>(b);
  }
  out.Commit(o);
}

void NibbleDecoder::BuildByteTable() {
  const CompressionInfo& info = info_;
  auto emit = [&info](uint8_t code, char* o) -> uint8_t {
    if (code == NC_LineEnd) {
      o[0] = '\r';
      o[1] = '\n';
      return 2;
    }
    o[0] = static_cast<char>(info.CodeChar(code));
    return 1;
  };
  for (unsigned b = 0; b < byte_table_.size(); ++b) {
    ByteOutput& e = byte_table_[b];
    uint8_t low = b & 15, high = static_cast<uint8_t>(b >> 4);
    if (low >= NC_RepChar || high >= NC_RepChar) {
      e.length = 0;
      continue;
    }
    uint8_t n = emit(low, e.bytes);
    e.length = static_cast<uint8_t>(n + emit(high, e.bytes + n));
  }
  table_valid_ = true;
}

void NibbleDecoder::BuildWideTable() {
  if (!wide_table_) {
    wide_table_ = std::make_unique<std::array<WideOutput, kWideTableSize>>();
  }
  const CompressionInfo& info = info_;
  for (unsigned w = 0; w < kWideTableSize; ++w) {
    WideOutput& e = (*wide_table_)[w];
    e = WideOutput{};
    uint8_t first = w & 15;
    if (first == NC_RepChar) continue;
    if (first == NC_Literal) {
      uint8_t b = static_cast<uint8_t>(w >> kNibbleBits);
      e.bytes[0] = static_cast<char>(b);
      e.length = b != kDroppedLiteral;
      e.bits = kLiteralBits;
      continue;
    }
    for (unsigned k = 0; k < kWideIndexBits / kNibbleBits; ++k) {
      uint8_t n = (w >> (kNibbleBits * k)) & 15;
      if (n == NC_RepChar) break;
      if (n == NC_Literal) {
        // A literal byte after the characters: its nibbles run past the
        // index, so the step takes the byte from the window.
        e.bits = static_cast<uint8_t>(e.bits + kLiteralBits);
        break;
      }
      if (n == NC_LineEnd) {
        e.bytes[e.length++] = '\r';
        e.bytes[e.length++] = '\n';
      } else {
        e.bytes[e.length++] = static_cast<char>(info.CodeChar(n));
      }
      e.bits = static_cast<uint8_t>(e.bits + kCharBits);
    }
  }
  wide_valid_ = true;
}

// The codes go through the wide table, three table steps at a time, from a
// 64-bit window that is topped up from a second word loaded one group
// ahead.
[[gnu::always_inline]] inline bool NibbleDecoder::WideGroups(
    const WideOutput* table, const uint64_t* repeat_patterns,
    const uint8_t* base, uint64_t limit, uint64_t& i, char*& o, char* o_stop) {
  // Three table steps take at most 15 nibbles, the 16 of `w`. `ahead` holds
  // the 15 nibbles after those 16 and tops up `w` after each group, so that
  // only its own load waits for the position.
  const uint8_t* q = base + (i >> 1);
  const unsigned s = static_cast<unsigned>(i & 1) * kNibbleBits;
  uint64_t w = LoadWord(q) >> s | LoadWord(q + 8) << (60 - s) << 4;
  uint64_t ahead = LoadWord(q + 8) >> s;
  bool repeat = false;
  for (;;) {
    unsigned used = 0;
    for (int k = 0; k < kGroupSteps; ++k) {
      const WideOutput& e = table[w & kWideIndexMask];
      const unsigned bits = e.bits;
      if (bits == 0) {
        // A repeat code; a nested one is left to the byte-pair step.
        const unsigned c = static_cast<unsigned>(w >> 8) & 15;
        if (c == NC_RepChar) {
          repeat = true;
          break;
        }
        const size_t times = ((w >> 4) & 15) + kMinRepeat;
        const uint64_t pattern = c == NC_Literal ? (w >> 12 & 0xFF) * kEveryByte
                                                 : repeat_patterns[c];
        for (int j = 0; j < kPatternStores; ++j) {
          std::memcpy(o + 8 * j, &pattern, 8);
        }
        o += times << (c == NC_LineEnd);
        const unsigned repeat_bits =
            c == NC_Literal ? kLiteralRepeatBits : kRepeatBits;
        w >>= repeat_bits;
        used += repeat_bits;
        continue;
      }
      std::memcpy(o, &e, sizeof e);
      // A literal byte after the characters; for other steps the byte
      // written here is overwritten or left past the end.
      const uint8_t b = static_cast<uint8_t>(w >> ((bits - 8) & 63));
      o[e.length] = static_cast<char>(b);
      o += e.length +
           static_cast<size_t>(bits > kWideIndexBits && b != kDroppedLiteral);
      w >>= bits;
      used += bits;
    }
    i += used >> 2;
    if (repeat || i + kGroupNibbles > limit || o >= o_stop) break;
    w |= ahead << (64 - used);
    ahead = LoadWord(base + ((i + 16) >> 1)) >> ((i & 1) * kNibbleBits);
  }
  return repeat;
}

// Whole bytes of two one-character codes go through the byte table; the
// other codes are decoded from a window of the nibbles.
[[gnu::always_inline]] inline bool NibbleDecoder::BytePairStep(
    const ByteOutput* table, const CompressionInfo& info, const uint8_t* base,
    uint64_t& i, char*& o) {
  // The buffer has room past its end, so these 4 bytes can always be read;
  // only the nibbles below the limit are used.
  const uint8_t* q = base + (i >> 1);
  uint32_t w =
      static_cast<uint32_t>(q[0] | q[1] << 8 | q[2] << 16 | q[3] << 24) >>
      ((i & 1) * kNibbleBits);
  const ByteOutput& e = table[w & 0xFF];
  if (e.length != 0) {
    std::memcpy(o, e.bytes, 4);
    o += e.length;
    i += 2;
    return true;
  }
  uint8_t n = w & 15;
  if (n == NC_Literal) {
    uint8_t b = static_cast<uint8_t>(w >> 4);
    *o = static_cast<char>(b);
    o += b != kDroppedLiteral;
    i += 3;
  } else if (n < NC_RepChar) {
    // One character or line end before a repeat or literal code.
    if (n == NC_LineEnd) {
      o[0] = '\r';
      o[1] = '\n';
      o += 2;
    } else {
      *o++ = static_cast<char>(info.CodeChar(n));
    }
    i += 1;
  } else {
    size_t times = ((w >> 4) & 15) + kMinRepeat;
    uint8_t c = (w >> 8) & 15;
    if (c == NC_LineEnd) {
      std::memcpy(o, kLineEnds, 2 * times);
      o += 2 * times;
      i += 3;
    } else if (c < NC_RepChar) {
      std::memset(o, info.CodeChar(c), times);
      o += times;
      i += 3;
    } else if (c == NC_Literal) {
      std::memset(o, static_cast<uint8_t>(w >> 12), times);
      o += times;
      i += 5;
    } else {
      return false;  // the plain step reports it
    }
  }
  return true;
}

// Decodes, straight from the input buffer, every code that lies wholly in
// the part of the body that the buffer holds, in either half-byte alignment.
// A code is read from a window of the nibbles at `i`, the nibble index from
// `base` (the low half of base[0] is nibble 0).
[[gnu::always_inline]] inline bool NibbleDecoder::DecodeBuffered(
    InputBuffer& in, OutputBuffer& out, const uint64_t* repeat_patterns) {
  Nibbles& nr = nibbles_;
  // The byte whose high half is still held, when it is in the buffer.
  const bool odd = !nr.need_byte;
  const uint8_t* const cur = in.cursor();
  if ((odd && cur == in.begin()) || cur == in.end()) return false;
  const uint8_t* base = odd ? cur - 1 : cur;
  const size_t counted = odd ? 1 : 0;
  const size_t avail = std::min(static_cast<size_t>(in.end() - base),
                                static_cast<size_t>(nr.bytes_left) + counted);
  const uint64_t limit = 2 * static_cast<uint64_t>(avail);
  uint64_t i = odd ? 1 : 0;
  if (i + kMaxCodeNibbles > limit) return false;
  // Locals, which the writes through `o` cannot change.
  const bool wide = wide_valid_;
  const WideOutput* const wide_table = wide ? wide_table_->data() : nullptr;
  const ByteOutput* const byte_table = byte_table_.data();
  const CompressionInfo& info = info_;
  bool nested = false;
  while (i + kMaxCodeNibbles <= limit && !nested) {
    char* o = out.Reserve(kMinRoom);
    char* const o_stop = o + out.Room() - kRoomKeptFree;
    while (i + kMaxCodeNibbles <= limit && o < o_stop) {
      if (wide && i + kGroupNibbles <= limit &&
          !WideGroups(wide_table, repeat_patterns, base, limit, i, o, o_stop)) {
        continue;
      }
      if (!BytePairStep(byte_table, info, base, i, o)) {
        nested = true;
        break;
      }
    }
    out.Commit(o);
  }
  // Hand the position back to the nibble stream.
  const size_t used = static_cast<size_t>((i + 1) >> 1);
  in.set_cursor(base + used);
  nr.bytes_left -= static_cast<int32_t>(used - counted);
  nr.need_byte = (i & 1) == 0;
  if (!nr.need_byte) nr.held_byte = static_cast<uint8_t>(base[i >> 1] >> 4);
  if (nested) PlainStep(in, out);
  return true;
}

void NibbleDecoder::DecodeText(InputBuffer& in, int32_t length,
                               const CompressionInfo& info, OutputBuffer& out) {
  nibbles_.bytes_left = length;
  nibbles_.need_byte = true;
  if (!table_valid_ || info_.bytes != info.bytes) {
    info_ = info;
    BuildByteTable();
    wide_valid_ = false;
    bytes_for_tables_ = 0;
  }
  bytes_for_tables_ += length;
  if (plain_only_) {
    while (nibbles_.bytes_left > 0) PlainStep(in, out);
  } else {
    if (!wide_valid_ && bytes_for_tables_ >= kWideMinBytes) BuildWideTable();
    uint64_t repeat_patterns[NC_RepChar];
    repeat_patterns[NC_LineEnd] = kLineEndPattern;
    for (unsigned c = NC_FirstChar; c <= NC_LastChar; ++c) {
      repeat_patterns[c] = info_.CodeChar(c) * kEveryByte;
    }
    while (nibbles_.bytes_left > 0) {
      if (!DecodeBuffered(in, out, repeat_patterns)) PlainStep(in, out);
    }
  }
  // The loop stops when the body's last byte has been read; a code in its
  // high half is still to be decoded. When the last code ran past the body,
  // no further code is started: the framing check reports the record.
  if (!nibbles_.need_byte && nibbles_.bytes_left == 0) PlainStep(in, out);
}

}  // namespace lorvane
