#include "driver/console.h"

#include <algorithm>

namespace lorvane {
namespace {

constexpr size_t kMaxPending = 64 * 1024;
constexpr int kMaxClockStride = 16;
// A stride of the slowest records (a keyword record writing 20000 index
// lines takes about half a millisecond) fits in what is left of the bound.
constexpr int64_t kFlushDueMillis = Console::kMaxDelayMillis - 25;

}  // namespace

Console::Console(Platform& platform)
    : platform_(platform), terminal_(platform.ConsoleIsTerminal()) {
  // Taken once, so that no later write needs memory: the report of
  // exhausted memory must still get through.
  pending_.reserve(kMaxPending + 1024);
  if (!terminal_) last_flush_ = platform_.MonotonicMillis();
}

void Console::Write(std::string_view text) {
  pending_.append(text);
  if (terminal_ || pending_.size() >= kMaxPending) {
    Flush();
    return;
  }
  // Reading the clock costs more than gathering a write, so while writes
  // come fast it is read only every `clock_stride_` writes; once a stride
  // takes a millisecond or more it is read at every write again. The flush
  // is due early enough that a stride of slow records stays in the bound.
  if (--writes_to_clock_ > 0) return;
  int64_t now = platform_.MonotonicMillis();
  clock_stride_ =
      now - last_clock_ >= 1 ? 1 : std::min(2 * clock_stride_, kMaxClockStride);
  writes_to_clock_ = clock_stride_;
  last_clock_ = now;
  if (now - last_flush_ >= kFlushDueMillis) Flush();
}

void Console::Flush() {
  if (!pending_.empty()) {
    platform_.WriteConsole(pending_.data(), pending_.size());
    pending_.clear();
  }
  if (!terminal_) last_flush_ = platform_.MonotonicMillis();
}

}  // namespace lorvane
