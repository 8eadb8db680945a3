// Screen texts decoded on a few threads while the help file is read on.
//
// The reader hands a text's packed body over (HelpReader::set_packed_taker)
// and goes on with the next records; the bodies are gathered in batches,
// each decoded by a worker into a string of its own. Once the reading is
// done, Finish waits for every batch, the reading thread decoding what is
// still queued, and gives each page its text.
//
// A body is decoded from its own bytes alone. One whose decoding stops, or
// whose last code would take bytes after it, is not decoded here: Finish
// says so, and the caller reads the help file again with every text decoded
// in place, as that reading stops where it does. The batches in flight are
// bounded, so that memory stays flat whatever the help file.
#ifndef LORVANE_EXPORT_PACKED_TEXTS_H_
#define LORVANE_EXPORT_PACKED_TEXTS_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "format/format.h"
#include "html/help_contents.h"
#include "io/input_buffer.h"

namespace lorvane::exporting {

class PackedTexts {
 public:
  // Bodies shorter than this are decoded in place.
  static constexpr int32_t kMinBody = 128;
  // A batch is handed to a worker once its bodies hold this much.
  static constexpr size_t kBatchBytes = 64 * 1024;
  // Workers at most.
  static constexpr unsigned kMaxWorkers = 2;

  // Starts up to `workers` (1 to kMaxWorkers) threads with the first batch.
  explicit PackedTexts(unsigned workers);
  ~PackedTexts();
  PackedTexts(const PackedTexts&) = delete;
  PackedTexts& operator=(const PackedTexts&) = delete;

  // Reads the body of `length` bytes at `in`'s position, the text of page
  // `page` of screen `screen`, to be decoded with the characters of `info`.
  void Take(InputBuffer& in, int32_t length, const CompressionInfo& info,
            size_t screen, size_t page);
  // True once a body was taken.
  bool took() const { return took_; }
  // Waits for every body taken, and gives the pages of `contents` their
  // texts, kept in contents.texts. False when a body could not be decoded
  // on its own: the texts are then not given.
  bool Finish(html::HelpContents& contents);

 private:
  struct Item {
    size_t screen = 0;
    size_t page = 0;
    CompressionInfo info{};
    size_t at = 0;  // where the body is in `packed`
    int32_t length = 0;
    // Where its text is: in texts[chunk], from `begin` to `end`.
    size_t chunk = 0;
    size_t begin = 0;
    size_t end = 0;
  };
  struct Batch {
    std::string packed;  // each body followed by InputBuffer::kSlack zeros
    std::vector<Item> items;
    std::deque<std::string> texts;
    bool failed = false;
  };
  struct Worker;
  // Hands the open batch on.
  void Dispatch();
  void Start();
  void Loop();
  static void Decode(Batch& b, Worker& w);
  // Decodes the oldest queued batch on the calling thread; `lock` holds mu_.
  bool DecodeQueued(std::unique_lock<std::mutex>& lock);

  const unsigned workers_;
  bool took_ = false;
  bool started_ = false;
  std::unique_ptr<Batch> open_;
  std::vector<std::unique_ptr<Batch>> batches_;  // handed on, in file order
  std::unique_ptr<Worker> reader_worker_;
  std::vector<std::thread> threads_;

  // Shared, under mu_.
  std::mutex mu_;
  std::condition_variable work_;  // queue_ or quit_
  std::condition_variable done_;  // a batch decoded
  std::deque<Batch*> queue_;
  size_t decoded_ = 0;
  bool quit_ = false;
};

}  // namespace lorvane::exporting

#endif  // LORVANE_EXPORT_PACKED_TEXTS_H_
