/*
 * Counts and packs texts on several threads, with the caller's thread able to do all of it if no
 * other starts. For packing, Add fills an open batch, Submit queues it, a worker or Take claims it
 * by raising claimed_, and Take hands out its bytes and recycles it after its last text. The mutex
 * guards the queue, its sequence numbers and the done flags. A claimed batch's contents belong to
 * the thread packing it; the open batch, the spares and taken_in_first_ belong to the caller, so
 * Add, Ready and Take must come from one thread.
 */
#include "helpfile/write/packing_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

namespace lorvane {

namespace {

// Parts of about this many bytes of text each, so that threads that start
// late or run slowly still share the work.
constexpr size_t kCountPartBytes = size_t{64} << 10;

}  // namespace

void CountTexts(std::span<const std::string_view> texts, unsigned threads,
                CodeCharChooser& chooser) {
  // Where each part begins among the texts.
  std::vector<size_t> parts;
  // Starting with a full count makes the first text open a part. Texts of 40, 30 and 10 KiB give
  // parts that begin at 0 and 2, and the closing entry 3 marks where the last part ends.
  size_t bytes = kCountPartBytes;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (bytes >= kCountPartBytes) {
      parts.push_back(i);
      bytes = 0;
    }
    bytes += texts[i].size();
  }
  parts.push_back(texts.size());
  const size_t part_count = parts.size() - 1;
  if (threads == 0 || part_count < 2) {
    for (std::string_view text : texts) chooser.Add(text);
    return;
  }
  // One part is left for the caller's thread. counts gets its full size before any thread starts,
  // since each thread keeps a reference into it.
  const size_t helpers = std::min<size_t>(threads, part_count - 1);
  std::vector<CodeCharChooser> counts(helpers);
  std::atomic<size_t> next{0};
  auto count = [&](CodeCharChooser& into) {
    for (size_t p = next.fetch_add(1); p < part_count; p = next.fetch_add(1)) {
      for (size_t i = parts[p]; i < parts[p + 1]; ++i) into.Add(texts[i]);
    }
  };
  std::vector<std::thread> started;
  started.reserve(helpers);
  for (size_t t = 0; t < helpers; ++t) {
    try {
      started.emplace_back(count, std::ref(counts[t]));
    } catch (const std::exception&) {
      break;  // the caller's thread takes the parts left
    }
  }
  count(chooser);
  for (std::thread& t : started) t.join();
  for (const CodeCharChooser& c : counts) chooser.Merge(c);
}

PackingPipeline::PackingPipeline(const CompressionInfo& info, unsigned workers,
                                 size_t batch_bytes, size_t max_batches)
    : info_(info),
      batch_bytes_(batch_bytes),
      max_batches_(std::max<size_t>(max_batches, 1)),
      packer_(info) {
  threads_.reserve(workers);
  for (size_t w = 0; w < workers; ++w) {
    try {
      threads_.emplace_back(&PackingPipeline::Work, this);
    } catch (const std::exception&) {
      break;  // the caller packs what no worker takes
    }
  }
}

PackingPipeline::~PackingPipeline() {
  {
    // Setting stop_ under the mutex keeps a worker from testing it and then sleeping through the
    // notice. Batches not begun are dropped; one being packed is finished before its thread joins.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool PackingPipeline::Full() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_.size() >= max_batches_;
}

PackingPipeline::Ticket PackingPipeline::Add(std::string_view text,
                                             std::string&& own, bool ended,
                                             NibblePacker::EndForm form) {
  if (!open_) {
    if (spare_.empty()) {
      open_ = std::make_unique<Batch>();
    } else {
      open_ = std::move(spare_.back());
      spare_.pop_back();
    }
    open_->count = 0;
    open_->text_bytes = 0;
    open_->done = false;
    open_->failure = nullptr;
  }
  Batch& batch = *open_;
  // A recycled batch keeps its old items, so count, not items.size(), tells how many are in use.
  if (batch.count == batch.items.size()) batch.items.emplace_back();
  Item& item = batch.items[batch.count];
  // The ticket is made before Submit can raise given_. With 32 KiB batches, two texts of 20 KiB
  // get {0, 0} and {0, 1}; the second fills the batch, so the next text gets {1, 0}.
  const Ticket ticket{given_, static_cast<uint32_t>(batch.count)};
  ++batch.count;
  item.text = text;
  item.own = std::move(own);
  item.ended = ended;
  item.form = form;
  batch.text_bytes += text.size() + item.own.size();
  if (batch.text_bytes >= batch_bytes_) Submit();
  return ticket;
}

void PackingPipeline::Submit() {
  if (!open_ || open_->count == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.push_back(std::move(open_));
    ++given_;
  }
  if (!threads_.empty()) work_.notify_one();
}

bool PackingPipeline::Ready(const Ticket& ticket) {
  // The open batch is not in held_ yet, so At would index past its end. given_ changes only on the
  // caller's thread and can be read here without the lock.
  if (ticket.batch == given_) return false;  // still being filled
  std::lock_guard<std::mutex> lock(mutex_);
  return At(ticket.batch).done;
}

bool PackingPipeline::Take(const Ticket& ticket, std::string& out) {
  if (ticket.batch == given_) Submit();
  std::unique_lock<std::mutex> lock(mutex_);
  // The reference stays good while the lock is released below: only this thread removes batches
  // from held_, and each lives in its own allocation.
  Batch& batch = At(ticket.batch);
  while (!batch.done) {
    // If a worker is packing batch 5 while 6 and 7 wait, a Take from 5 packs 6 here, then looks at
    // 5 again.
    if (claimed_ < given_) {
      // A batch that no worker has begun (this one, or while a worker has
      // this one, one after it): packed here rather than waited for.
      Batch& next = At(claimed_++);
      lock.unlock();
      try {
        Pack(next, packer_);
      } catch (...) {
        // Kept with the batch rather than thrown, since it may belong to a later batch than the
        // one asked for.
        next.failure = std::current_exception();
      }
      lock.lock();
      next.done = true;
    } else {
      done_.wait(lock, [&batch] { return batch.done; });
    }
  }
  lock.unlock();
  if (batch.failure) std::rethrow_exception(batch.failure);
  // Packed, the batch is the caller's alone until it is given again.
  const Item& item = batch.items[ticket.item];
  const size_t begin = ticket.item == 0 ? 0 : batch.items[ticket.item - 1].end;
  out.append(batch.packed, begin, item.end - begin);
  const bool packed = item.packed;
  // Counting alone decides when the oldest batch is used up, which is why texts must be taken in
  // the order added. first_ rises with the pop under one lock, so At keeps finding the right batch
  // for the workers.
  if (++taken_in_first_ == batch.count) {
    taken_in_first_ = 0;
    lock.lock();
    std::unique_ptr<Batch> spare = std::move(held_.front());
    held_.pop_front();
    ++first_;
    lock.unlock();
    for (size_t i = 0; i < spare->count; ++i) spare->items[i].own.clear();
    spare_.push_back(std::move(spare));
  }
  return packed;
}

void PackingPipeline::Work() {
  // A packer holds working nibbles between its steps, so no two threads may share one.
  NibblePacker packer(info_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || claimed_ < given_; });
    if (stop_) return;
    Batch& batch = At(claimed_++);
    lock.unlock();
    try {
      Pack(batch, packer);
    } catch (...) {
      // Out of memory, say: the caller meets it where it takes the batch.
      batch.failure = std::current_exception();
    }
    lock.lock();
    batch.done = true;
    done_.notify_all();
  }
}

void PackingPipeline::Pack(Batch& batch, NibblePacker& packer) {
  batch.packed.clear();
  for (size_t i = 0; i < batch.count; ++i) {
    Item& item = batch.items[i];
    // The view of own is made here, not in Add, because items may still grow there and move its
    // strings.
    const std::string_view text =
        item.own.empty() ? item.text : std::string_view{item.own};
    item.packed = item.ended ? packer.PackEnded(text, batch.packed, item.form)
                             : packer.Pack(text, batch.packed);
    item.end = batch.packed.size();
  }
}

}  // namespace lorvane
