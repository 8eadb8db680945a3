#include "export/packed_texts.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include "helpfile/decode/nibble_decoder.h"
#include "io/memory_input.h"
#include "io/output_buffer.h"

namespace lorvane::exporting {
namespace {

// Queued batches beyond one for each thread, before the reading thread
// decodes one itself.
constexpr size_t kMoreQueued = 2;
// What a worker's output buffer holds: more than a step of the decoder
// reserves.
constexpr size_t kRoom = 64 * 1024;

// The room of each string of a batch's texts, for many small pages.
constexpr size_t kTextChunk = 64 * 1024;
// Room left unused at the end of a batch's texts at most.
constexpr size_t kSlackKept = 4096;

// Appends what an OutputBuffer hands on to the last of `chunks`, the text
// begun last (at `start` of it) kept whole in one string: one that does
// not fit moves to a new string.
class ChunkFile : public OutputFile {
 public:
  void Write(const char* data, size_t size) override {
    std::string* last = chunks->empty() ? nullptr : &chunks->back();
    if (last == nullptr || last->capacity() - last->size() < size) {
      const size_t held = last ? last->size() - start : 0;
      const size_t room = std::max(kTextChunk, 2 * (held + size));
      if (last != nullptr && start == 0) {
        last->reserve(room);  // no other text is in it
      } else {
        std::string& next = chunks->emplace_back();
        next.reserve(room);
        if (held > 0) next.append(*last, start, held);
        if (last != nullptr) last->resize(start);
        start = 0;
        last = &next;
      }
    }
    last->append(data, size);
  }
  void Close() override {}
  // Begins the next text.
  void Begin() { start = chunks->empty() ? 0 : chunks->back().size(); }
  std::deque<std::string>* chunks = nullptr;
  size_t start = 0;
};

}  // namespace

struct PackedTexts::Worker {
  NibbleDecoder decoder;
  std::unique_ptr<char[]> room{new char[kRoom]};
};

PackedTexts::PackedTexts(unsigned workers)
    : workers_(std::clamp(workers, 1u, kMaxWorkers)),
      reader_worker_(std::make_unique<Worker>()) {}

PackedTexts::~PackedTexts() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void PackedTexts::Take(InputBuffer& in, int32_t length,
                       const CompressionInfo& info, size_t screen,
                       size_t page) {
  took_ = true;
  if (!open_) {
    open_ = std::make_unique<Batch>();
    open_->packed.reserve(kBatchBytes + InputBuffer::kSlack);
  }
  Item item;
  item.screen = screen;
  item.page = page;
  item.info = info;
  item.at = open_->packed.size();
  item.length = length;
  const size_t n = static_cast<size_t>(length);
  open_->packed.resize(item.at + n + InputBuffer::kSlack);
  in.ReadExact(reinterpret_cast<uint8_t*>(open_->packed.data() + item.at), n);
  open_->items.push_back(item);
  if (open_->packed.size() >= kBatchBytes) Dispatch();
}

void PackedTexts::Start() {
  started_ = true;
  for (unsigned i = 0; i < workers_; ++i) {
    try {
      threads_.emplace_back([this] { Loop(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

void PackedTexts::Dispatch() {
  if (!open_) return;
  if (!started_) Start();
  Batch* b = open_.get();
  batches_.push_back(std::move(open_));
  std::unique_lock lock(mu_);
  queue_.push_back(b);
  lock.unlock();
  work_.notify_one();
  lock.lock();
  // Too many waiting: the reading thread decodes the oldest itself.
  while (queue_.size() > threads_.size() + kMoreQueued) DecodeQueued(lock);
}

bool PackedTexts::DecodeQueued(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) return false;
  Batch* b = queue_.front();
  queue_.pop_front();
  lock.unlock();
  Decode(*b, *reader_worker_);
  lock.lock();
  ++decoded_;
  done_.notify_all();
  return true;
}

void PackedTexts::Loop() {
  Worker w;
  std::unique_lock lock(mu_);
  for (;;) {
    work_.wait(lock, [&] { return quit_ || !queue_.empty(); });
    if (quit_) return;
    Batch* b = queue_.front();
    queue_.pop_front();
    lock.unlock();
    Decode(*b, w);
    lock.lock();
    ++decoded_;
    done_.notify_all();
  }
}

void PackedTexts::Decode(Batch& b, Worker& w) {
  ChunkFile file;
  file.chunks = &b.texts;
  OutputBuffer out(file, w.room.get(), kRoom);
  MemoryInput nothing{std::string_view()};
  try {
    for (Item& item : b.items) {
      InputBuffer in(
          nothing, reinterpret_cast<const uint8_t*>(b.packed.data() + item.at),
          static_cast<size_t>(item.length), 0);
      file.Begin();
      w.decoder.DecodeText(in, item.length, item.info, out);
      out.Flush();
      // The last code took bytes after the body.
      if (in.Position() != item.length) {
        b.failed = true;
        break;
      }
      item.chunk = b.texts.empty() ? 0 : b.texts.size() - 1;
      item.begin = file.start;
      item.end = b.texts.empty() ? 0 : b.texts.back().size();
    }
  } catch (...) {
    b.failed = true;
  }
  std::string().swap(b.packed);
  if (b.failed) {
    b.texts.clear();
  } else if (!b.texts.empty() &&
             b.texts.back().capacity() - b.texts.back().size() > kSlackKept) {
    // The batch's last string, seldom full: what it does not hold is given
    // back (otherwise some 30 KiB a batch).
    b.texts.back().shrink_to_fit();
  }
}

bool PackedTexts::Finish(html::HelpContents& contents) {
  Dispatch();
  {
    std::unique_lock lock(mu_);
    while (DecodeQueued(lock)) {
    }
    done_.wait(lock, [&] { return decoded_ == batches_.size(); });
    quit_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  bool whole = true;
  for (const std::unique_ptr<Batch>& b : batches_) whole = whole && !b->failed;
  if (!whole) {
    batches_.clear();
    return false;
  }
  for (const std::unique_ptr<Batch>& b : batches_) {
    const size_t first = contents.texts.size();
    // Moved first: a short string's bytes move with it.
    for (std::string& t : b->texts) contents.texts.push_back(std::move(t));
    for (const Item& item : b->items) {
      if (item.end == item.begin) continue;  // an empty text
      contents.PageAt(item.screen, item.page).text =
          std::string_view{contents.texts[first + item.chunk]}.substr(
              item.begin, item.end - item.begin);
    }
  }
  batches_.clear();
  return true;
}

}  // namespace lorvane::exporting
