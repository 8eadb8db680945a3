// A file open for reading whose bytes are in memory: the help file that
// lorvane-build reads for --original, and the input of the tests, the
// fuzzers and the benchmarks.
#ifndef LORVANE_IO_MEMORY_INPUT_H_
#define LORVANE_IO_MEMORY_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/io.h"

namespace lorvane {

class MemoryInput : public InputFile {
 public:
  // Over `bytes`, which the caller keeps while the input is read; each read
  // hands out at most `chunk` bytes, so that a reader's refills can be
  // exercised.
  explicit MemoryInput(std::string_view bytes,
                       size_t chunk = static_cast<size_t>(-1))
      : bytes_(bytes), chunk_(chunk) {}
  size_t Read(uint8_t* dst, size_t size) override;
  void Close() override {}

  // True when every byte has been read.
  bool AtEnd() const { return at_ == bytes_.size(); }
  // Starts over at the first byte.
  void Rewind() { at_ = 0; }

 private:
  std::string_view bytes_;
  size_t chunk_;
  size_t at_ = 0;
};

}  // namespace lorvane

#endif  // LORVANE_IO_MEMORY_INPUT_H_
