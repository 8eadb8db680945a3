#include "lorvane-html/directory_output.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "platform/run_on_threads.h"

namespace lorvane::html {
namespace {

// Writes each file of the site into a folder. Creating a file costs the
// system far more than making its text, so a few threads take the files
// from a queue (Work) while the site is made. A file written in pieces goes
// straight to its file, so that it never sits in memory whole.
class DirectoryOutput : public SiteOutput {
 public:
  DirectoryOutput(Platform& platform, std::string dir)
      : platform_(platform), dir_(std::move(dir)) {}

  void WriteFile(std::string name, std::string text) override {
    if (platform_.InterruptRequested()) throw Interrupted();
    {
      std::lock_guard lock(mutex_);
      ThrowIfFailed();
      pending_bytes_ += text.size();
      queue_.push_back({std::move(name), std::move(text)});
      work_.notify_one();
    }
    // While the writers lag behind, the maker writes too (or alone, when
    // the system started no writer).
    for (;;) {
      File file;
      {
        std::lock_guard lock(mutex_);
        if (pending_bytes_ < kMaxPending || queue_.empty()) break;
        file = std::move(queue_.front());
        queue_.pop_front();
      }
      WriteQueued(file);
      std::lock_guard lock(mutex_);
      ThrowIfFailed();
    }
  }
  void Open(std::string_view name) override {
    direct_name_ = std::string(name);
    Guard(direct_name_,
          [&] { direct_ = platform_.CreateForWriting(PathOf(direct_name_)); });
  }
  void Write(std::string_view bytes) override {
    Guard(direct_name_, [&] { direct_->Write(bytes.data(), bytes.size()); });
  }
  void Close() override {
    Guard(direct_name_, [&] { direct_->Close(); });
    direct_.reset();
  }

  // A writer's part: writes queued files until Finish is called and none is
  // left.
  void Work() {
    for (;;) {
      File file;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return finished_ || !queue_.empty(); });
        if (queue_.empty()) return;
        file = std::move(queue_.front());
        queue_.pop_front();
      }
      WriteQueued(file);
    }
  }
  // No more files come: the writers end once the queue is empty.
  void Finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    work_.notify_all();
  }
  // Throws the first failure of a writer.
  void ThrowIfFailed() {
    if (interrupted_) throw Interrupted();
    if (failure_) throw SiteFailure(*failure_);
  }

 private:
  // Text waiting for the writer threads, at most.
  static constexpr size_t kMaxPending = 1 << 20;
  struct File {
    std::string name;
    std::string text;
  };

  std::string PathOf(const std::string& name) const {
    return JoinPath(dir_, name);
  }
  // Runs `operation` on the file `name`, its failure as a SiteFailure.
  template <typename F>
  void Guard(const std::string& name, F operation) {
    try {
      operation();
    } catch (const IoError& e) {
      throw SiteFailure("cannot write " + PathOf(name) + " (" + Describe(e) +
                        ")");
    } catch (const InterruptStop&) {
      throw Interrupted();
    }
  }
  // Writes a file from the queue; a failure is kept for ThrowIfFailed.
  void WriteQueued(const File& file) {
    std::optional<std::string> failure;
    bool interrupted = false;
    try {
      Guard(file.name, [&] {
        std::unique_ptr<OutputFile> out =
            platform_.CreateForWriting(PathOf(file.name));
        out->Write(file.text.data(), file.text.size());
        out->Close();
      });
    } catch (const SiteFailure& e) {
      failure = e.what();
    } catch (const Interrupted&) {
      interrupted = true;
    } catch (const std::bad_alloc&) {
      failure = "out of memory";
    }
    std::lock_guard lock(mutex_);
    pending_bytes_ -= file.text.size();
    if (failure && !failure_) failure_ = failure;
    if (interrupted) interrupted_ = true;
  }

  Platform& platform_;
  std::string dir_;
  std::string direct_name_;
  std::unique_ptr<OutputFile> direct_;

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<File> queue_;
  size_t pending_bytes_ = 0;
  bool finished_ = false;
  std::optional<std::string> failure_;
  bool interrupted_ = false;
};

}  // namespace

void WriteInto(Platform& platform, const std::string& dir, unsigned writers,
               const std::function<void(SiteOutput&)>& make) {
  DirectoryOutput out(platform, dir);
  // The first part makes the files, the others write them.
  RunOnThreads(writers + 1, size_t{writers} + 1, [&](size_t part) {
    if (part > 0) {
      out.Work();
      return;
    }
    try {
      make(out);
    } catch (...) {
      out.Finish();
      throw;
    }
    out.Finish();
  });
  // What the writers did not take (the system started none) is written
  // here.
  out.Work();
  out.ThrowIfFailed();
  if (platform.InterruptRequested()) throw Interrupted();
}

SiteReport WriteSiteInto(Platform& platform, const std::string& dir,
                         const HelpContents& contents, SiteOptions options,
                         unsigned threads) {
  options.threads = threads;
  SiteReport report;
  WriteInto(platform, dir, threads, [&](SiteOutput& out) {
    report = WriteSite(contents, options, out);
  });
  return report;
}

SiteReport WriteSiteInto(Platform& platform, const std::string& dir,
                         const SitePlan& plan, const ScreenBatches& screens,
                         SiteOptions options, unsigned threads) {
  options.threads = threads;
  SiteReport report;
  WriteInto(platform, dir, threads, [&](SiteOutput& out) {
    report = WriteSite(plan, options, out, screens);
  });
  return report;
}

}  // namespace lorvane::html
