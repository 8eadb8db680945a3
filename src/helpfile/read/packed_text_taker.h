// Where the reader hands a screen text's packed body, to be decoded later
// (on other threads) instead of in place.
#ifndef LORVANE_READ_PACKED_TEXT_TAKER_H_
#define LORVANE_READ_PACKED_TEXT_TAKER_H_

#include <cstdint>

#include "format/format.h"
#include "io/input_buffer.h"

namespace lorvane {

class PackedTextTaker {
 public:
  virtual ~PackedTextTaker() = default;
  // Whether the body of `length` bytes of the screen text just opened is
  // taken.
  virtual bool Takes(int32_t length) = 0;
  // Reads that body, at `in`'s position, to be decoded with the characters
  // of `info`. The handler's ScreenText() gets nothing of it.
  virtual void Take(InputBuffer& in, int32_t length,
                    const CompressionInfo& info) = 0;
};

}  // namespace lorvane

#endif  // LORVANE_READ_PACKED_TEXT_TAKER_H_
