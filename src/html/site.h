// The website of a help file: which files it has and what each holds.
//
//   index.html       the main-index screen (the first screen when none is
//                    marked), with the navigation
//   screen-N.html    screen N, one <pre class="screen" id="page-P"> per page;
//                    for a further page P, screen-P.html leads to
//                    screen-N.html#page-P
//   names.html       the index names A-Z with a letter bar
//   search.html      the search page; search-index.js holds what it searches
//   style.css, site.js, and user.css when the user gives a style sheet
//
// Every local link names a file of the site and, after '#', an id in it.
// The same contents and options give the same bytes.
#ifndef LORVANE_HTML_SITE_H_
#define LORVANE_HTML_SITE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/code_page.h"
#include "html/help_contents.h"
#include "html/screen_window.h"

namespace lorvane::html {

// Where the files of a site go; names are plain file names.
// Implementations throw on failure.
class SiteOutput {
 public:
  virtual ~SiteOutput() = default;
  // A whole file. Called from several threads at once when the site is
  // made by more than one.
  virtual void WriteFile(std::string name, std::string text) = 0;
  // A large file in pieces: Open, any number of Writes, Close; from one
  // thread, never two such files at once, but while other threads may be
  // in WriteFile.
  virtual void Open(std::string_view name) = 0;
  virtual void Write(std::string_view bytes) = 0;
  virtual void Close() = 0;
};

struct SiteOptions {
  // The code page of the help file's text.
  CodePage code_page = CodePage::kCp437;
  // The user's style sheet, written as user.css and linked after the
  // site's own.
  std::optional<std::string> user_css;
  // When the help file could not be read to its end: the report, shown on
  // top of every page.
  std::optional<std::string> early_end;
  // Threads that make the screens' pages; the bytes do not depend on it.
  unsigned threads = 1;
  // Every line break of the text kept (the new keyword layout's paragraphs
  // are not joined).
  bool keep_lines = false;
  // The whole help file as one page, index.html, every screen an anchor in
  // it (with style.css, site.js and user.css).
  bool single_page = false;
  // The name of the input, for the site's title when the help file has no
  // description and no stamp.
  std::string name;
  // The report lists each link to a screen that the help file lacks; else
  // it only counts them (a help file may hold millions).
  bool list_unresolved = true;
};

// A link of the site to a screen that the help file does not hold.
struct UnresolvedLink {
  std::string file;     // the page that holds it
  std::string text;     // its text, UTF-8
  uint16_t screen = 0;  // the screen it names
};

// The links of a report, in the order they were added: in memory up to a
// bound, the rest in a temporary file, since a help file may hold millions
// (in memory all of them where no temporary file can be made).
class UnresolvedLinks {
 public:
  explicit UnresolvedLinks(size_t memory_bound = size_t{1} << 20)
      : memory_bound_(memory_bound) {}
  void Add(UnresolvedLink link);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Visits each link in order. Throws IoError when the temporary file
  // cannot be read back.
  void ForEach(const std::function<void(const UnresolvedLink&)>& visit) const;
  std::vector<UnresolvedLink> All() const;

 private:
  size_t memory_bound_;
  size_t memory_ = 0;  // about what `kept_` takes
  size_t count_ = 0;
  std::vector<UnresolvedLink> kept_;  // the first ones
  std::shared_ptr<std::FILE> spill_;  // the rest, one after another
  bool no_spill_ = false;             // a temporary file could not be made
};

struct SiteReport {
  size_t screens = 0;
  size_t files = 0;
  UnresolvedLinks unresolved;  // with list_unresolved
  size_t unresolved_count = 0;
};

// Writes the whole site of `contents`.
SiteReport WriteSite(const HelpContents& contents, const SiteOptions& options,
                     SiteOutput& out);

// What a site needs to know of the whole help file before it makes a page
// (which file each screen number leads to, which files the screens take,
// the aliases of the context table), gathered from its screens a batch at
// a time in file order. It holds tables of a fixed size and what the help
// file holds beside its screens, nothing for each screen, so that the pages
// can then be made from a second reading, a batch at a time.
class SitePlan {
 public:
  SitePlan();
  ~SitePlan();
  SitePlan(SitePlan&&) noexcept;
  SitePlan& operator=(SitePlan&&) noexcept;

  // Takes in the screens of `batch`, the next ones in file order;
  // `contexts` is the context table as known by then, the `contexts_given`
  // th given (ScreenWindow).
  void Add(const HelpContents& batch, std::span<const uint32_t> contexts,
           uint64_t contexts_given);
  // Takes in the fields of the whole file after the last batch. False when
  // the plan must be made again, from the start (Again, then every batch to
  // Add once more, then Finish): a context table that changed after
  // screens were taken in, or screens without a number out of the order of
  // their offsets.
  bool Finish(HelpContents whole, uint64_t contexts_given);
  void Again();
  // Finish after Again, with the fields that the first Finish took in.
  void FinishAgain();

  size_t screens() const;
  // The fields of the whole file, once finished.
  const HelpContents& whole() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  // The aliases and what the pages show of the targets, unless the plan
  // must be made again.
  bool Conclude(uint64_t contexts_given);
  std::unique_ptr<Impl> impl_;
};

// Hands every batch of a help file's screens to `each`, in file order, with
// the key of the screen after each batch's last; it may be called more
// than once and gives the same screens each time.
using ScreenBatches = std::function<void(
    const std::function<void(const HelpContents& batch,
                             const std::optional<ScreenKey>& next)>& each)>;

// Writes the whole site of the help file of `plan`, whose screens `screens`
// gives: the same bytes as WriteSite of its whole contents.
SiteReport WriteSite(const SitePlan& plan, const SiteOptions& options,
                     SiteOutput& out, const ScreenBatches& screens);

// The name of a screen's file: "screen-N.html", or "noscreen-OFFSET.html"
// for a text record that the context table does not hold.
std::string ScreenFileName(const Screen& screen);

// The most characters a title has.
constexpr size_t kMaxTitle = 78;

// The title of one page: its first line as shown (formatting codes
// handled, with `join` a paragraph's lines joined) that holds a letter or a
// digit, without frame characters, blanks collapsed, at most kMaxTitle
// characters; empty when it has none. `drop_marks`: the new keyword
// layout, whose 0x02 bytes are link marks. Without `join`, `join` is
// `drop_marks`.
std::string PageTitle(std::string_view text, CodePage code_page,
                      bool drop_marks);
std::string PageTitle(std::string_view text, CodePage code_page,
                      bool drop_marks, bool join);
// The title of a screen: the title of its first page that has one;
// "Screen N" when none has.
std::string ScreenTitle(const Screen& screen, CodePage code_page,
                        bool drop_marks);
std::string ScreenTitle(const Screen& screen, CodePage code_page,
                        bool drop_marks, bool join);

}  // namespace lorvane::html

#endif  // LORVANE_HTML_SITE_H_
