// What a site is made from: the screens of a help file with their pages,
// keywords and index names, as a HelpHandler gathers them from any producer
// (the help-file reader, the help source reader).
#ifndef LORVANE_HTML_HELP_CONTENTS_H_
#define LORVANE_HTML_HELP_CONTENTS_H_

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "format/format.h"
#include "format/help_handler.h"
#include "io/io.h"
#include "io/output_buffer.h"

namespace lorvane::html {

// One text record: a screen's first page or a further page of it.
struct Page {
  // Bytes as stored, lines ended by CR LF: in the contents' own storage or
  // in the source they were read from, which the contents keep.
  std::string_view text;
  int32_t offset = 0;           // the text record's position in the file
  uint16_t number = kNoScreen;  // kNoScreen: the context table lacks it
};

// Items kept in chunks that never move what they hold, each run of them
// (the pages of one screen, its keywords) side by side in one chunk, so
// that a span views it: one store for all screens, where a vector for each
// would cost more than a tiny screen holds.
template <class T>
class RunStore {
 public:
  // Begins the next run, empty.
  void BeginRun() { run_ = {}; }
  // Appends `item` to the run begun last and returns that run.
  std::span<T> Append(const T& item) {
    std::vector<T>* last = chunks_.empty() ? nullptr : &chunks_.back();
    if (last == nullptr || last->size() == last->capacity()) {
      // The run so far moves to a new chunk, the old copy left unused.
      std::vector<T>& next = chunks_.emplace_back();
      next.reserve(std::max(kChunkItems, 2 * (run_.size() + 1)));
      next.insert(next.end(), run_.begin(), run_.end());
      last = &next;
    }
    last->push_back(item);
    run_ = std::span<T>(last->data() + last->size() - (run_.size() + 1),
                        run_.size() + 1);
    return run_;
  }

 private:
  static constexpr size_t kChunkItems = 64 * 1024 / sizeof(T);
  // Each filled up to its capacity, never past it.
  std::deque<std::vector<T>> chunks_;
  std::span<T> run_;  // the run begun last, at the end of the last chunk
};

struct Screen {
  ScreenKind kind = ScreenKind::kScreen;     // kScreen or kNoScreen
  std::span<const Page> pages;               // in file order, at least one
  std::span<const uint16_t> keywords;        // new layout, all pages in order
  std::span<const OldKeyword> old_keywords;  // old layout
  uint16_t number() const { return pages.front().number; }
};

struct IndexName {
  std::string name;
  uint16_t screen = 0;  // a screen's or a page's number
};

struct HelpContents {
  std::string stamp;
  std::optional<std::string> description;  // the first one
  // The keyword layout: set from the FormatVersion, or by the first old
  // keyword when no version was given.
  bool old_layout = false;
  // The FormatVersion byte as the file gives it; nothing before a version.
  std::optional<uint8_t> format_version;
  uint8_t width = 0;  // 0 when no header gave one
  uint8_t left_margin = 0;
  // In file order; a deque, which grows without moving what it holds.
  std::deque<Screen> screens;
  std::optional<uint16_t> main_index;  // the number that MainIndex marked
  std::vector<IndexName> index_names;  // names given screen by screen
  std::vector<IndexEntry> index_list;  // the last whole index list
  std::vector<uint32_t> contexts;      // offsets by screen number
  bool complete = false;               // the producer reached the end

  // What the pages' texts view: texts of their own, many pages in one
  // string that never grows past its capacity (a deque, whose strings stay
  // where they are as it grows and when the contents move), and the
  // sources that pages view into. Moved, never copied.
  std::deque<std::string> texts;
  std::deque<std::string> tags;  // what TagOf points to
  std::vector<std::shared_ptr<const std::string>> sources;
  HelpContents() = default;
  HelpContents(HelpContents&&) = default;
  HelpContents& operator=(HelpContents&&) = default;
  HelpContents(const HelpContents&) = delete;
  HelpContents& operator=(const HelpContents&) = delete;

  // Appends a screen whose first page is `first`.
  void AddScreen(ScreenKind kind, const Page& first);
  // Append to the last screen, which must exist: a further page, a keyword
  // of the new layout, one of the old.
  void AddPage(const Page& page);
  void AddKeyword(uint16_t value);
  void AddOldKeyword(const OldKeyword& keyword);
  // The last page of the last screen, which must exist.
  Page& LastPage() { return last_page_.back(); }
  // Page `p` of screen `s`, which must exist.
  Page& PageAt(size_t s, size_t p) {
    // The pages are held, not const, in pages_.
    return const_cast<Page&>(screens[s].pages[p]);
  }
  // The screen tag of the index entry of page `p` of screen `s`, in `tags`;
  // none without.
  const std::string* TagOf(size_t s, size_t p) const;
  // Gives the last page of the last screen, which must exist, the tag
  // `text`, unless it has one.
  void TagLastPage(std::string_view text);

 private:
  // What the screens' spans view.
  RunStore<Page> pages_;
  RunStore<uint16_t> keywords_;
  RunStore<OldKeyword> old_keywords_;
  std::span<Page> last_page_;  // the last screen's pages
  // The tags of the few pages that have one, by screen << 32 | page.
  std::unordered_map<uint64_t, const std::string*> tag_of_;
};

// Gathers a HelpContents from the events of one help file.
class ContentsCollector : public HelpHandler {
 public:
  ContentsCollector();
  ~ContentsCollector() override;

  // Takes in the text still buffered (after a stop, too) and hands over
  // what was gathered.
  HelpContents Finish();
  // What was gathered so far.
  const HelpContents& contents() const { return contents_; }
  // The room of each string of HelpContents::texts, for many small pages.
  static constexpr size_t kTextChunk = 64 * 1024;

  void Stamp(std::string_view stamp) override;
  void Version(uint8_t format_byte, uint8_t version_byte,
               int32_t format_byte_position) override;
  void Header(const HeaderFields& fields) override;
  void Contexts(std::span<const uint32_t> offsets) override;
  void ScreenOpening(const ScreenStart& start) override;
  OutputBuffer& ScreenText() override { return buffer_; }
  bool ScreenTextHeld(std::string_view text,
                      const std::shared_ptr<const std::string>& owner) override;
  void ScreenTextEnd() override;
  void OldKeywordEntry(const OldKeyword& keyword) override;
  void Keyword(uint16_t value) override;
  void ScreenTag(std::string_view text) override;
  void ScreenIndexName(std::string_view name) override;
  void MainIndex() override;
  void IndexList(const std::vector<IndexEntry>& entries) override;
  void Description(std::string_view text) override;
  void EndOfHelpFile() override;

 private:
  // Appends the decoder's bytes to the page being read, at the end of the
  // last of `texts`, or to `discarded` when no page is open.
  class PageFile : public OutputFile {
   public:
    void Write(const char* data, size_t size) override;
    void Close() override {}
    // Opens a page: the bytes from here on are its text.
    void Open();
    // The text of the open page so far.
    std::string_view Text() const;
    std::deque<std::string>* texts = nullptr;
    std::string discarded;  // text that comes before any screen opening
    bool open = false;
    size_t start = 0;  // where the open page's text starts in texts->back()
  };
  Screen* LastScreen();
  Page* LastPage();
  // The page being read takes the bytes written for it so far.
  void Seal();

  HelpContents contents_;
  bool version_seen_ = false;
  PageFile page_file_;
  OutputBuffer buffer_;
};

}  // namespace lorvane::html

#endif  // LORVANE_HTML_HELP_CONTENTS_H_
