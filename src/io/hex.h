// Fixed-width hexadecimal and plain decimal forms of numbers: every
// hexadecimal digit that the programs write comes from here.
#ifndef LORVANE_IO_HEX_H_
#define LORVANE_IO_HEX_H_

#include <cstdint>
#include <string>

namespace lorvane {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";
// For the forms that want them small (JSON's \u escapes).
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

// Two upper-case hexadecimal digits, high half first.
inline std::string HexByte(uint8_t b) {
  return {kHexDigits[b >> 4], kHexDigits[b & 15]};
}
// Two lower-case digits.
inline std::string LowerHexByte(uint8_t b) {
  return {kLowerHexDigits[b >> 4], kLowerHexDigits[b & 15]};
}
// Four digits.
inline std::string HexWord(uint16_t w) {
  return HexByte(static_cast<uint8_t>(w >> 8)) +
         HexByte(static_cast<uint8_t>(w & 0xFF));
}
// Eight digits: the 32 bits of `v`, most significant first.
inline std::string HexLong(uint32_t v) {
  return HexWord(static_cast<uint16_t>(v >> 16)) +
         HexWord(static_cast<uint16_t>(v & 0xFFFF));
}

// Decimal, "-" before a negative value, no leading zeros.
inline std::string Decimal(int64_t v) { return std::to_string(v); }

// The low 32 bits of a file position, as the signed 32-bit value the console
// and the help source file show.
inline int32_t Position32(int64_t position) {
  return static_cast<int32_t>(static_cast<uint32_t>(position));
}

}  // namespace lorvane

#endif  // LORVANE_IO_HEX_H_
