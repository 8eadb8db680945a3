// The help-file writer's work on threads beside the caller's: counting the
// texts for the CodeChars, and packing texts while the caller goes on with
// the records after them. Every result is the one the caller's thread alone
// would give: the counts are sums, and each text is packed on its own.
#ifndef LORVANE_WRITE_PACKING_THREADS_H_
#define LORVANE_WRITE_PACKING_THREADS_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "format/format.h"
#include "helpfile/write/nibble_packer.h"

namespace lorvane {

// Adds `texts` to `chooser`, on `threads` threads beside the caller's (none
// for 0). A thread that the system will not start leaves its share to the
// others.
void CountTexts(std::span<const std::string_view> texts, unsigned threads,
                CodeCharChooser& chooser);

// Packs texts, given one after the other, on worker threads, in batches of
// neighbouring texts; the caller takes each packed text back in the order
// given. Where the caller needs a batch that is not packed yet, it packs
// the first that no worker has begun (that one, or one after it) rather
// than wait: it waits only while the workers pack all there is. Only a few
// batches are given and not yet taken, so the packed bytes held stay small
// whatever the file.
class PackingPipeline {
 public:
  // Batches of about this many bytes of text, and how many may be held.
  static constexpr size_t kBatchBytes = size_t{32} << 10;
  static constexpr size_t kMaxBatches = 8;

  // Where a text is: its batch and its place there.
  struct Ticket {
    uint64_t batch = 0;
    uint32_t item = 0;
  };

  // `workers` threads (a thread that the system will not start is left
  // out); batches of `batch_bytes`, at most `max_batches` held.
  PackingPipeline(const CompressionInfo& info, unsigned workers,
                  size_t batch_bytes = kBatchBytes,
                  size_t max_batches = kMaxBatches);
  ~PackingPipeline();
  PackingPipeline(const PackingPipeline&) = delete;
  PackingPipeline& operator=(const PackingPipeline&) = delete;

  // True when the most batches are held: take texts before adding more.
  bool Full() const;
  // Adds a text to pack: `text` stays valid until it is taken, or `own`
  // holds it (then `text` is empty). `ended`: with the end mark, in `form`
  // (NibblePacker::PackEnded).
  Ticket Add(std::string_view text, std::string&& own, bool ended,
             NibblePacker::EndForm form);
  // Whether the text of `ticket` is packed, so that Take does not wait.
  bool Ready(const Ticket& ticket);
  // Appends the packed text of `ticket` to `out`, waiting for it (or
  // packing its batch) where needed; returns what the packer returned.
  // Texts are taken in the order they were added.
  bool Take(const Ticket& ticket, std::string& out);

 private:
  struct Item {
    std::string_view text;
    std::string own;
    bool ended = false;
    NibblePacker::EndForm form = NibblePacker::EndForm::kEither;
    bool packed = true;
    size_t end = 0;  // its packed bytes end here in the batch's
  };
  struct Batch {
    std::vector<Item> items;
    size_t count = 0;  // items in use
    size_t text_bytes = 0;
    std::string packed;
    bool done = false;
    std::exception_ptr failure;  // what packing it threw
  };

  void Submit();  // the open batch
  void Work();
  static void Pack(Batch& batch, NibblePacker& packer);
  Batch& At(uint64_t sequence) {
    return *held_[static_cast<size_t>(sequence - first_)];
  }

  const CompressionInfo info_;
  const size_t batch_bytes_, max_batches_;
  NibblePacker packer_;  // the caller's
  std::unique_ptr<Batch> open_;
  std::vector<std::unique_ptr<Batch>> spare_;

  mutable std::mutex mutex_;
  std::condition_variable work_;  // a batch to claim, or the end
  std::condition_variable done_;  // a batch packed
  // The batches given and not yet taken, oldest first: sequence numbers
  // first_ to given_ - 1; those from claimed_ on are not begun.
  std::deque<std::unique_ptr<Batch>> held_;
  uint64_t first_ = 0, claimed_ = 0, given_ = 0;
  size_t taken_in_first_ = 0;  // items of the oldest batch already taken
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace lorvane

#endif  // LORVANE_WRITE_PACKING_THREADS_H_
