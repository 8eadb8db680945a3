#include "lorvane/console.h"

namespace lorvane {
namespace {

constexpr size_t kMaxPending = 64 * 1024;
// The platform's clock may be coarse (a few milliseconds a tick): a flush is
// due somewhat before the bound.
constexpr int64_t kFlushDueMillis = Console::kMaxDelayMillis - 10;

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
  if (platform_.MonotonicMillis() - last_flush_ >= kFlushDueMillis) Flush();
}

void Console::Flush() {
  if (!pending_.empty()) {
    platform_.WriteConsole(pending_.data(), pending_.size());
    pending_.clear();
  }
  if (!terminal_) last_flush_ = platform_.MonotonicMillis();
}

}  // namespace lorvane
