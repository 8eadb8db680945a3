#include "export/screen_pieces.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace lorvane::exporting {
namespace {

// At most this many threads (the caller's among them).
constexpr size_t kMaxRuns = 8;
// The runs for each thread on the pool.
constexpr size_t kRunsPerThread = 4;

// Gives the calling thread's allocator room ahead, in one step: otherwise
// it grows its memory a little at a time, and each step blocks every
// thread's page faults meanwhile (glibc's arenas grow by mprotect).
void PrepareArena() {
#ifdef __GLIBC__
  constexpr size_t kRoom = 8 << 20;
  void* room = std::malloc(kRoom);
  std::free(room);
#endif
}

// Threads started ahead that run the jobs of MakeScreenPieces. They wait
// for jobs to the end of the program, which ends them: none is woken to
// stop and waited for at the exit.
class PieceThreads {
 public:
  static PieceThreads& Get() {
    // Never destroyed, so its threads are never joined.
    static PieceThreads* const threads = new PieceThreads;
    return *threads;
  }
  // Starts up to `count` threads, once; fewer when the system starts fewer.
  // The caller starts the first, and it the others, so that the caller
  // goes on at once.
  void Start(size_t count) {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    if (count == 0) return;
    try {
      std::thread([this, count] {
        for (size_t i = 1; i < count && Add(); ++i) {
        }
        Loop();
      }).detach();
      ++threads_;
    } catch (const std::system_error&) {
    }
  }
  size_t size() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  bool started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  // Runs job(k) for every k below `count` on the threads and the caller's,
  // and returns once all have run.
  void Run(size_t count, const std::function<void(size_t)>& job) {
    std::unique_lock lock(mutex_);
    job_ = &job;
    count_ = count;
    next_ = 0;
    finished_ = 0;
    lock.unlock();
    wake_.notify_all();
    lock.lock();
    Work(lock);
    done_.wait(lock, [&] { return finished_ == count_; });
    job_ = nullptr;
  }

 private:
  // Takes the jobs left, one at a time; `lock` held between them.
  void Work(std::unique_lock<std::mutex>& lock) {
    while (job_ != nullptr && next_ < count_) {
      const size_t k = next_++;
      const std::function<void(size_t)>& job = *job_;
      lock.unlock();
      job(k);
      lock.lock();
      if (++finished_ == count_) done_.notify_all();
    }
  }
  void Loop() {
    PrepareArena();
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return job_ != nullptr && next_ < count_; });
      Work(lock);
    }
  }
  // Starts one more thread; false when the system starts none.
  bool Add() {
    try {
      std::thread([this] { Loop(); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    std::lock_guard lock(mutex_);
    ++threads_;
    return true;
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  size_t threads_ = 0;  // started so far
  bool started_ = false;
  const std::function<void(size_t)>* job_ = nullptr;
  size_t count_ = 0, next_ = 0, finished_ = 0;
};

}  // namespace

void StartScreenPieceThreads(unsigned processors) {
#ifdef __GLIBC__
  // Blocks up to 32 MiB from the threads' own arenas, which keep what is
  // freed (see PrepareArena) rather than giving it back at once.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 8 << 20);
#endif
  PieceThreads::Get().Start(
      std::min<size_t>(std::max(processors, 1u), kMaxRuns) - 1);
}

std::vector<uint32_t> ScreenWeights(const html::HelpContents& contents) {
  std::vector<uint32_t> weights;
  weights.reserve(contents.screens.size());
  for (const html::Screen& screen : contents.screens) {
    // A screen costs something however short its text.
    size_t w = 64;
    for (const html::Page& page : screen.pages) w += page.text.size();
    weights.push_back(static_cast<uint32_t>(std::min<size_t>(w, UINT32_MAX)));
  }
  return weights;
}

namespace {

// Hands `pieces` to `write` in order and frees them.
void WritePieces(std::vector<std::string>& pieces, const ByteSink& write) {
  for (std::string& p : pieces) {
    write(p);
    std::string().swap(p);
  }
  pieces.clear();
}

// Makes the pieces of the screens [begin, end) of MakeScreenPieces, whose
// output is expected to be `total` weights, and meanwhile writes
// `previous`, the pieces of the screens before (on the pool, one thread
// writes while the others make).
std::vector<std::string> MakeRound(
    const std::vector<uint32_t>& weights, size_t begin, size_t end,
    size_t total, const std::function<void(size_t, size_t, std::string&)>& make,
    std::vector<std::string>& previous, const ByteSink& write,
    double bytes_per_weight) {
  const size_t count = end - begin;
  // Below a hundred screens or so a thread costs more than it saves.
  constexpr size_t kScreensPerThread = 100;
  // The threads started ahead and this one; else as many as the machine
  // has processors.
  const bool pooled = PieceThreads::Get().started();
  const size_t ready = PieceThreads::Get().size();
  const size_t threads = std::clamp<size_t>(
      std::min<size_t>(pooled ? ready + 1 : std::thread::hardware_concurrency(),
                       count / kScreensPerThread),
      1, kMaxRuns);
  auto room = [&](size_t weight) {
    return static_cast<size_t>(static_cast<double>(weight) * bytes_per_weight);
  };
  if (threads == 1 || ready == 0) WritePieces(previous, write);
  if (threads == 1) {
    std::vector<std::string> pieces(1);
    pieces[0].reserve(room(total) + 1024);
    make(begin, end, pieces[0]);
    return pieces;
  }
  // On the pool, a few runs for each thread, which take them in turn: a
  // thread that starts late (the processors are busy) or ends early takes
  // fewer or more runs rather than holding the others up; a screen's
  // weight tells its cost only roughly.
  const size_t runs =
      ready > 0 ? std::clamp<size_t>(count / (kScreensPerThread / 4), threads,
                                     threads * kRunsPerThread)
                : threads;
  // Run t ends where the weights before it reach t + 1 shares of the whole.
  std::vector<size_t> bounds(runs + 1, end);
  bounds[0] = begin;
  for (size_t s = begin, t = 1, sum = 0; s < end && t < runs; ++s) {
    sum += weights[s];
    while (t < runs && sum * runs >= total * t) bounds[t++] = s + 1;
  }
  std::vector<std::string> pieces(runs);
  std::vector<std::exception_ptr> errors(runs);
  std::exception_ptr write_error;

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
  if (ready > 0) {
    // Job 0 writes what the round before made, the first taken.
    PieceThreads::Get().Run(runs + 1, [&](size_t k) {
      if (k > 0) {
        run(k - 1);
        return;
      }
      try {
        WritePieces(previous, write);
      } catch (...) {
        write_error = std::current_exception();
      }
    });
  } else {
    std::vector<std::thread> workers;
    std::vector<bool> started(threads, false);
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
  }
  if (write_error) std::rethrow_exception(write_error);
  for (size_t t = 0; t < runs; ++t) {
    if (errors[t]) std::rethrow_exception(errors[t]);
  }
  return pieces;
}

}  // namespace

void MakeScreenPieces(
    const std::vector<uint32_t>& weights,
    const std::function<void(size_t, size_t, std::string&)>& make,
    const ByteSink& write, double bytes_per_weight) {
  // The output made at a time: enough for every thread's runs to be long,
  // little beside what the contents take. One round's pieces are written
  // while the next are made.
  constexpr double kRoundBytes = 2 << 20;
  const size_t count = weights.size();
  std::vector<std::string> previous;
  for (size_t begin = 0; begin < count;) {
    size_t end = begin, total = 0;
    while (end < count &&
           (end == begin ||
            static_cast<double>(total) * bytes_per_weight < kRoundBytes)) {
      total += weights[end++];
    }
    previous = MakeRound(weights, begin, end, total, make, previous, write,
                         bytes_per_weight);
    begin = end;
  }
  WritePieces(previous, write);
}

}  // namespace lorvane::exporting
