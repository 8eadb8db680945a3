#include "driver/console.h"

namespace lorvane {
namespace {

constexpr size_t kMaxPending = 64 * 1024;

}  // namespace

Console::Console(Platform& platform)
    : platform_(platform), terminal_(platform.ConsoleIsTerminal()) {
  if (!terminal_) last_flush_ = platform_.MonotonicMillis();
}

void Console::Write(std::string_view text) {
  pending_.append(text);
  if (terminal_ || pending_.size() >= kMaxPending ||
      platform_.MonotonicMillis() - last_flush_ >= kMaxDelayMillis) {
    Flush();
  }
}

void Console::Flush() {
  if (!pending_.empty()) {
    platform_.WriteConsole(pending_.data(), pending_.size());
    pending_.clear();
  }
  if (!terminal_) last_flush_ = platform_.MonotonicMillis();
}

}  // namespace lorvane
