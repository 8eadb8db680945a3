/*
 * Threads draw indices from one shared counter until it reaches the count, and a failure is kept
 * for the caller to rethrow.
 */
#include "platform/run_on_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace lorvane {

void RunOnThreads(unsigned threads, size_t count,
                  const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto take = [&] {
    for (size_t k; (k = next.fetch_add(1)) < count;) {
      try {
        work(k);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        // Puts the counter past the last index, so the other threads stop at their next draw.
        next = count;
        return;
      }
    }
  };
  std::vector<std::thread> helpers;
  // The caller is the remaining thread: 4 threads for a count of 2 start one helper.
  for (unsigned t = 1; t < threads && t < count; ++t) {
    try {
      helpers.emplace_back(take);
    } catch (...) {
      break;
    }
  }
  take();
  // Helpers use this frame's locals by reference, so they must end before it does.
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}

unsigned DefaultThreads(Platform& platform, unsigned most) {
  // A `most` of 0 becomes 1, as clamp needs its bounds in order.
  return std::clamp(platform.ProcessorCount(), 1u, std::max(most, 1u));
}

}  // namespace lorvane
