#include "export/screen_pieces.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace lorvane::exporting {

std::vector<size_t> ScreenWeights(const html::HelpContents& contents) {
  std::vector<size_t> weights;
  weights.reserve(contents.screens.size());
  for (const html::Screen& screen : contents.screens) {
    // A screen costs something however short its text.
    size_t w = 64;
    for (const html::Page& page : screen.pages) w += page.text.size();
    weights.push_back(w);
  }
  return weights;
}

void MakeScreenPieces(
    const std::vector<size_t>& weights,
    const std::function<void(size_t, size_t, std::string&)>& make,
    std::string& out, double bytes_per_weight) {
  const size_t count = weights.size();
  // Below a hundred screens or so a thread costs more than it saves.
  constexpr size_t kScreensPerThread = 100;
  const size_t threads =
      std::clamp<size_t>(std::min<size_t>(std::thread::hardware_concurrency(),
                                          count / kScreensPerThread),
                         1, 8);
  size_t total = 0;
  for (size_t w : weights) total += w;
  auto room = [&](size_t weight) {
    return static_cast<size_t>(static_cast<double>(weight) * bytes_per_weight);
  };
  if (threads == 1) {
    out.reserve(out.size() + room(total) + 1024);
    make(0, count, out);
    return;
  }
  // Run t ends where the weights before it reach t + 1 shares of the whole.
  std::vector<size_t> bounds(threads + 1, count);
  bounds[0] = 0;
  for (size_t s = 0, t = 1, sum = 0; s < count && t < threads; ++s) {
    sum += weights[s];
    while (t < threads && sum * threads >= total * t) bounds[t++] = s + 1;
  }
  std::vector<std::string> pieces(threads);
  std::vector<std::exception_ptr> errors(threads);
  std::vector<std::thread> workers;
  std::vector<bool> started(threads, false);
  auto run = [&](size_t t) {
    try {
      size_t weight = 0;
      for (size_t s = bounds[t]; s < bounds[t + 1]; ++s) weight += weights[s];
      pieces[t].reserve(room(weight) + 1024);
      make(bounds[t], bounds[t + 1], pieces[t]);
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
