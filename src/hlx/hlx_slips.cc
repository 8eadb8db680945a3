#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "hlx/hlx_reader_impl.h"

namespace lorvane {

// ---------------------------------------------------------------------------
// Slips: lines that read as the source says, but most likely are not what
// its editor meant. Each is a warning at its line.

namespace {

// The letters (and digits) of a word, upper-cased.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return u;
}

// Whether `a` becomes `b` by at most `most` letters added, dropped or
// changed.
bool WithinEdits(std::string_view a, std::string_view b, size_t most) {
  if (a.size() > b.size() + most || b.size() > a.size() + most) return false;
  std::vector<size_t> row(b.size() + 1), next(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      next[j] = std::min({row[j] + 1, next[j - 1] + 1,
                          row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    row.swap(next);
  }
  return row[b.size()] <= most;
}

// The directive that a text line starting with ';' and a word looks like,
// the word being no directive's own; empty when none.
std::string_view LooksLikeDirective(std::string_view line) {
  if (line.size() < 2 || line[0] != ';') return {};
  size_t end = 1;
  while (end < line.size() && (IsAsciiLetter(static_cast<uint8_t>(line[end])) ||
                               (line[end] >= '0' && line[end] <= '9'))) {
    ++end;
  }
  if (end == 1 ||
      (end < line.size() && line[end] != ' ' && line[end] != '\t')) {
    return {};
  }
  const std::string_view word = line.substr(0, end);
  constexpr std::string_view kOpenings[] = {hlx::kScreen, hlx::kPage};
  std::string_view nearest;
  auto consider = [&](std::string_view directive) {
    if (word == directive) return false;  // the directive itself
    const std::string upper = Upper(word);
    // A short word changed in two of its letters is most likely another
    // word; so at most one change below six letters.
    const size_t most = directive.size() - 1 < 6 ? 1 : 2;
    if (upper == directive || WithinEdits(upper, directive, most)) {
      if (nearest.empty()) nearest = directive;
    }
    return true;
  };
  for (const Directive& d : kDirectives) {
    if (!consider(d.word)) return {};
  }
  for (std::string_view o : kOpenings) {
    if (!consider(o)) return {};
  }
  return nearest;
}

}  // namespace

namespace {

// A thread beside the reading that takes what the reading hands it, in
// batches and in order, and does `work` with each batch. The reading waits
// only when the thread is kQueued batches behind.
template <typename T>
class BesideWorker {
 public:
  static constexpr size_t kBatch = 64;
  static constexpr size_t kQueued = 16;

  explicit BesideWorker(std::function<void(const std::vector<T>&)> work)
      : work_(std::move(work)) {
    filling_.reserve(kBatch);
    thread_ = std::thread([this] { Run(); });
  }
  ~BesideWorker() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  BesideWorker(const BesideWorker&) = delete;
  BesideWorker& operator=(const BesideWorker&) = delete;

  void Add(const T& t) {
    filling_.push_back(t);
    if (filling_.size() == kBatch) Hand();
  }
  // Hands on what the reading holds back for a batch.
  void Flush() { Hand(); }
  // All is handed on: the thread ends once it has done the work.
  void Close() {
    Hand();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
  }
  // After Close: waits for the thread, and throws what the work threw.
  void Finish() {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void Hand() {
    if (filling_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return queue_.size() < kQueued || failure_; });
    if (failure_) {
      filling_.clear();  // thrown again by Finish
      return;
    }
    queue_.push_back(std::move(filling_));
    filling_ = std::vector<T>();
    if (!spare_.empty()) {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    ready_.notify_one();
    filling_.reserve(kBatch);
  }
  void Run() {
    try {
      for (;;) {
        std::vector<T> batch;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          ready_.wait(lock,
                      [this] { return stop_ || done_ || !queue_.empty(); });
          if (stop_ || queue_.empty()) return;
          batch = std::move(queue_.front());
          queue_.pop_front();
        }
        room_.notify_one();
        work_(batch);
        batch.clear();
        const std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(std::move(batch));
      }
    } catch (...) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
      }
      room_.notify_one();
    }
  }

  const std::function<void(const std::vector<T>&)> work_;
  std::vector<T> filling_;  // the reading's, not yet handed on
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::vector<T>> queue_;
  std::vector<std::vector<T>> spare_;
  bool stop_ = false, done_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace

// The scans of the texts' lines on a thread beside the reading, each text
// with the ;WIDTH in force. The texts go on to the reading's observer in
// their order, from a thread of their own where the reading may take two,
// else from the scan's: a text is final once it is read, and a reading
// that fails later hands nothing on.
struct HlxReader::Impl::SlipScanner {
  // A text's lines; or, with `links`, the check of the links of the page
  // whose text came last against its `keywords` (`text` is its opening
  // line, at `base`).
  struct Scan {
    std::string_view text;
    size_t base = 0;
    long width = 0;
    size_t key = 0;
    size_t keywords = 0;
    bool links = false;
  };

  SlipScanner(const Impl& reader, bool two) {
    if (reader.observer != nullptr && two) {
      try {
        texts.emplace([observer = reader.observer](
                          const std::vector<std::string_view>& batch) {
          observer->Texts(batch);
        });
      } catch (const std::system_error&) {
        // One thread: the scan's hands the texts on.
      }
    }
    const bool hand_texts = reader.observer != nullptr && !texts;
    const Impl* r = &reader;
    scans.emplace([this, r, hand_texts](const std::vector<Scan>& batch) {
      batch_texts.clear();
      for (const Scan& s : batch) {
        if (s.links) {
          r->WarnOfLinks(s.text, s.base, marks, s.keywords, found, s.key);
        } else {
          marks = r->ScanText(s.text, s.base, s.width, found, s.key);
          if (hand_texts) batch_texts.push_back(s.text);
        }
      }
      if (hand_texts) r->observer->Texts(batch_texts);
    });
  }
  void Add(const Scan& scan) {
    scans->Add(scan);
    if (texts && !scan.links) texts->Add(scan.text);
  }
  void Flush() {
    scans->Flush();
    if (texts) texts->Flush();
  }
  // All texts are handed on: the warnings of their scans.
  WarningList Finish() {
    scans->Close();
    if (texts) texts->Close();
    scans->Finish();
    if (texts) texts->Finish();
    return std::move(found);
  }

  // The scan's own.
  WarningList found;
  size_t marks = 0;  // the last text's bytes 2
  std::vector<std::string_view> batch_texts;
  // Made last and so stopped first: their work uses the rest.
  std::optional<BesideWorker<std::string_view>> texts;
  std::optional<BesideWorker<Scan>> scans;
};

void HlxReader::Impl::StopScanner::operator()(SlipScanner* stopped) const {
  delete stopped;  // NOLINT(cppcoreguidelines-owning-memory)
}

void HlxReader::Impl::StartScanner(unsigned threads) {
  texts_beside = 0;
  if (threads == 0) return;
  if (observer != nullptr) observer->Begin();
  try {
    scanner.reset(new SlipScanner(*this, threads > 1));  // NOLINT
  } catch (const std::system_error&) {
    // No thread: the texts are scanned as they are read.
  }
}

void HlxReader::Impl::FlushScanner() {
  if (scanner) scanner->Flush();
}

// The warnings of the reading and of the scan beside it, in the order of
// the reading without a scan beside it.
void HlxReader::Impl::EndScanner() {
  if (!scanner) return;
  const WarningList scanned = scanner->Finish();
  scanner.reset();
  const WarningList& read = slips;
  WarningList all;
  all.more = read.more + scanned.more;
  for (size_t r = 0, t = 0; r < read.kept.size() || t < scanned.kept.size();) {
    const bool text =
        t < scanned.kept.size() &&
        (r == read.kept.size() || scanned.keys[t] <= read.keys[r]);
    const SourceError& e = text ? scanned.kept[t++] : read.kept[r++];
    if (all.kept.size() < kMaxWarnings) {
      all.kept.push_back(e);
      all.keys.push_back(0);
    } else {
      ++all.more;
    }
  }
  slips = std::move(all);
  texts_beside = 0;
}

void HlxReader::Impl::WarnTo(WarningList& list, size_t key, size_t pos,
                             std::string message) const {
  if (list.kept.size() >= kMaxWarnings) {
    ++list.more;
    return;
  }
  list.kept.push_back({LineAt(pos), std::move(message)});
  list.keys.push_back(key);
}

// The empty lines right before the line at `at`, and where the line before
// them begins (npos: none).
size_t HlxReader::Impl::EmptyLinesBefore(size_t at, size_t* previous) const {
  size_t empty = 0, p = at;
  while (p >= 4 && src.substr(p - 4, 4) == "\r\n\r\n") {
    ++empty;
    p -= 2;
  }
  *previous = std::string_view::npos;
  if (p < 2 || src.substr(p - 2, 2) != kCrLf) return empty;
  const size_t before =
      p - 2 > 0 ? src.rfind(kCrLf, p - 3) : std::string_view::npos;
  *previous = before == std::string_view::npos ? 0 : before + 2;
  return empty;
}

// An opening line after a directive line and other than two empty lines.
void HlxReader::Impl::WarnOpening(size_t at, std::string_view line,
                                  WarningList& list, size_t key) const {
  size_t previous = 0;
  const size_t empty = EmptyLinesBefore(at, &previous);
  if (previous == std::string_view::npos || empty == 2) return;
  const std::string_view before = src.substr(previous, at - previous);
  if (!StartsWithDirective(before.substr(0, before.find(kCrLf)))) return;
  WarnTo(list, key, at,
         Shown(line) + " follows " + std::to_string(empty) +
             (empty == 1 ? " empty line" : " empty lines") +
             " after a directive line, where lorvane writes 2: the lines "
             "before it read as screen text");
}

// The closing line after a directive line and more than the one empty line
// that lorvane writes: the last screen's records read as its text (no empty
// line takes them as records, which is as lorvane would have it).
void HlxReader::Impl::WarnClosing() {
  // kClosing begins with the line end before the line.
  const std::string_view closing{kClosing};
  const size_t found =
      src.rfind(closing.substr(0, closing.size() - kCrLf.size()));
  if (found == std::string_view::npos || !IsClosing(src.substr(found))) return;
  const size_t at = found + kCrLf.size();
  const std::string_view line =
      closing.substr(kCrLf.size(), closing.size() - 2 * kCrLf.size());
  size_t previous = 0;
  const size_t empty = EmptyLinesBefore(at, &previous);
  if (previous == std::string_view::npos || empty < 2) return;
  const std::string_view before = src.substr(previous, at - previous);
  if (!StartsWithDirective(before.substr(0, before.find(kCrLf)))) return;
  Warn(at, Shown(line) + " follows " + std::to_string(empty) +
               " empty lines after a directive line, where lorvane writes 1: "
               "the lines before it read as screen text");
}

// The links of a page against the ;KEYWORD lines after it (its keyword
// record), which its links (its pairs of 0x02 marks) take one by one in
// order: a link added, or a ;KEYWORD line lost or moved to another page,
// sends the links after it elsewhere and leaves the last without one. (A
// ;KEYWORD line that no link takes is not told: a reader shows nothing of
// it.)
void HlxReader::Impl::WarnLinks() {
  if (slip_page.empty()) return;
  if (scanner) {
    // The scan has the page's marks: the check goes after it.
    SlipScanner::Scan check;
    check.text = slip_page;
    check.base = slip_page_at;
    check.key = ++texts_beside;
    check.keywords = slip_keywords;
    check.links = true;
    scanner->Add(check);
  } else {
    WarnOfLinks(slip_page, slip_page_at, slip_marks, slip_keywords, slips,
                texts_beside);
  }
  slip_page = {};
}

void HlxReader::Impl::WarnOfLinks(std::string_view page, size_t at,
                                  size_t marks, size_t keywords,
                                  WarningList& list, size_t key) const {
  if (const size_t links = marks / 2; links > keywords) {
    if (list.kept.size() >= kMaxWarnings) {
      ++list.more;  // not kept: its words are not made
      return;
    }
    WarnTo(list, key, at,
           Shown(page) + ": " + std::to_string(links) +
               (links == 1 ? " link" : " links") +
               " (pairs of 0x02 marks) in the page's text, but " +
               std::to_string(keywords) +
               (keywords == 1 ? " ;KEYWORD line" : " ;KEYWORD lines") +
               " after it, which its links take in order: a link added or "
               "a ;KEYWORD line lost sends the links after it elsewhere, "
               "and the last lead nowhere");
  }
}

void HlxReader::Impl::CheckSlips(const RawItem& item) {
  if (!old_layout) {
    if (item.kind == Item::kKeyword) {
      ++slip_keywords;
    } else if (item.kind == Item::kEndScreen || item.kind == Item::kComment ||
               item.kind == Item::kText) {
      WarnLinks();
    }
    if (item.kind == Item::kText) {
      slip_page = item.line;
      slip_page_at = item.at;
      slip_keywords = 0;
    }
  }
  long v = 0;
  if (item.kind == Item::kWidth && ParseNumber(item.arg, false, &v)) {
    slip_width = v;
  }
  if (item.kind == Item::kKeyword4First || item.kind == Item::kKeyword4) {
    long value = 0, row = 0, first = 0, last = 0;
    if (!Keyword4Problem(item.line, item.arg, &value, &row, &first, &last)
             .empty()) {
      return;
    }
    const std::string_view text = slip_text;
    // The page's lines, as the readers count them from 1.
    long lines = 0, length = -1;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = std::min(text.find(kCrLf, start), text.size());
      if (++lines == row) length = static_cast<long>(end - start);
      start = end + 2;
    }
    if (length < 0 || first > length || last < 1 || first > last) {
      Warn(item.at,
           Shown(item.line) + ": the place lies outside its page (" +
               std::to_string(lines) + (lines == 1 ? " line" : " lines") +
               (length >= 0 ? ", line " + std::to_string(row) + " has " +
                                  std::to_string(length) + " characters"
                            : std::string()) +
               "): the link shows nowhere");
    }
    return;
  }
  if (item.kind != Item::kText) return;
  slip_text = item.arg;
  WarnOpening(item.at, item.line, slips, texts_beside);
  const size_t base = static_cast<size_t>(item.arg.data() - src.data());
  if (scanner) {
    SlipScanner::Scan scan;
    scan.text = item.arg;
    scan.base = base;
    scan.width = slip_width;
    scan.key = ++texts_beside;
    scanner->Add(scan);
  } else {
    slip_marks = ScanText(item.arg, base, slip_width, slips, texts_beside);
  }
}

namespace {

// The bits set in a mask of 16.
size_t Bits16(unsigned m) {
  m = m - ((m >> 1) & 0x5555U);
  m = (m & 0x3333U) + ((m >> 2) & 0x3333U);
  m = (m + (m >> 4)) & 0x0F0FU;
  return (m + (m >> 8)) & 0x1FU;
}

}  // namespace

size_t HlxReader::Impl::ScanText(std::string_view text, size_t base, long width,
                                 WarningList& list, size_t key) const {
  // Most lines have none of what the checks look for: the text is scanned
  // once, a block of bytes at a time, for the bytes below 21 (the line
  // ends, a lone CR or LF, byte 1, and the bytes 2 and 20 that take no
  // column, which are only counted), and a line is looked at closely only
  // where it holds one of those, is too wide, or begins with ';'.
  size_t line_start = 0;
  size_t hidden_before = 0;  // bytes 2 and 20 before line_start
  bool marked = false;
  // The line from line_start to `end`, with `hidden` bytes 2 and 20 before
  // `end` in the text.
  const auto look = [&](size_t end, size_t hidden) {
    if (marked ||
        (width > 0 && static_cast<long>(end - line_start -
                                        (hidden - hidden_before)) > width) ||
        (end > line_start && text[line_start] == ';')) {
      CheckTextLine(text.substr(line_start, end - line_start),
                    base + line_start, width, list, key);
    }
  };
  // A byte below 21 other than 2 and 20 at `i`, with `hidden` of those
  // before it in the text. The LF of a line end may come here or not.
  const auto special = [&](size_t i, size_t hidden) {
    if (i < line_start) return;  // the LF of a line end
    switch (text[i]) {
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') {
          look(i, hidden);
          line_start = i + 2;
          hidden_before = hidden;
          marked = false;
        } else {
          marked = true;
        }
        break;
      case '\n':
        marked = true;
        break;
      case '\x01':
        marked = marked || !old_layout;
        break;
      default:
        break;
    }
  };
  size_t hidden = 0;  // bytes 2 and 20 before the block
  size_t marks = 0;   // bytes 2
  size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  // Sixteen bytes at a time: a mask of each kind, bit k for byte k.
  const __m128i v2 = _mm_set1_epi8(2), v20 = _mm_set1_epi8(20);
  const __m128i cr_byte = _mm_set1_epi8('\r'), lf_byte = _mm_set1_epi8('\n');
  unsigned carry = 0;  // the block before ended in a CR
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(text.data() + i));  // NOLINT
    const auto mask = [](__m128i m) {
      return static_cast<unsigned>(_mm_movemask_epi8(m));
    };
    const unsigned low = mask(_mm_cmpeq_epi8(_mm_min_epu8(block, v20), block));
    const unsigned two = mask(_mm_cmpeq_epi8(block, v2));
    const unsigned hide = two | mask(_mm_cmpeq_epi8(block, v20));
    const unsigned cr = mask(_mm_cmpeq_epi8(block, cr_byte));
    const unsigned lf = mask(_mm_cmpeq_epi8(block, lf_byte));
    // The LF right after a CR is left out.
    unsigned events = (low & ~hide & ~lf) | (lf & ~((cr << 1) | carry));
    carry = cr >> 15;
    while (events != 0) {
      const int bit = std::countr_zero(events);
      special(i + static_cast<size_t>(bit),
              hidden + Bits16(hide & ((1U << bit) - 1)));
      events &= events - 1;
    }
    hidden += Bits16(hide);
    marks += Bits16(two);
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: the high bit of each byte of a kind, the
    // lowest for the first byte.
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHigh = kOnes * 0x80;
    // Below `n` (at most 128): below 128, and below `n` once the high bit
    // is dropped (no carry leaves a byte).
    const auto below = [](uint64_t word, uint64_t n) {
      return ~(((word & ~kHigh) + kOnes * (0x80 - n)) | word) & kHigh;
    };
    const auto equal = [&](uint64_t word, uint64_t c) {
      return below(word ^ (kOnes * c), 1);
    };
    for (; i + 8 <= text.size(); i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, text.data() + i, 8);
      const uint64_t two = equal(word, 2);
      const uint64_t hide = two | equal(word, 20);
      uint64_t events = below(word, 21) & ~hide;
      while (events != 0) {
        const int bit = std::countr_zero(events);
        special(i + static_cast<size_t>(bit) / 8,
                hidden + static_cast<size_t>(
                             std::popcount(hide & ((uint64_t{1} << bit) - 1))));
        events &= events - 1;
      }
      hidden += static_cast<size_t>(std::popcount(hide));
      marks += static_cast<size_t>(std::popcount(two));
    }
  }
#endif
  for (; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == 2 || c == 20) {
      ++hidden;
      marks += c == 2;
    } else if (c < 21) {
      special(i, hidden);
    }
  }
  if (line_start < text.size()) {
    look(text.size(), hidden);  // the last line, without a line end
  }
  return marks;
}

// The checks of one line of a screen's text at `at`, without its line end.
void HlxReader::Impl::CheckTextLine(std::string_view line, size_t at,
                                    long width, WarningList& list,
                                    size_t key) const {
  // Two searches for one byte each: find_first_of looks for the set at
  // every byte of the line.
  if (const size_t lone = std::min(line.find('\r'), line.find('\n'));
      lone != std::string_view::npos) {
    WarnTo(list, key, at,
           Shown(line) + ": a lone " +
               (line[lone] == '\n' ? "LF (byte 10)" : "CR (byte 13)") +
               " in the screen's text, which shows as a character; a "
               "help source file's lines end in CR LF");
  }
  if (!old_layout && line.find('\x01') != std::string_view::npos) {
    WarnTo(list, key, at,
           Shown(line) +
               ": a byte 1 in the screen's text; the DOS readers take "
               "it for the end of a screen, so they may show nothing "
               "of the screen after it");
  }
  if (width > 0) {
    long shown = 0;
    for (char c : line) shown += c != '\x02' && c != '\x14';
    if (shown > width) {
      WarnTo(list, key, at,
             "the screen's line is " + std::to_string(shown) +
                 " characters wide, wider than ';WIDTH " +
                 std::to_string(width) + "'");
    }
  }
  if (const std::string_view like = LooksLikeDirective(line); !like.empty()) {
    WarnTo(list, key, at,
           Shown(line) +
               " reads as screen text, but looks like the "
               "directive '" +
               std::string(like) + "'");
  }
  ScreenKind kind;
  uint16_t number = 0;
  if ((line.starts_with(kScreenBlank) || line.starts_with(kPageBlank)) &&
      ParseOpening(line, &kind, &number)) {
    WarnOpening(at, line, list, key);
  }
}

}  // namespace lorvane
