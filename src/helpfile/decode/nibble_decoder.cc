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
// Two chains of table steps take a stretch of at least 2 * kMinSpan
// nibbles, the second at most kMaxSpan nibbles after the first's start; it
// writes at most kScratchSize bytes, and notes where its first kMarks - 1
// groups ended.
constexpr uint64_t kMinSpan = 256;
constexpr uint64_t kMaxSpan = 32768;
constexpr size_t kScratchSize = 64 * 1024;
constexpr size_t kMarks = 16;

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
    wide_table_ = std::make_unique<WideTable>();
    scratch_.reset(new char[kScratchSize + kRoomKeptFree]);
  }
  const CompressionInfo& info = info_;
  for (unsigned w = 0; w < kWideTableSize; ++w) {
    WideOutput& e = wide_table_->out[w];
    uint8_t& bits = wide_table_->bits[w];
    e = WideOutput{};
    bits = 0;
    uint8_t first = w & 15;
    if (first == NC_RepChar) continue;
    if (first == NC_Literal) {
      uint8_t b = static_cast<uint8_t>(w >> kNibbleBits);
      e.bytes[0] = static_cast<char>(b);
      e.length = b != kDroppedLiteral;
      e.advance = e.length;
      bits = kLiteralBits;
      continue;
    }
    for (unsigned k = 0; k < kWideIndexBits / kNibbleBits; ++k) {
      uint8_t n = (w >> (kNibbleBits * k)) & 15;
      if (n == NC_RepChar) break;
      if (n == NC_Literal) {
        // A literal byte after the characters: its nibbles run past the
        // index, so the step takes the byte from the window.
        bits = static_cast<uint8_t>(bits + kLiteralBits);
        e.advance = 1;
        break;
      }
      if (n == NC_LineEnd) {
        e.bytes[e.length++] = '\r';
        e.bytes[e.length++] = '\n';
      } else {
        e.bytes[e.length++] = static_cast<char>(info.CodeChar(n));
      }
      bits = static_cast<uint8_t>(bits + kCharBits);
    }
    e.advance = static_cast<uint8_t>(e.advance + e.length);
  }
  wide_valid_ = true;
}

[[gnu::always_inline]] inline void NibbleDecoder::LoadChain(
    Chain& c, const uint8_t* base) {
  const uint8_t* q = base + (c.i >> 1);
  const unsigned s = static_cast<unsigned>(c.i & 1) * kNibbleBits;
  c.w = LoadWord(q) >> s | LoadWord(q + 8) << (60 - s) << 4;
  c.ahead = LoadWord(q + 8) >> s;
}

// Three table steps take at most 15 nibbles, the 16 of `w`.
[[gnu::always_inline]] inline bool NibbleDecoder::Group(
    Chain& c, const WideTable* table, const uint64_t* repeat_patterns) {
  uint64_t w = c.w;
  char* o = c.o;
  unsigned used = 0;
  bool repeat = false;
  for (int k = 0; k < kGroupSteps; ++k) {
    const size_t x = w & kWideIndexMask;
    const unsigned bits = table->bits[x];
    const WideOutput& e = table->out[x];
    if (bits == 0) {
      // A repeat code; a nested one is left to the byte-pair step.
      const unsigned code = static_cast<unsigned>(w >> 8) & 15;
      if (code == NC_RepChar) {
        repeat = true;
        break;
      }
      const size_t times = ((w >> 4) & 15) + kMinRepeat;
      const uint64_t pattern = code == NC_Literal
                                   ? (w >> 12 & 0xFF) * kEveryByte
                                   : repeat_patterns[code];
      for (int j = 0; j < kPatternStores; ++j) {
        std::memcpy(o + 8 * j, &pattern, 8);
      }
      o += times << (code == NC_LineEnd);
      const unsigned repeat_bits =
          code == NC_Literal ? kLiteralRepeatBits : kRepeatBits;
      w >>= repeat_bits;
      used += repeat_bits;
      continue;
    }
    std::memcpy(o, &e, sizeof e);
    // A literal byte after the characters; for other steps the byte
    // written here is overwritten or left past the end. The byte 1 is
    // dropped.
    const uint8_t b = static_cast<uint8_t>(w >> ((bits - 8) & 63));
    o[e.length] = static_cast<char>(b);
    o += e.advance;
    if (b == kDroppedLiteral && bits > kWideIndexBits) --o;
    w >>= bits;
    used += bits;
  }
  c.w = w;
  c.o = o;
  c.i += used >> 2;
  c.used = used;
  return repeat;
}

// `ahead` tops up `w` after each group, so that only its own load waits for
// the position. A group that did not stop at a nested repeat took at least
// 3 nibbles.
[[gnu::always_inline]] inline void NibbleDecoder::TopUp(Chain& c,
                                                        const uint8_t* base) {
  c.w |= c.ahead << (64 - c.used);
  c.ahead = LoadWord(base + ((c.i + 16) >> 1)) >> ((c.i & 1) * kNibbleBits);
}

// The codes go through the wide table, three table steps at a time, from a
// 64-bit window that is topped up from a second word loaded one group
// ahead.
[[gnu::always_inline]] inline bool NibbleDecoder::WideGroups(
    const WideTable* table, const uint64_t* repeat_patterns,
    const uint8_t* base, uint64_t limit, uint64_t& i, char*& o, char* o_stop) {
  Chain c{i, o};
  LoadChain(c, base);
  bool repeat;
  for (;;) {
    repeat = Group(c, table, repeat_patterns);
    if (repeat || c.i + kGroupNibbles > limit || c.o >= o_stop) break;
    TopUp(c, base);
  }
  i = c.i;
  o = c.o;
  return repeat;
}

// Each table step waits for the one before it, which tells where the next
// code starts. Over a long stretch of a body a second chain of steps starts
// halfway, at a nibble that need not be a code's start: its first codes may
// be wrong, but from the first code's start that the first chain decodes
// too, the two decode alike. The chains run side by side, the second into
// scratch_, noting where its first groups ended; the first then decodes on,
// code by code from near halfway, until it meets one of those marks, and
// the second's text from that mark on is appended. When it meets none (or
// stops at a nested repeat first), the second's work is dropped.
bool NibbleDecoder::TwoChains(const WideTable* table,
                              const uint64_t* repeat_patterns,
                              const uint8_t* base, uint64_t limit, uint64_t& i,
                              OutputBuffer& out, char*& o, char*& o_stop) {
  const uint64_t half = i + std::min((limit - i) / 2, kMaxSpan);
  char* const scratch = scratch_.get();
  char* const b_stop = scratch + kScratchSize;
  Chain b{half, scratch};
  LoadChain(b, base);
  // The nibbles where the second chain's first groups ended, and its bytes
  // written before each.
  uint64_t mark_at[kMarks];
  size_t mark_written[kMarks];
  mark_at[0] = half;
  mark_written[0] = 0;
  size_t marks = 1;
  // A window is moved on only while a group fits below the limit, so that
  // its loads stay in the buffer's room past its end. Halfway lies at least
  // kMinSpan nibbles from either end.
  bool b_on = true;
  while (b_on && marks < kMarks) {
    b_on = !Group(b, table, repeat_patterns);
    mark_at[marks] = b.i;
    mark_written[marks] = static_cast<size_t>(b.o - scratch);
    ++marks;
    b_on = b_on && b.i + kGroupNibbles <= limit;
    if (b_on) TopUp(b, base);
  }
  Chain a{i, o};
  LoadChain(a, base);
  bool a_nested = false;
  if (b_on) {
    for (;;) {
      const bool a_repeat = Group(a, table, repeat_patterns);
      const bool b_repeat = Group(b, table, repeat_patterns);
      if (a_repeat || b_repeat) {
        a_nested = a_repeat;
        break;
      }
      if (a.i + kGroupNibbles > half || b.i + kGroupNibbles > limit ||
          a.o >= o_stop || b.o >= b_stop) {
        break;
      }
      TopUp(a, base);
      TopUp(b, base);
    }
  }
  i = a.i;
  o = a.o;
  // A nested repeat in the first half: the byte-pair step reports it.
  if (a_nested) return true;
  // The first chain on alone to within a group of halfway.
  while (i + kGroupNibbles <= half) {
    if (o >= o_stop) {
      out.Commit(o);
      o = out.Reserve(kMinRoom);
      o_stop = o + out.Room() - kRoomKeptFree;
    }
    if (WideGroups(table, repeat_patterns, base, half, i, o, o_stop)) {
      return true;
    }
  }
  // Then code by code to the first mark it meets.
  size_t k = 0;
  while (k < marks && i != mark_at[k]) {
    if (i > mark_at[k]) {
      ++k;
      continue;
    }
    if (i + kMaxCodeNibbles > limit) return false;
    if (o >= o_stop) {
      out.Commit(o);
      o = out.Reserve(kMinRoom);
      o_stop = o + out.Room() - kRoomKeptFree;
    }
    if (!OneCode(info_, base, i, o)) return true;
  }
  if (k == marks) return false;
  out.Commit(o);
  const size_t from = mark_written[k];
  out.Write(std::string_view(scratch + from,
                             static_cast<size_t>(b.o - scratch) - from));
  i = b.i;
  o = out.Reserve(kMinRoom);
  o_stop = o + out.Room() - kRoomKeptFree;
  return false;
}

[[gnu::always_inline]] inline bool NibbleDecoder::OneCode(
    const CompressionInfo& info, const uint8_t* base, uint64_t& i, char*& o) {
  // The buffer has room past its end, so these 4 bytes can always be read;
  // only the nibbles below the limit are used.
  const uint8_t* q = base + (i >> 1);
  const uint32_t w =
      static_cast<uint32_t>(q[0] | q[1] << 8 | q[2] << 16 | q[3] << 24) >>
      ((i & 1) * kNibbleBits);
  const uint8_t n = w & 15;
  if (n == NC_Literal) {
    uint8_t b = static_cast<uint8_t>(w >> 4);
    *o = static_cast<char>(b);
    o += b != kDroppedLiteral;
    i += 3;
  } else if (n < NC_RepChar) {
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

// Whole bytes of two one-character codes go through the byte table; the
// other codes are decoded one at a time.
[[gnu::always_inline]] inline bool NibbleDecoder::BytePairStep(
    const ByteOutput* table, const CompressionInfo& info, const uint8_t* base,
    uint64_t& i, char*& o) {
  const uint8_t* q = base + (i >> 1);
  const unsigned pair =
      static_cast<unsigned>(q[0] | q[1] << 8) >> ((i & 1) * kNibbleBits);
  const ByteOutput& e = table[pair & 0xFF];
  if (e.length != 0) {
    std::memcpy(o, e.bytes, 4);
    o += e.length;
    i += 2;
    return true;
  }
  return OneCode(info, base, i, o);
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
  const WideTable* const wide_table = wide ? wide_table_.get() : nullptr;
  const ByteOutput* const byte_table = byte_table_.data();
  const CompressionInfo& info = info_;
  bool nested = false;
  while (i + kMaxCodeNibbles <= limit && !nested) {
    char* o = out.Reserve(kMinRoom);
    char* o_stop = o + out.Room() - kRoomKeptFree;
    while (i + kMaxCodeNibbles <= limit && o < o_stop) {
      if (wide && limit - i >= 2 * kMinSpan) {
        if (!TwoChains(wide_table, repeat_patterns, base, limit, i, out, o,
                       o_stop)) {
          continue;
        }
      } else if (wide && i + kGroupNibbles <= limit &&
                 !WideGroups(wide_table, repeat_patterns, base, limit, i, o,
                             o_stop)) {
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
