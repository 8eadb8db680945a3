// Screen text decoded on worker threads while the reader reads on.
//
// A text record's body can be decoded knowing only the compression info in
// force and its own bytes (and, for a last code that runs past the body, the
// two bytes after it). The reader hands bodies over here instead of decoding
// them itself and goes on with the next records. The bodies are gathered in
// batches; a worker decodes a batch into a buffer of its own, the bytes that
// the reader's handler wrote around each text included, while the reader's
// thread reads on. The thread that finishes the batch next in file order
// writes it to the help source file, and those after it that are finished,
// gathered into writes of up to kWriteChunk bytes as the reader's own output
// buffer writes them; one thread writes at a time. The reader's thread
// decodes or writes a batch itself where it would otherwise wait for one,
// and with one worker (two processors) decodes a queued batch while the
// worker is busy with another.
//
// Nothing that the run shows changes. Every byte written after a handed-over
// text waits here until that text is written, and so does every console
// byte (the working indicator). A text whose decoding stops (a nested
// repeat, a last code that runs past the body, a read that fails or comes to
// the end of the help file) is written as far as it was decoded before the
// stop, and its stop is the run's stop, even when the reader met a later
// stop first; everything after it is dropped. Settle() is where that
// happens: the driver calls it before it reports any stop or the end.
//
// The pipeline is bounded: a few batches at most are in flight, each of at
// most kBatchBytes of bodies, and the bytes written after the last text are
// held up to kMaxHeld, so that memory stays flat whatever the help file.
#ifndef LORVANE_DECODE_TEXT_PIPELINE_H_
#define LORVANE_DECODE_TEXT_PIPELINE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "format/format.h"
#include "helpfile/decode/nibble_decoder.h"
#include "io/input_buffer.h"
#include "io/io.h"
#include "io/output_buffer.h"

namespace lorvane {

class TextPipeline : public OutputFile {
 public:
  // Bodies shorter than this are decoded in place: handing them over costs
  // more than their decoding.
  static constexpr int32_t kMinBody = 128;
  // With one worker (two processors) only bodies of this much are handed
  // over: a smaller one takes the reader's thread less time to decode than
  // to hand over and to wait its turn for a processor, since a scheduler
  // may well wake the worker on the reader's own processor.
  static constexpr int32_t kMinBodyOneWorker = 8192;
  // A batch is handed to a worker once its bodies hold this much.
  static constexpr size_t kBatchBytes = 60 * 1024;
  // Bytes held after the last text before the pipeline waits for the texts
  // and writes them out.
  static constexpr size_t kMaxHeld = 64 * 1024;
  // The decoded batches are gathered up to this much before they are
  // written out, each write ending at a multiple of it in the file: a file
  // written in large pieces that line up with its blocks takes less time
  // to write, to close and to truncate when it is written again.
  static constexpr size_t kWriteChunk = 256 * 1024;
  // Workers at most: each more batch in flight costs memory.
  static constexpr unsigned kMaxWorkers = 6;
  // With this many workers asked for (processors beside the reader's), an
  // idle worker spins for a while before it sleeps: the reader's thread and
  // it each have a processor of their own, with one to spare.
  static constexpr unsigned kMinWorkersToSpin = 3;

  // Writes to `file` and `console`; starts `workers` (1 to kMaxWorkers)
  // decoding threads when the first body is taken.
  TextPipeline(OutputFile& file, ConsoleOutput& console, unsigned workers);
  ~TextPipeline() override;
  TextPipeline(const TextPipeline&) = delete;
  TextPipeline& operator=(const TextPipeline&) = delete;

  // The OutputFile below the help source file's OutputBuffer: bytes written
  // after a handed-over text are held until that text is written.
  void Write(const char* data, size_t size) override;
  void Close() override;

  // Console bytes, shown once every text handed over before them is written.
  void WriteConsole(std::string_view text);

  // Whether a body of `length` bytes is handed over. Starts the threads on
  // the first that is; false for all when they could not be started.
  bool Takes(int32_t length) {
    if (length < min_body_) return false;
    if (!started_) Start();
    return usable_;
  }
  // Reads the body of `length` bytes at `in`'s position (and looks at the
  // bytes after it, which its last code may take) and hands it over, to be
  // decoded with the characters of `info`. What `out` holds is written
  // before the text. `record_end` is where the body's record ends.
  void HandOver(InputBuffer& in, int32_t length, const CompressionInfo& info,
                int64_t record_end, OutputBuffer& out);
  // Marks the end of the record of the text handed over last: what `out`
  // holds belongs to that record, and is written even when its last code
  // ran past the body.
  void EndOfRecord(OutputBuffer& out);

  // With `on`, the workers decode every code by the plain step.
  void set_plain_only(bool on) { plain_only_ = on; }

  // True once a body was handed over: from then on console bytes go through
  // WriteConsole.
  bool active() const { return usable_; }
  // True while texts are in flight.
  bool busy() const {
    return open_ != nullptr || unwritten_.load(std::memory_order_acquire) > 0;
  }
  // Shows the console bytes of the texts written so far; throws the stop of
  // a text whose decoding stopped.
  void Poll();
  // Waits for every text handed over to be written, in order. Throws the
  // stop of the first one whose decoding (or writing) stopped; after that
  // the pipeline drops every write.
  void Settle();
  // Once Settle has returned after the last text: lets the threads end
  // while the run closes its files, so that the destructor finds them
  // ended. No body is taken after it; what is written goes to the file.
  void EndThreads();

 private:
  struct Item;
  struct Batch;
  void Start();
  void AddWorker();
  void WorkerLoop();
  void AwaitBatchBriefly();
  // Marks `b` decoded, then writes what is ready; `lock` holds mu_ on entry
  // and on return (and not while a batch is decoded or written).
  void Finish(Batch* b, std::unique_lock<std::mutex>& lock);
  // Unless another thread is writing, writes the batches at the front of
  // in_flight_ that are decoded; the same lock.
  void WriteReady(std::unique_lock<std::mutex>& lock);
  // Writes the front batch of in_flight_, and releases its console bytes or
  // tells its stop; the same lock.
  void WriteFront(std::unique_lock<std::mutex>& lock);
  // On the reader's thread, until `enough` holds or a stop: writes what is
  // ready, else decodes the oldest queued batch, else waits for a batch to
  // be written; the same lock.
  template <typename Enough>
  void WorkUntil(std::unique_lock<std::mutex>& lock, Enough enough);
  static void DecodeItem(const Item& item, const char* after,
                         NibbleDecoder& decoder, OutputBuffer& out);
  static void DecodeBatch(Batch& b, NibbleDecoder& decoder);
  // Bytes for the file, gathered in chunk_; what chunk_ holds, written out;
  // and a write to the file, counted in written_. The thread that writes
  // uses them while batches are in flight, the reader's thread once none
  // is.
  void PutChunk(const char* data, size_t size);
  void FlushChunk();
  void WriteFile(const char* data, size_t size);
  // The file as writer_out_ writes it, through WriteFile.
  class FileWriter : public OutputFile {
   public:
    explicit FileWriter(TextPipeline& pipeline) : pipeline_(pipeline) {}
    void Write(const char* data, size_t size) override {
      pipeline_.WriteFile(data, size);
    }
    void Close() override {}

   private:
    TextPipeline& pipeline_;
  };
  // Hands the open batch to the workers.
  void Dispatch();
  // Decodes the oldest queued batch on the reader's thread, unless none is
  // queued or, without `always`, a worker waits for it; the same lock.
  bool HelpDecode(std::unique_lock<std::mutex>& lock, bool always);
  // Shows the console bytes that the writer released; throws its stop.
  void ShowConsole(std::unique_lock<std::mutex>& lock);
  // The same when the writer has released any.
  void ShowWritten();

  OutputFile& file_;
  ConsoleOutput& console_;
  const unsigned workers_;
  const int32_t min_body_;
  const bool spin_;
  static constexpr std::chrono::microseconds kSpinTime{200};
  // Batches beyond one for each worker.
  static constexpr unsigned kMoreBatches = 4;
  const size_t output_capacity_;  // of each batch
  bool plain_only_ = false;
  bool started_ = false;
  bool usable_ = false;
  std::vector<std::unique_ptr<Batch>> batches_;
  std::vector<std::thread> threads_;
  std::unique_ptr<char[]> chunk_;
  size_t chunk_size_ = 0;
  uint64_t written_ = 0;  // bytes handed to file_
  FileWriter file_writer_{*this};
  // For the thread that writes: the texts that did not fit in their
  // batch's output.
  NibbleDecoder writer_decoder_;
  std::optional<OutputBuffer> writer_out_;

  // Shared, under mu_.
  std::mutex mu_;
  std::condition_variable work_ready_;   // queue_ or quit_
  std::condition_variable batch_freed_;  // a batch written, or a stop
  std::deque<Batch*> queue_;             // to decode
  std::deque<Batch*> in_flight_;         // to write, in file order
  std::vector<Batch*> free_;
  // Console bytes of the texts written, to be shown by the reader's thread.
  std::string ready_console_;
  std::exception_ptr stop_;
  // Set with ready_console_ or stop_, for the reader's thread to look.
  std::atomic<bool> attention_{false};
  // Set with stop_: from then on nothing more is written or shown.
  std::atomic<bool> halted_{false};
  bool quit_ = false;
  bool writing_ = false;       // a thread writes the front batches
  unsigned idle_workers_ = 0;  // workers waiting for a batch
  bool spinning_ = false;      // one of them spins
  // Read without mu_ by the spinning worker: queue_.size() and quit_.
  std::atomic<size_t> queued_{0};
  std::atomic<bool> quitting_{false};
  // Batches handed on and not yet written.
  std::atomic<int> unwritten_{0};

  // The reader's thread only.
  Batch* open_ = nullptr;         // gathering bodies
  NibbleDecoder reader_decoder_;  // for HelpDecode
  // Bytes written since the last text handed over (or its record's end).
  std::string held_;
  // Console bytes since the last text handed over or batch handed on.
  std::string console_held_;
  bool stopped_ = false;
};

}  // namespace lorvane

#endif  // LORVANE_DECODE_TEXT_PIPELINE_H_
