// Packs screen text into the nibble code (see format/format.h): the line end
// CR LF as NC_LineEnd, the 13 CodeChars as their codes, runs of 2 to 17 as
// NC_RepChar, every other byte as NC_Literal.
#ifndef LORVANE_WRITE_NIBBLE_PACKER_H_
#define LORVANE_WRITE_NIBBLE_PACKER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"

namespace lorvane {

// Chooses the CodeChars that pack a set of texts smallest: the bytes that
// save the most nibbles over a literal, counted run by run. A byte 1 that
// stands alone somewhere is always chosen, since a lone literal 1 is
// dropped by the reader.
class CodeCharChooser {
 public:
  void Add(std::string_view text);
  // Adds what `other` counted, as if its texts had been added here.
  void Merge(const CodeCharChooser& other);
  CompressionInfo Choose() const;

 private:
  std::array<std::array<uint64_t, 256>, 4> counts_{};
  std::array<uint64_t, 256> repeated_{};
  uint64_t line_ends_ = 0;
  bool lone_one_ = false;
};

class NibblePacker {
 public:
  explicit NibblePacker(const CompressionInfo& info);

  // Appends the packed `text` to `out`: an even number of nibbles that
  // decodes to exactly `text`. Returns false if `text` holds a lone byte 1
  // that has no code here; it is then written as a literal, which the reader
  // drops.
  bool Pack(std::string_view text, std::string& out);
  // The same, then the end mark that the readers of the new keyword layout
  // stop at (the literal byte 1, which the decompiler drops), and at most
  // one nibble after it to fill the last byte. That nibble is the text's
  // last line end where the text has one (so a reader does not see it), as
  // in the readers' own files: always with kAfterMark, never with
  // kBeforeMark, and with kEither where it fills the byte. Otherwise one
  // run takes a form one nibble longer, or else a second mark follows.
  enum class EndForm : uint8_t { kEither, kAfterMark, kBeforeMark };
  bool PackEnded(std::string_view text, std::string& out,
                 EndForm form = EndForm::kEither);

 private:
  // The first run with a form one nibble longer: where it begins among the
  // nibbles, how long it is, and that other form.
  struct Flip {
    size_t at = SIZE_MAX;
    size_t length = 0;
    uint8_t nibbles[6] = {};
    size_t size = 0;
  };
  // The codes of `text` into nibbles_; returns their count.
  size_t Codes(std::string_view text, Flip* flip);
  size_t Flipped(size_t total, const Flip& flip);
  size_t Fixed(size_t total, const Flip& flip);
  size_t AppendEnd(size_t total);
  void Store(size_t total, std::string& out) const;

  bool lone_one_ = false;
  size_t tail_line_ends_ = 0;  // the line ends that end the text last packed
  std::array<uint8_t, 256> code_{};  // 0: no code
  // The nibbles of each byte alone.
  struct Single {
    uint8_t nibbles[3];
    uint8_t count;
  };
  std::array<Single, 256> single_{};
  std::vector<uint8_t> nibbles_;
};

}  // namespace lorvane

#endif  // LORVANE_WRITE_NIBBLE_PACKER_H_
