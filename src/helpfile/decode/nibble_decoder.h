// The decoder of packed screen text (the nibble code, see format.h). It
// takes the body straight from the input buffer and writes the text straight
// into the output buffer: bytes as stored, a line end as CR LF.
//
// Three steps decode the codes. The plain step decodes one code at a time
// by the rule, nibble by nibble, and serves wherever the others cannot (a
// code that the buffer cuts, a nested repeat). On the bytes that the input
// buffer holds, the byte-pair step decodes a byte of two one-character codes
// through a 256-entry table, and other codes from a window of the nibbles;
// once the bodies decoded with the same characters reach 8 KiB, the wide
// groups decode three 12-bit table steps at a time, and over a buffered
// stretch of 256 bytes or more two runs of them, from its start and from
// halfway, go side by side.
// set_plain_only() turns the fast steps off, so that the fuzzer and the
// tests can hold them against the plain rule.
#ifndef LORVANE_DECODE_NIBBLE_DECODER_H_
#define LORVANE_DECODE_NIBBLE_DECODER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "format/format.h"
#include "io/input_buffer.h"
#include "io/output_buffer.h"

namespace lorvane {

class NibbleDecoder {
 public:
  NibbleDecoder() = default;
  NibbleDecoder(const NibbleDecoder&) = delete;
  NibbleDecoder& operator=(const NibbleDecoder&) = delete;

  // Decodes the body of `length` bytes that starts at `in`'s position with
  // the characters of `info`. Codes are started while body bytes are left;
  // the last one may take nibbles from the bytes after the body. Throws
  // FatalErrorStop (kNestedRepeat) and whatever `in` and `out` throw.
  void DecodeText(InputBuffer& in, int32_t length, const CompressionInfo& info,
                  OutputBuffer& out);

  // With `on`, every code goes through the plain step.
  void set_plain_only(bool on) { plain_only_ = on; }

 private:
  // What a byte of two one-character codes writes: up to 4 bytes, `length`
  // 0 for bytes that hold a repeat or literal code.
  struct ByteOutput {
    char bytes[4];
    uint8_t length;
  };
  // What the codes at the start of 3 nibbles write, for the wide groups: the
  // codes that lie wholly in those nibbles, up to a repeat code, and a
  // literal byte that starts after one or two of them (its byte is not in
  // `bytes`); `advance` is `length` and one for that literal's byte.
  struct WideOutput {
    char bytes[6];
    uint8_t length;
    uint8_t advance;
  };
  static constexpr unsigned kWideIndexBits = 12;
  static constexpr size_t kWideTableSize = size_t{1} << kWideIndexBits;
  // For each entry of `out`, `bits`: 4 times how many nibbles its codes
  // take with that literal, more than 12 only with it, 0 when the first is
  // a repeat code. Where the next step starts is all that a step waits for,
  // and 4 KiB of them stay in the nearest cache while the text streams
  // through it.
  struct WideTable {
    std::array<WideOutput, kWideTableSize> out;
    std::array<uint8_t, kWideTableSize> bits;
  };

  // The half-byte stream of the body being decoded.
  struct Nibbles {
    bool need_byte = true;
    uint8_t held_byte = 0;
    // Bytes of the body not read yet; goes below zero when the last code of
    // a body takes nibbles from the bytes after it.
    int32_t bytes_left = 0;
  };

  uint8_t NextNibble(InputBuffer& in) {
    if (!nibbles_.need_byte) {
      nibbles_.need_byte = true;
      return nibbles_.held_byte;
    }
    uint8_t b = in.ReadU8();
    --nibbles_.bytes_left;
    nibbles_.held_byte = static_cast<uint8_t>(b >> 4);
    nibbles_.need_byte = false;
    return b & 15;
  }
  // Decodes one code with the nibbles that belong to it.
  void PlainStep(InputBuffer& in, OutputBuffer& out);
  // Decodes the codes that lie wholly in the buffered part of the body;
  // returns false when it decoded none.
  bool DecodeBuffered(InputBuffer& in, OutputBuffer& out,
                      const uint64_t* repeat_patterns);
  // A run of wide groups: the nibble `i` it is at, where it writes, and a
  // window of the nibbles from `i` (`w`, 16 nibbles, and `ahead`, the 15
  // after them when the last group began).
  struct Chain {
    uint64_t i;
    char* o;
    uint64_t w = 0;
    uint64_t ahead = 0;
    unsigned used = 0;  // bits the last group took
  };
  static void LoadChain(Chain& c, const uint8_t* base);
  // Three wide table steps; true when it stopped at a nested repeat, before
  // it. TopUp then moves the window on for the next group.
  static bool Group(Chain& c, const WideTable* table,
                    const uint64_t* repeat_patterns);
  static void TopUp(Chain& c, const uint8_t* base);
  // Three wide table steps at a time from nibble `i` of `base` while a group
  // fits below `limit` and `o` is below `o_stop`; true when it stopped at a
  // nested repeat, which the byte-pair step then reports.
  static bool WideGroups(const WideTable* table,
                         const uint64_t* repeat_patterns, const uint8_t* base,
                         uint64_t limit, uint64_t& i, char*& o, char* o_stop);
  // Two runs of wide groups side by side over the nibbles from `i` below
  // `limit`, the second from halfway into scratch_, so that the one
  // processor has two table steps to wait for at a time; see the .cc. True
  // when it stopped at a nested repeat, which the byte-pair step reports.
  bool TwoChains(const WideTable* table, const uint64_t* repeat_patterns,
                 const uint8_t* base, uint64_t limit, uint64_t& i,
                 OutputBuffer& out, char*& o, char*& o_stop);
  // One code at nibble `i` of `base`; false at a nested repeat, which it
  // leaves undecoded.
  static bool OneCode(const CompressionInfo& info, const uint8_t* base,
                      uint64_t& i, char*& o);
  // One code at nibble `i` of `base`, or two one-character codes; false at a
  // nested repeat, which it leaves undecoded.
  static bool BytePairStep(const ByteOutput* table, const CompressionInfo& info,
                           const uint8_t* base, uint64_t& i, char*& o);

  void BuildByteTable();
  void BuildWideTable();

  bool plain_only_ = false;
  Nibbles nibbles_;
  // The characters that the tables were built for.
  CompressionInfo info_{};
  bool table_valid_ = false;
  std::array<ByteOutput, 256> byte_table_{};
  std::unique_ptr<WideTable> wide_table_;
  bool wide_valid_ = false;  // for info_
  // What the second of TwoChains writes, kScratchSize and room past it.
  std::unique_ptr<char[]> scratch_;
  // Body bytes decoded with the characters of info_, this one included.
  int64_t bytes_for_tables_ = 0;
};

}  // namespace lorvane

#endif  // LORVANE_DECODE_NIBBLE_DECODER_H_
