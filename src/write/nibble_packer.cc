#include "write/nibble_packer.h"

#include <algorithm>

namespace lorvane {
namespace {

constexpr size_t kRepeatNibbles = 3;   // NC_RepChar, count, code
constexpr size_t kLiteralNibbles = 3;  // NC_Literal, low, high
constexpr size_t kLiteralRepeatNibbles = 5;

// Calls `run(byte, count)` for each run of equal bytes of `text`, and
// `run(-1, count)` for each run of line ends. The CR of a CR LF never
// counts as a byte of a run before it.
template <typename F>
void ForEachRun(std::string_view text, F run) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') {
      size_t count = 0;
      while (i + 1 < n && text[i] == '\r' && text[i + 1] == '\n') {
        ++count;
        i += 2;
      }
      run(-1, count);
      continue;
    }
    const char b = text[i];
    size_t j = i + 1;
    while (j < n && text[j] == b) ++j;
    if (b == '\r' && j < n && text[j] == '\n') --j;
    run(static_cast<uint8_t>(b), j - i);
    i = j;
  }
}

// Nibbles of a run of `count` written with a code of its own.
uint64_t CodeCost(size_t count) {
  const size_t rest = count % kMaxRepeat;
  return kRepeatNibbles * (count / kMaxRepeat) +
         (rest < 4 ? rest : kRepeatNibbles);
}
// Nibbles of a run of `count` written as literal bytes.
uint64_t LiteralCost(size_t count) {
  const size_t rest = count % kMaxRepeat;
  return kLiteralRepeatNibbles * (count / kMaxRepeat) +
         (rest == 0   ? 0
          : rest == 1 ? kLiteralNibbles
                      : kLiteralRepeatNibbles);
}

}  // namespace

void CodeCharChooser::Add(std::string_view text) {
  ForEachRun(text, [this](int byte, size_t count) {
    if (byte < 0) return;
    saving_[static_cast<size_t>(byte)] += LiteralCost(count) - CodeCost(count);
    if (byte == kDroppedLiteral && count == 1) lone_one_ = true;
  });
}

CompressionInfo CodeCharChooser::Choose() const {
  std::array<uint8_t, 256> order;
  for (unsigned b = 0; b < 256; ++b) order[b] = static_cast<uint8_t>(b);
  std::stable_sort(order.begin(), order.end(), [this](uint8_t a, uint8_t b) {
    return saving_[a] > saving_[b];
  });
  std::string chars;
  if (lone_one_) chars.push_back(static_cast<char>(kDroppedLiteral));
  for (uint8_t b : order) {
    if (chars.size() == kCodeCharCount || saving_[b] == 0) break;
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
}

void NibblePacker::Repeat(uint8_t code, size_t count) {
  nibbles_.push_back(NC_RepChar);
  nibbles_.push_back(static_cast<uint8_t>(count - kMinRepeat));
  nibbles_.push_back(code);
}

void NibblePacker::Literal(uint8_t byte) {
  nibbles_.push_back(NC_Literal);
  nibbles_.push_back(byte & 15);
  nibbles_.push_back(static_cast<uint8_t>(byte >> 4));
}

// A run of a code: repeats of kMaxRepeat, and the rest as single codes up
// to 3 (a repeat costs 3 nibbles). The rest of 2 or 4 has a form one nibble
// longer of the other parity.
void NibblePacker::Run(uint8_t code, size_t count, bool alternative) {
  for (; count >= kMaxRepeat; count -= kMaxRepeat) Repeat(code, kMaxRepeat);
  if (count == 0) return;
  bool repeat = count >= 4;
  if (count == 2 || count == 4) {
    if (first_flip_ < 0) first_flip_ = unit_;
    if (alternative) repeat = !repeat;
  }
  if (repeat) {
    Repeat(code, count);
  } else {
    nibbles_.insert(nibbles_.end(), count, code);
  }
}

// A run of a byte without a code: repeats of up to kMaxRepeat, a lone rest
// as a literal. A lone byte 1 would be dropped, so a run of byte 1 never
// leaves a rest of 1 when it can be split otherwise (..., 16, 2).
void NibblePacker::LiteralRun(uint8_t byte, size_t count, bool alternative) {
  const bool one = byte == kDroppedLiteral;
  while (count >= kMaxRepeat) {
    size_t take = kMaxRepeat;
    if (one && count == kMaxRepeat + 1) take = kMaxRepeat - 1;
    Repeat(NC_Literal, take);
    nibbles_.push_back(byte & 15);
    nibbles_.push_back(static_cast<uint8_t>(byte >> 4));
    count -= take;
  }
  if (count == 0) return;
  if (count == 1) {
    if (one) lone_one_ = true;
    Literal(byte);
    return;
  }
  if (count == 2 && !one) {
    // Two literals (6 nibbles) against a repeat (5).
    if (first_flip_ < 0) first_flip_ = unit_;
    if (alternative) {
      Literal(byte);
      Literal(byte);
      return;
    }
  }
  Repeat(NC_Literal, count);
  nibbles_.push_back(byte & 15);
  nibbles_.push_back(static_cast<uint8_t>(byte >> 4));
}

void NibblePacker::Encode(std::string_view text, int alternative_unit) {
  nibbles_.clear();
  unit_ = 0;
  first_flip_ = -1;
  lone_one_ = false;
  ForEachRun(text, [&](int byte, size_t count) {
    const bool alternative = unit_ == alternative_unit;
    if (byte < 0) {
      Run(NC_LineEnd, count, alternative);
    } else if (uint8_t code = code_[static_cast<size_t>(byte)]; code != 0) {
      Run(code, count, alternative);
    } else {
      LiteralRun(static_cast<uint8_t>(byte), count, alternative);
    }
    ++unit_;
  });
}

bool NibblePacker::Pack(std::string_view text, std::string& out) {
  Encode(text, -1);
  if (nibbles_.size() % 2 != 0) {
    // The reader decodes a last high half too, so an odd count needs a
    // nibble more: one run in its other form, or else the dropped literal
    // byte 1, which writes nothing.
    if (first_flip_ >= 0) {
      Encode(text, first_flip_);
    } else {
      Literal(kDroppedLiteral);
    }
  }
  const size_t at = out.size();
  out.resize(at + nibbles_.size() / 2);
  for (size_t i = 0; i < nibbles_.size(); i += 2) {
    out[at + i / 2] = static_cast<char>(nibbles_[i] | nibbles_[i + 1] << 4);
  }
  return !lone_one_;
}

}  // namespace lorvane
