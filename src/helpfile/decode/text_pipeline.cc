#include "helpfile/decode/text_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "format/fatal_error.h"

namespace lorvane {
namespace {

// The bytes after a body that its last code may take: a repeat of a literal
// byte begun in the body's last high half takes two more.
constexpr size_t kTail = 2;
// Each body's bytes are followed by zero bytes, for the decoder's word loads.
constexpr size_t kItemRoom = kTail + InputBuffer::kSlack;
// The bodies of one batch: one of the largest length on its own, or
// smaller ones up to kBatchBytes and one more.
constexpr size_t kBatchInput = kMaxRecordBody + kItemRoom;
// The decoder asks for this much room at a time and keeps some free.
constexpr size_t kDecoderRoom = 4096 + 256;
// The output room of a batch: its texts, and the bytes written around them
// (held bytes are at most kMaxHeld, and a batch is handed on once its own
// reach kMaxHeld). The texts' room is a share of kTextBudget, at least
// kMinTextRoom, where text mostly fits; at most what the bodies of a batch
// can write, a repeat of 3 nibbles writing 34 bytes. A text that does not fit
// is decoded by the writing thread straight into the help source file.
constexpr size_t kTextBudget = 6 << 20;
constexpr size_t kMinTextRoom = 512 * 1024;
constexpr size_t kMaxText =
    2 * kMaxRepeat * (2 * kBatchInput / 3 + 1) + kDecoderRoom;
constexpr size_t kMaxAround = 3 * TextPipeline::kMaxHeld;

// How a body's bytes end: as the help file ended there, or with the failure
// of the read that came next.
class BodyEnd : public InputFile {
 public:
  // The failure is kept to be rethrown where the body ends: no exception
  // object is left unthrown.
  explicit BodyEnd(std::exception_ptr failure)
      // NOLINTNEXTLINE(bugprone-throw-keyword-missing)
      : failure_(std::move(failure)) {}
  size_t Read(uint8_t*, size_t) override {
    if (failure_) std::rethrow_exception(failure_);
    return 0;
  }
  void Close() override {}

 private:
  std::exception_ptr failure_;
};

// Below a worker's OutputBuffer, which lies in the batch's output: a flush
// means that the text does not fit there.
struct OutOfRoom {};
class NoFlush : public OutputFile {
 public:
  void Write(const char*, size_t) override { throw OutOfRoom(); }
  void Close() override {}
};

}  // namespace

struct TextPipeline::Item {
  size_t around_at = 0;  // where its bytes in the batch's `around` begin
  size_t before = 0;  // bytes of the batch's `around` written before the text
  const uint8_t* data = nullptr;  // the body's bytes and those after it
  size_t size = 0;
  int32_t length = 0;      // the body's length as its record says
  std::exception_ptr end;  // how the bytes end; null: the help file ends
  CompressionInfo info;
  int64_t body_position = 0;
  int64_t record_end = 0;
  size_t after = 0;  // bytes of `around` of the text's record after it
  // Console bytes of the batch written before the item was handed over.
  size_t console_before = 0;
};

struct TextPipeline::Batch {
  // Set by the reader's thread before the batch is queued (`console` also
  // after, while it holds the text handed over last).
  std::string around;  // the bytes written around the texts, in order
  std::unique_ptr<uint8_t[]> input{new uint8_t[kBatchInput]};
  size_t input_size = 0;
  std::vector<Item> items;
  std::string console;
  bool plain_only = false;
  // Set by the worker: the texts with the bytes around them, the count of
  // items written whole and the stop of the next one.
  explicit Batch(size_t capacity)
      : output(new char[capacity]), output_capacity(capacity) {}
  std::unique_ptr<char[]> output;
  size_t output_capacity;
  size_t output_size = 0;
  size_t whole_items = 0;
  // The first item that did not fit in `output` (its `before` bytes did),
  // or items.size(); from it on the writing thread decodes.
  size_t decoded_items = 0;
  std::exception_ptr stop;
  bool done = false;  // under mu_

  void Clear() {
    around.clear();
    input_size = 0;
    items.clear();
    console.clear();
  }
};

TextPipeline::TextPipeline(OutputFile& file, ConsoleOutput& console,
                           unsigned workers)
    : file_(file),
      console_(console),
      workers_(std::clamp(workers, 1u, kMaxWorkers)),
      min_body_(workers_ == 1 ? kMinBodyOneWorker : kMinBody),
      spin_(workers >= kMinWorkersToSpin),
      output_capacity_(std::clamp(kTextBudget / (workers_ + kMoreBatches),
                                  kMinTextRoom, kMaxText) +
                       kMaxAround) {}

TextPipeline::~TextPipeline() {
  EndThreads();
  for (std::thread& t : threads_) t.join();
}

void TextPipeline::EndThreads() {
  started_ = true;  // and no thread is started after
  usable_ = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
    quitting_.store(true, std::memory_order_relaxed);
    queue_.clear();
    queued_.store(0, std::memory_order_relaxed);
  }
  work_ready_.notify_all();
}

// One worker; more workers and batches come as the work asks for them.
void TextPipeline::Start() {
  started_ = true;
  chunk_.reset(new char[kWriteChunk]);
  try {
    threads_.emplace_back([this] { WorkerLoop(); });
  } catch (const std::system_error&) {
    // Without it, every body is decoded in place.
  }
  usable_ = !threads_.empty();
}

// Another worker when every worker is busy: a thread is started only when
// it finds work.
void TextPipeline::AddWorker() {
  if (threads_.size() >= workers_) return;
  try {
    threads_.emplace_back([this] { WorkerLoop(); });
  } catch (const std::system_error&) {
    // The workers there are do the work.
  }
}

void TextPipeline::PutChunk(const char* data, size_t size) {
  while (size != 0) {
    const size_t full =
        kWriteChunk - static_cast<size_t>(written_ % kWriteChunk);
    const size_t n = std::min(size, full - chunk_size_);
    std::memcpy(chunk_.get() + chunk_size_, data, n);
    chunk_size_ += n;
    data += n;
    size -= n;
    if (chunk_size_ == full) FlushChunk();
  }
}

// What chunk_ held is gone from it even when the write fails.
void TextPipeline::FlushChunk() {
  if (chunk_size_ == 0) return;
  const size_t size = chunk_size_;
  chunk_size_ = 0;
  WriteFile(chunk_.get(), size);
}

void TextPipeline::WriteFile(const char* data, size_t size) {
  file_.Write(data, size);
  written_ += size;
}

// Spins while no batch is queued, for at most kSpinTime: a batch handed on
// meanwhile is taken without the reader's thread having to wake a sleeping
// worker, which costs it a system call and more time than the spinning.
void TextPipeline::AwaitBatchBriefly() {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  while (queued_.load(std::memory_order_relaxed) == 0 &&
         !quitting_.load(std::memory_order_relaxed)) {
    for (int i = 0; i < 64; ++i) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) break;
  }
}

void TextPipeline::WorkerLoop() {
  NibbleDecoder decoder;
  for (;;) {
    Batch* b;
    {
      std::unique_lock<std::mutex> lock(mu_);
      ++idle_workers_;
      // One worker at a time spins, where processors are to spare; a batch
      // queued while it spins is left to it, unwoken.
      if (spin_ && !spinning_ && queue_.empty() && !quit_) {
        spinning_ = true;
        lock.unlock();
        AwaitBatchBriefly();
        lock.lock();
        spinning_ = false;
      }
      work_ready_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      --idle_workers_;
      if (quit_) return;
      b = queue_.front();
      queue_.pop_front();
      queued_.store(queue_.size(), std::memory_order_relaxed);
    }
    DecodeBatch(*b, decoder);
    std::unique_lock<std::mutex> lock(mu_);
    Finish(b, lock);
  }
}

void TextPipeline::Finish(Batch* b, std::unique_lock<std::mutex>& lock) {
  b->done = true;
  WriteReady(lock);
}

void TextPipeline::WriteReady(std::unique_lock<std::mutex>& lock) {
  if (writing_) return;  // that thread takes the batch in its turn
  writing_ = true;
  while (!quit_ && !stop_ && !in_flight_.empty() && in_flight_.front()->done) {
    WriteFront(lock);
  }
  writing_ = false;
}

template <typename Enough>
void TextPipeline::WorkUntil(std::unique_lock<std::mutex>& lock,
                             Enough enough) {
  while (!stop_ && !enough()) {
    if (!writing_ && !in_flight_.empty() && in_flight_.front()->done) {
      WriteReady(lock);
    } else if (!HelpDecode(lock, true)) {
      batch_freed_.wait(lock);
    }
  }
}

// Decodes `item` from its bytes into `out` as the reader would have at its
// place; throws what the reader would have thrown there, the framing
// check's stop for a last code that ran past the body included, once the
// rest of the record (`after`) is written.
void TextPipeline::DecodeItem(const Item& item, const char* after,
                              NibbleDecoder& decoder, OutputBuffer& out) {
  BodyEnd end(item.end);
  InputBuffer in(end, item.data, item.size, item.body_position);
  decoder.DecodeText(in, item.length, item.info, out);
  out.Write(std::string_view(after, item.after));
  const int64_t end_position = in.Position();
  if (end_position != item.body_position + item.length) {
    throw FatalErrorStop(end_position, FatalKind::kBadRecord, item.record_end);
  }
}

// The items in order into the batch's output, with the bytes around them;
// the first that stops ends the batch, and the first that does not fit is
// left with the rest to the writing thread.
void TextPipeline::DecodeBatch(Batch& b, NibbleDecoder& decoder) {
  decoder.set_plain_only(b.plain_only);
  char* o = b.output.get();
  char* const output_end = o + b.output_capacity;
  b.whole_items = 0;
  b.stop = nullptr;
  b.decoded_items = b.items.size();
  for (const Item& item : b.items) {
    const char* around = b.around.data() + item.around_at;
    const size_t room = static_cast<size_t>(output_end - o);
    if (room < item.before + item.after + kDecoderRoom) {
      b.decoded_items = b.whole_items;
      break;
    }
    NoFlush no_flush;
    OutputBuffer out(no_flush, o, room);
    out.Write(std::string_view(around, item.before));
    try {
      DecodeItem(item, around + item.before, decoder, out);
    } catch (const OutOfRoom&) {
      b.decoded_items = b.whole_items;
      break;
    } catch (...) {
      o += out.Buffered();
      b.stop = std::current_exception();
      break;
    }
    o += out.Buffered();
    ++b.whole_items;
  }
  b.output_size = static_cast<size_t>(o - b.output.get());
}

// Texts that did not fit in their batch's output are decoded here, straight
// into the file. A batch that stopped, or a write that failed, ends it all.
void TextPipeline::WriteFront(std::unique_lock<std::mutex>& lock) {
  Batch* b = in_flight_.front();
  lock.unlock();
  std::exception_ptr failure;
  size_t whole_items = b->whole_items;
  try {
    if (b->output_size != 0) PutChunk(b->output.get(), b->output_size);
    if (!b->stop && b->decoded_items < b->items.size()) {
      FlushChunk();
      if (!writer_out_) writer_out_.emplace(file_writer_);
      writer_decoder_.set_plain_only(b->plain_only);
      for (size_t i = b->decoded_items; i < b->items.size(); ++i) {
        const Item& item = b->items[i];
        const char* around = b->around.data() + item.around_at;
        writer_out_->Write(std::string_view(around, item.before));
        DecodeItem(item, around + item.before, writer_decoder_, *writer_out_);
        whole_items = i + 1;
      }
      writer_out_->Flush();
    }
    // The bytes before a stop are written before it is told.
    if (b->stop) FlushChunk();
  } catch (...) {
    failure = std::current_exception();
    if (writer_out_) writer_out_->FlushAfterStop();
  }
  lock.lock();
  in_flight_.pop_front();
  if (failure || b->stop) {
    // The console bytes before the item that stopped.
    if (whole_items < b->items.size()) {
      ready_console_.append(b->console, 0,
                            b->items[whole_items].console_before);
    }
    stop_ = failure ? failure : b->stop;
    halted_.store(true, std::memory_order_release);
    in_flight_.clear();
    attention_.store(true, std::memory_order_release);
    unwritten_.store(0, std::memory_order_release);
  } else {
    if (!b->console.empty()) {
      ready_console_ += b->console;
      attention_.store(true, std::memory_order_release);
    }
    free_.push_back(b);
    unwritten_.fetch_sub(1, std::memory_order_release);
  }
  batch_freed_.notify_all();
}

void TextPipeline::ShowConsole(std::unique_lock<std::mutex>& lock) {
  std::string shown;
  shown.swap(ready_console_);
  std::exception_ptr stop = stop_;
  if (stop) stopped_ = true;
  attention_.store(false, std::memory_order_relaxed);
  lock.unlock();
  if (!shown.empty()) console_.Write(shown);
  if (stop) {
    open_ = nullptr;
    held_.clear();
    std::rethrow_exception(stop);
  }
}

void TextPipeline::Write(const char* data, size_t size) {
  // After a text that stopped nothing is written; Poll or Settle tells.
  if (stopped_ || halted_.load(std::memory_order_acquire)) return;
  if (busy()) {
    if (held_.size() + size <= kMaxHeld) {
      held_.append(data, size);
      return;
    }
    Settle();
  }
  FlushChunk();
  if (!held_.empty()) {
    std::string held;
    held.swap(held_);
    WriteFile(held.data(), held.size());
  }
  WriteFile(data, size);
}

void TextPipeline::Close() {
  Settle();
  file_.Close();
}

// Console bytes written while texts are in flight are held here and then
// go with the batch gathering at the time (a text handed over, a batch
// handed on), to be shown once every text before them is written.
void TextPipeline::WriteConsole(std::string_view text) {
  if (stopped_) return;
  if (busy()) {
    console_held_.append(text);
    return;
  }
  ShowWritten();
  if (console_held_.empty()) {
    console_.Write(text);
    return;
  }
  console_held_.append(text);
  std::string shown;
  shown.swap(console_held_);
  console_.Write(shown);
}

void TextPipeline::ShowWritten() {
  if (attention_.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> lock(mu_);
    ShowConsole(lock);
  }
}

void TextPipeline::HandOver(InputBuffer& in, int32_t length,
                            const CompressionInfo& info, int64_t record_end,
                            OutputBuffer& out) {
  out.Flush();
  const size_t n = static_cast<size_t>(length);
  if (open_ != nullptr && (open_->input_size + n + kItemRoom > kBatchInput ||
                           open_->around.size() >= kMaxHeld)) {
    Dispatch();
    if (open_ != nullptr) {
      // A text before this one stopped the run, so the full batch was not
      // handed on: the stop is told now, and nothing more goes into it.
      std::unique_lock<std::mutex> lock(mu_);
      ShowConsole(lock);
    }
  }
  if (open_ == nullptr) {
    std::unique_lock<std::mutex> lock(mu_);
    // One batch gathering, one being written, one for each worker and a
    // few more, so that the writing thread seldom waits for a slow one.
    if (free_.empty() && batches_.size() < workers_ + kMoreBatches) {
      lock.unlock();
      batches_.push_back(std::make_unique<Batch>(output_capacity_));
      lock.lock();
      free_.push_back(batches_.back().get());
    }
    WorkUntil(lock, [this] { return !free_.empty(); });
    if (stop_) ShowConsole(lock);
    open_ = free_.back();
    free_.pop_back();
    lock.unlock();
    open_->Clear();
    open_->plain_only = plain_only_;
  }
  Batch& b = *open_;
  b.console += console_held_;
  console_held_.clear();
  Item& item = b.items.emplace_back();
  item.around_at = b.around.size();
  item.before = held_.size();
  b.around += held_;
  held_.clear();
  item.body_position = in.Position();
  uint8_t* data = b.input.get() + b.input_size;
  size_t got = in.ReadAvailable(data, n, item.end);
  if (got == n && !item.end) got += in.Peek(data + got, kTail, item.end);
  std::memset(data + got, 0, InputBuffer::kSlack);
  b.input_size += got + InputBuffer::kSlack;
  item.data = data;
  item.size = got;
  item.length = length;
  item.info = info;
  item.record_end = record_end;
  item.console_before = b.console.size();
}

void TextPipeline::EndOfRecord(OutputBuffer& out) {
  out.Flush();
  // The text handed over last is the open batch's last.
  if (open_ == nullptr || open_->items.empty()) return;
  open_->items.back().after = held_.size();
  open_->around += held_;
  held_.clear();
  if (open_->input_size >= kBatchBytes || open_->around.size() >= kMaxHeld) {
    Dispatch();
  }
}

void TextPipeline::Dispatch() {
  if (open_ == nullptr) return;
  open_->console += console_held_;
  console_held_.clear();
  bool all_busy;
  bool to_spinner;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return;  // Poll or Settle tells
    open_->done = false;
    in_flight_.push_back(open_);
    queue_.push_back(open_);
    queued_.store(queue_.size(), std::memory_order_relaxed);
    unwritten_.fetch_add(1, std::memory_order_release);
    all_busy = idle_workers_ < queue_.size();
    to_spinner = spinning_ && queue_.size() == 1;
  }
  open_ = nullptr;
  if (!to_spinner) work_ready_.notify_one();
  if (all_busy) AddWorker();
  if (workers_ == 1) {
    std::unique_lock<std::mutex> lock(mu_);
    HelpDecode(lock, false);
  }
}

// With one worker (two processors), the reader's thread decodes the oldest
// queued batch itself while the worker decodes another: the reading is
// then ahead of the decoding, and the two processors decode side by side.
// The batches are written in file order whoever decoded them.
bool TextPipeline::HelpDecode(std::unique_lock<std::mutex>& lock, bool always) {
  if (stop_ || queue_.empty() || (idle_workers_ > 0 && !always)) return false;
  Batch* b = queue_.front();
  queue_.pop_front();
  queued_.store(queue_.size(), std::memory_order_relaxed);
  lock.unlock();
  DecodeBatch(*b, reader_decoder_);
  lock.lock();
  Finish(b, lock);
  return true;
}

void TextPipeline::Poll() {
  ShowWritten();
  if (!busy() && !console_held_.empty()) {
    std::string shown;
    shown.swap(console_held_);
    console_.Write(shown);
  }
}

void TextPipeline::Settle() {
  if (stopped_) return;
  Dispatch();
  std::unique_lock<std::mutex> lock(mu_);
  WorkUntil(lock, [this] { return in_flight_.empty(); });
  ShowConsole(lock);
  if (!console_held_.empty()) {
    std::string shown;
    shown.swap(console_held_);
    console_.Write(shown);
  }
  FlushChunk();
  if (!held_.empty()) {
    std::string held;
    held.swap(held_);
    WriteFile(held.data(), held.size());
  }
}

}  // namespace lorvane
