#include "helpfile/write/nibble_packer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lorvane {

namespace {

constexpr uint64_t kEveryByte = 0x0101010101010101;
constexpr uint64_t kEveryCr = '\r' * kEveryByte;
constexpr uint64_t kEveryOne = kDroppedLiteral * kEveryByte;
// Whether one of the 8 bytes of `v` is 0.
inline bool HasZeroByte(uint64_t v) {
  return ((v - kEveryByte) & ~v & (kEveryByte << 7)) != 0;
}
// The top bit of each byte of `v` that is 0, exact up to the lowest such
// byte (a borrow may mark bytes above it as well).
inline uint64_t ZeroBytes(uint64_t v) {
  return (v - kEveryByte) & ~v & (kEveryByte << 7);
}
inline uint64_t Load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
// The 4 bytes of the 8 nibbles of `v`, one nibble a byte, the lower nibble
// of each byte first (in memory order on a little-endian machine).
inline uint32_t JoinNibbles(uint64_t v) {
  v = (v | v >> 4) & 0x00FF00FF00FF00FF;
  v = (v | v >> 8) & 0x0000FFFF0000FFFF;
  return static_cast<uint32_t>(v | v >> 16);
}

}  // namespace

void CodeCharChooser::Add(std::string_view text) {
  // Each run of a byte saves about 2 nibbles as a code of its own; the runs
  // of a byte are its count less the places where it follows itself. The
  // CR and LF of a line end count for neither. The counts are summed over
  // the texts, and Choose takes the differences.
  const auto* t = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  // Four tables of counts, so that a byte that comes again soon does not
  // wait for its own count; eight bytes at a time, and the pairs of bytes
  // looked at one by one only where a byte equals the next or is a CR.
  auto& counts = counts_;
  auto& repeated = repeated_;
  uint64_t line_ends = 0;
  auto pair = [&](size_t i) {
    const uint8_t b = t[i];
    if (b == t[i + 1]) ++repeated[b];
    if (b == '\r' && t[i + 1] == '\n') ++line_ends;
  };
  size_t n = 0;
  for (; n + 9 <= size; n += 8) {
    for (size_t k = 0; k < 8; ++k) ++counts[k & 3][t[n + k]];
    uint64_t x, y;
    std::memcpy(&x, t + n, 8);
    std::memcpy(&y, t + n + 1, 8);
    if (HasZeroByte(x ^ y) || HasZeroByte(x ^ kEveryCr)) {
      for (size_t k = 0; k < 8; ++k) pair(n + k);
    }
  }
  for (; n + 1 < size; ++n) {
    ++counts[0][t[n]];
    pair(n);
  }
  if (size > 0) ++counts[0][t[size - 1]];
  line_ends_ += line_ends;
  // A lone byte 1 must have a code: the reader drops a lone literal 1.
  if (lone_one_) return;
  for (const void* p = std::memchr(t, kDroppedLiteral, size); p != nullptr;) {
    const size_t i = static_cast<size_t>(static_cast<const uint8_t*>(p) - t);
    if ((i == 0 || t[i - 1] != kDroppedLiteral) &&
        (i + 1 == size || t[i + 1] != kDroppedLiteral)) {
      lone_one_ = true;
      break;
    }
    size_t j = i;
    while (j < size && t[j] == kDroppedLiteral) ++j;
    p = j < size ? std::memchr(t + j, kDroppedLiteral, size - j) : nullptr;
  }
}

void CodeCharChooser::Merge(const CodeCharChooser& other) {
  for (size_t k = 0; k < counts_.size(); ++k) {
    for (unsigned b = 0; b < 256; ++b) counts_[k][b] += other.counts_[k][b];
  }
  for (unsigned b = 0; b < 256; ++b) repeated_[b] += other.repeated_[b];
  line_ends_ += other.line_ends_;
  lone_one_ = lone_one_ || other.lone_one_;
}

CompressionInfo CodeCharChooser::Choose() const {
  // Within a text, a CR of a repeat is one that no LF follows and an LF of
  // a repeat one that no CR comes before, so neither difference goes below
  // 0 there: the sums give what the texts give one by one.
  std::array<uint64_t, 256> saving;
  for (unsigned b = 0; b < 256; ++b) {
    uint64_t count =
        counts_[0][b] + counts_[1][b] + counts_[2][b] + counts_[3][b];
    if (b == '\r' || b == '\n') count -= std::min(count, line_ends_);
    saving[b] = 2 * (count - std::min(count, repeated_[b]));
  }
  std::array<uint8_t, 256> order;
  for (unsigned b = 0; b < 256; ++b) order[b] = static_cast<uint8_t>(b);
  std::stable_sort(order.begin(), order.end(), [&saving](uint8_t a, uint8_t b) {
    return saving[a] > saving[b];
  });
  std::string chars;
  if (lone_one_) chars.push_back(static_cast<char>(kDroppedLiteral));
  for (uint8_t b : order) {
    if (chars.size() == kCodeCharCount || saving[b] == 0) break;
    if (lone_one_ && b == kDroppedLiteral) continue;
    chars.push_back(static_cast<char>(b));
  }
  CompressionInfo info;
  info.bytes[0] = ct_nibble;
  for (size_t n = 0; n < chars.size(); ++n) {
    info.bytes[2 + n] = static_cast<uint8_t>(chars[n]);
  }
  return info;
}

NibblePacker::NibblePacker(const CompressionInfo& info) {
  // The lowest code wins where a character stands twice.
  for (unsigned code = NC_LastChar; code >= NC_FirstChar; --code) {
    code_[info.CodeChar(code)] = static_cast<uint8_t>(code);
  }
  for (unsigned b = 0; b < 256; ++b) {
    Single& single = single_[b];
    if (code_[b] != 0) {
      single = {{code_[b], 0, 0}, 1};
    } else {
      single = {{NC_Literal, static_cast<uint8_t>(b & 15),
                 static_cast<uint8_t>(b >> 4)},
                3};
    }
  }
}

namespace {

// Appends nibbles at `out`, which has room.
inline uint8_t* Repeat(uint8_t* out, uint8_t code, size_t count) {
  out[0] = NC_RepChar;
  out[1] = static_cast<uint8_t>(count - kMinRepeat);
  out[2] = code;
  return out + 3;
}
inline uint8_t* Literal(uint8_t* out, uint8_t byte) {
  out[0] = NC_Literal;
  out[1] = byte & 15;
  out[2] = static_cast<uint8_t>(byte >> 4);
  return out + 3;
}
inline uint8_t* LiteralRepeat(uint8_t* out, uint8_t byte, size_t count) {
  out = Repeat(out, NC_Literal, count);
  out[0] = byte & 15;
  out[1] = static_cast<uint8_t>(byte >> 4);
  return out + 2;
}

}  // namespace

bool NibblePacker::Pack(std::string_view text, std::string& out) {
  Flip flip;
  size_t total = Codes(text, &flip);
  if (total % 2 != 0) {
    // The reader decodes a last high half too, so an odd count needs a
    // nibble more: one run in its other form, or else the dropped literal
    // byte 1, which writes nothing.
    total = flip.at != SIZE_MAX ? Flipped(total, flip) : AppendEnd(total);
  }
  Store(total, out);
  return !lone_one_;
}

bool NibblePacker::PackEnded(std::string_view text, std::string& out,
                             EndForm form) {
  Flip flip;
  size_t total = 0;
  const bool line_end = text.ends_with("\r\n");
  if (line_end && form != EndForm::kBeforeMark) {
    if (form == EndForm::kEither) {
      total = Codes(text, &flip);
      if (total % 2 != 0) {
        // The text and the mark fill whole bytes.
        Store(AppendEnd(total), out);
        return !lone_one_;
      }
      if (tail_line_ends_ % kMaxRepeat != 0 &&
          tail_line_ends_ % kMaxRepeat < 4 && flip.at != SIZE_MAX) {
        // The last line end is a code of its own, so without it the codes
        // would leave half a byte: one run in its other form.
        Store(AppendEnd(Flipped(total, flip)), out);
        return !lone_one_;
      }
    }
    // The last line end after the mark, where it fills the last byte, as
    // in the readers' own files: a reader does not see it.
    total = Codes(text.substr(0, text.size() - 2), &flip);
    if (total % 2 == 0 || form == EndForm::kAfterMark || flip.at != SIZE_MAX) {
      if (total % 2 != 0) {
        total = flip.at != SIZE_MAX ? Flipped(total, flip) : AppendEnd(total);
      }
      total = AppendEnd(total);
      nibbles_[total++] = NC_LineEnd;
      Store(total, out);
      return !lone_one_;
    }
  }
  total = Codes(text, &flip);
  Store(AppendEnd(Fixed(total, flip)), out);
  return !lone_one_;
}

// Codes that leave no half byte once the 3 nibbles of a mark follow: an
// even count takes one run in its other form, or else a second mark, after
// which a reader reads nothing.
size_t NibblePacker::Fixed(size_t total, const Flip& flip) {
  if (total % 2 != 0) return total;
  return flip.at != SIZE_MAX ? Flipped(total, flip) : AppendEnd(total);
}

size_t NibblePacker::Flipped(size_t total, const Flip& flip) {
  uint8_t* const begin = nibbles_.data();
  std::memmove(begin + flip.at + flip.size, begin + flip.at + flip.length,
               total - flip.at - flip.length);
  std::memcpy(begin + flip.at, flip.nibbles, flip.size);
  return total + flip.size - flip.length;
}

size_t NibblePacker::AppendEnd(size_t total) {
  Literal(nibbles_.data() + total, kDroppedLiteral);
  return total + 3;
}

void NibblePacker::Store(size_t total, std::string& out) const {
  const uint8_t* const begin = nibbles_.data();
  const size_t at = out.size();
  out.resize(at + total / 2);
  char* dst = out.data() + at;
  size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // 16 nibbles into 8 bytes at a time.
    for (; k + 16 <= total; k += 16) {
      const uint64_t bytes =
          JoinNibbles(Load8(begin + k)) |
          static_cast<uint64_t>(JoinNibbles(Load8(begin + k + 8))) << 32;
      std::memcpy(dst + k / 2, &bytes, 8);
    }
  }
  for (; k < total; k += 2) {
    dst[k / 2] = static_cast<char>(begin[k] | begin[k + 1] << 4);
  }
}

size_t NibblePacker::Codes(std::string_view text, Flip* flip_out) {
  tail_line_ends_ = 0;
  // At most 3 nibbles per byte, the nibbles of one fix of the parity and
  // of two end marks.
  if (nibbles_.size() < 3 * text.size() + 16) {
    nibbles_.resize(3 * text.size() + 16);
  }
  uint8_t* const begin = nibbles_.data();
  uint8_t* n = begin;
  bool lone_one = false;
  // The first run with a form one nibble longer: where it begins among the
  // nibbles, how long it is, and that other form.
  size_t flip_at = SIZE_MAX, flip_length = 0;
  uint8_t flip[6];
  size_t flip_size = 0;

  const auto* t = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  // A byte alone from its table entry, all 4 bytes of it: the one past its
  // nibbles is written over next (the nibbles have room for it).
  auto single = [this, &n](uint8_t b) {
    const Single& entry = single_[b];
    std::memcpy(n, &entry, sizeof entry);
    n += entry.count;
  };
  static_assert(sizeof(Single) == 4);
  while (i < size) {
    if constexpr (std::endian::native == std::endian::little) {
      if (i + 9 <= size) {
        // The common case, 8 bytes at a time: bytes that neither repeat nor
        // start a line end and are no byte 1, up to the first that is.
        const uint64_t x = Load8(t + i);
        const uint64_t special = ZeroBytes(x ^ Load8(t + i + 1)) |
                                 ZeroBytes(x ^ kEveryCr) |
                                 ZeroBytes(x ^ kEveryOne);
        const size_t plain =
            special == 0 ? 8
                         : static_cast<size_t>(std::countr_zero(special)) / 8;
        for (size_t k = 0; k < plain; ++k) single(t[i + k]);
        i += plain;
        if (plain == 8) continue;
      }
    }
    const uint8_t b = t[i];
    // The common case: a byte that neither repeats nor starts a line end,
    // from its table entry.
    if ((i + 1 == size || t[i + 1] != b) && b != '\r' && b != kDroppedLiteral) {
      single(b);
      ++i;
      continue;
    }
    uint8_t code;
    size_t count;
    if (b == '\r' && i + 1 < size && t[i + 1] == '\n') {
      count = 1;
      i += 2;
      while (i + 1 < size && t[i] == '\r' && t[i + 1] == '\n') {
        ++count;
        i += 2;
      }
      code = NC_LineEnd;
      if (i == size) tail_line_ends_ = count;
    } else {
      size_t j = i + 1;
      while (j < size && t[j] == b) ++j;
      if (b == '\r' && j < size && t[j] == '\n') --j;
      count = j - i;
      i = j;
      code = code_[b];
      if (code == 0) {
        // No code of its own: literals, repeats of up to 17; a lone byte 1
        // would be dropped, so a run of it leaves no rest of 1 (..., 16, 2).
        const bool one = b == kDroppedLiteral;
        while (count >= kMaxRepeat) {
          size_t take = kMaxRepeat;
          if (one && count == kMaxRepeat + 1) take = kMaxRepeat - 1;
          n = LiteralRepeat(n, b, take);
          count -= take;
        }
        if (count == 1) {
          if (one) lone_one = true;
          n = Literal(n, b);
        } else if (count >= 2) {
          if (count == 2 && !one && flip_at == SIZE_MAX) {
            // Two literals (6 nibbles) against a repeat (5).
            flip_at = static_cast<size_t>(n - begin);
            flip_length = 5;
            Literal(Literal(flip, b), b);
            flip_size = 6;
          }
          n = LiteralRepeat(n, b, count);
        }
        continue;
      }
    }
    if (count == 1) {
      *n++ = code;
      continue;
    }
    // A run of a code: repeats of 17, the rest as single codes up to 3 (a
    // repeat costs 3 nibbles). A rest of 2 or 4 has a form one nibble longer.
    for (; count >= kMaxRepeat; count -= kMaxRepeat) {
      n = Repeat(n, code, kMaxRepeat);
    }
    if (count == 0) continue;
    if ((count == 2 || count == 4) && flip_at == SIZE_MAX) {
      flip_at = static_cast<size_t>(n - begin);
      if (count == 2) {
        flip_length = 2;
        Repeat(flip, code, 2);
        flip_size = 3;
      } else {
        flip_length = 3;
        flip[0] = flip[1] = flip[2] = flip[3] = code;
        flip_size = 4;
      }
    }
    if (count >= 4) {
      n = Repeat(n, code, count);
    } else {
      for (; count > 0; --count) *n++ = code;
    }
  }
  flip_out->at = flip_at;
  flip_out->length = flip_length;
  flip_out->size = flip_size;
  std::memcpy(flip_out->nibbles, flip, sizeof flip);
  lone_one_ = lone_one;
  return static_cast<size_t>(n - begin);
}

}  // namespace lorvane
