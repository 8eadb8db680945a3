#include "io/memory_input.h"

#include <algorithm>
#include <cstring>

namespace lorvane {

size_t MemoryInput::Read(uint8_t* dst, size_t size) {
  const size_t n = std::min({size, bytes_.size() - at_, chunk_});
  if (n != 0) std::memcpy(dst, bytes_.data() + at_, n);
  at_ += n;
  return n;
}

}  // namespace lorvane
