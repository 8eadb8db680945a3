// Standard output. On a terminal every write is shown at once, so the
// working indicator moves; elsewhere writes are gathered and handed on at
// least every 100 ms and when the run stops, in the same bytes and order.
#ifndef LORVANE_DRIVER_CONSOLE_H_
#define LORVANE_DRIVER_CONSOLE_H_

#include <string>
#include <string_view>

#include "io/io.h"
#include "platform/platform.h"

namespace lorvane {

class Console : public ConsoleOutput {
 public:
  static constexpr int64_t kMaxDelayMillis = 100;

  explicit Console(Platform& platform);
  ~Console() override { Flush(); }

  void Write(std::string_view text) override;
  void Flush() override;

 private:
  Platform& platform_;
  bool terminal_;
  std::string pending_;
  int64_t last_flush_ = 0;
};

}  // namespace lorvane

#endif  // LORVANE_DRIVER_CONSOLE_H_
