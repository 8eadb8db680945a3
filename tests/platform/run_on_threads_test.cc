// RunOnThreads, which every pool of work goes through: each piece once,
// however many threads, and the first failure thrown once all have stopped.
#include "platform/run_on_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "memory_platform.h"

namespace lorvane {
namespace {

TEST(RunOnThreadsTest, EachPieceOnce) {
  for (unsigned threads : {1u, 4u, 64u}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> runs(1000);
    RunOnThreads(threads, runs.size(), [&](size_t k) { ++runs[k]; });
    for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
  }
  RunOnThreads(4, 0, [](size_t) { FAIL() << "no piece to run"; });
}

TEST(RunOnThreadsTest, FirstFailureStopsThePiecesNotTaken) {
  std::atomic<size_t> ran{0};
  auto work = [&](size_t k) {
    if (k == 10) throw std::runtime_error("piece 10");
    ++ran;
  };
  // On one thread the pieces after the failed one are never begun.
  EXPECT_THROW(RunOnThreads(1, 1000, work), std::runtime_error);
  EXPECT_EQ(ran.load(), 10u);
  // On several, the failure still comes out of the call.
  EXPECT_THROW(RunOnThreads(4, 1000, work), std::runtime_error);
}

TEST(RunOnThreadsTest, DefaultThreadsFollowTheProcessors) {
  MemoryPlatform platform;
  for (auto [processors, most, threads] :
       {std::tuple{1u, 4u, 1u}, {2u, 4u, 2u}, {16u, 4u, 4u}, {0u, 4u, 1u}}) {
    platform.processors = processors;
    EXPECT_EQ(DefaultThreads(platform, most), threads);
  }
}

}  // namespace
}  // namespace lorvane
