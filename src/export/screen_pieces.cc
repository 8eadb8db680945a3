#include "export/screen_pieces.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace lorvane::exporting {

void MakeScreenPieces(
    size_t count, const std::function<void(size_t, size_t, std::string&)>& make,
    std::string& out) {
  // Below a few hundred screens a thread costs more than it saves.
  constexpr size_t kScreensPerThread = 200;
  const size_t threads =
      std::clamp<size_t>(std::min<size_t>(std::thread::hardware_concurrency(),
                                          count / kScreensPerThread),
                         1, 8);
  if (threads == 1) {
    make(0, count, out);
    return;
  }
  std::vector<std::string> pieces(threads);
  std::vector<std::exception_ptr> errors(threads);
  std::vector<std::thread> workers;
  std::vector<bool> started(threads, false);
  auto run = [&](size_t t) {
    try {
      make(count * t / threads, count * (t + 1) / threads, pieces[t]);
    } catch (...) {
      errors[t] = std::current_exception();
    }
  };
  for (size_t t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(run, t);
      started[t] = true;
    } catch (const std::system_error&) {
      // Made below, on this thread.
    }
  }
  run(0);
  for (std::thread& w : workers) w.join();
  for (size_t t = 1; t < threads; ++t) {
    if (!started[t]) run(t);
  }
  for (size_t t = 0; t < threads; ++t) {
    if (errors[t]) std::rethrow_exception(errors[t]);
  }
  size_t size = 0;
  for (const std::string& p : pieces) size += p.size();
  out.reserve(out.size() + size);
  for (const std::string& p : pieces) out += p;
}

}  // namespace lorvane::exporting
