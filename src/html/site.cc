#include "html/site.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>

#include "html/assets.h"
#include "html/html_writer.h"
#include "html/link_placement.h"
#include "html/templates.h"
#include "io/io_error.h"
#include "platform/run_on_threads.h"
#include "text/screen_text.h"

namespace lorvane::html {
namespace {

// Generated text is handed to the output in pieces of about this size.
constexpr size_t kChunk = 64 * 1024;

// How the site treats each byte of a code page: whether a title keeps it,
// whether it makes a line a title line, whether the search leaves it out.
struct ByteClasses {
  std::array<bool, 256> title{};  // printable ASCII and letters
  std::array<bool, 256> word{};   // letters and digits
  std::array<bool, 256> blank{};  // frames, blocks and symbols for search
};

// A letter of the scripts that the code pages hold.
bool IsLetter(char32_t c) {
  return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ||
         (c >= 0x370 && c <= 0x3FF) || (c >= 0x400 && c <= 0x4FF) ||
         c == 0xAA || c == 0xB5 || c == 0xBA;
}

ByteClasses MakeClasses(CodePage page) {
  ByteClasses k;
  for (unsigned b = 0; b < 256; ++b) {
    const bool ascii_word = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
                            (b >= 'a' && b <= 'z');
    if (page == CodePage::kCp437) {
      // Code page 437 keeps its own ranges: the accented letters and the
      // currency signs, the Greek letters.
      k.title[b] = (b >= 0x20 && b < 0x7F) || (b >= 0x80 && b <= 0xA8) ||
                   (b >= 0xE0 && b <= 0xEB);
      k.word[b] =
          ascii_word || (b >= 0x80 && b <= 0xA5) || (b >= 0xE0 && b <= 0xEB);
      k.blank[b] =
          b <= ' ' || b == 0x7F || (b >= 0xB0 && b <= 0xDF) || b >= 0xF0;
      continue;
    }
    const char32_t c = CodePoint(page, static_cast<uint8_t>(b));
    const bool letter = b >= 0x80 && IsLetter(c);
    const bool frame = c >= 0x2500 && c <= 0x25A0;
    k.title[b] = (b >= 0x20 && b < 0x7F) || letter;
    k.word[b] = ascii_word || letter;
    k.blank[b] = b <= ' ' || b == 0x7F || frame || c == 0xA0 ||
                 (b >= 0x80 && !letter && c >= 0x2000);
  }
  return k;
}

const ByteClasses& Classes(CodePage page) {
  static const std::array<ByteClasses, kAllCodePages.size()> all = [] {
    std::array<ByteClasses, kAllCodePages.size()> a;
    for (size_t i = 0; i < kAllCodePages.size(); ++i) {
      a[i] = MakeClasses(kAllCodePages[i]);
    }
    return a;
  }();
  return all[static_cast<size_t>(page)];
}

// The id of a page's element. A page that the context table lacks is
// named by its place in its screen; on the single page, where every screen
// stands, by its offset in the file.
std::string PageId(uint16_t number, int32_t offset, size_t index_in_screen,
                   bool single_page = false) {
  if (number != kNoScreen) return "page-" + std::to_string(number);
  if (single_page) return "page-at-" + std::to_string(offset);
  return "page-x" + std::to_string(index_in_screen + 1);
}
std::string PageId(const Page& page, size_t index_in_screen,
                   bool single_page = false) {
  return PageId(page.number, page.offset, index_in_screen, single_page);
}

// The link spans of page `p` among a screen's spans: [first, last).
std::pair<size_t, size_t> PageSpans(const std::vector<LinkSpan>& spans,
                                    size_t p) {
  size_t first = 0;
  while (first < spans.size() && spans[first].page < p) ++first;
  size_t last = first;
  while (last < spans.size() && spans[last].page == p) ++last;
  return {first, last};
}

// A page's text laid out as the readers showed it.
std::vector<text::Block> LayOut(std::string_view page_text,
                                std::span<const LinkSpan> spans,
                                CodePage code_page, bool link_marks,
                                bool join) {
  std::vector<text::Line> lines = text::ReadPage(page_text, spans, link_marks);
  return text::Layout(lines, code_page, join);
}

// The index group of a name: 1 to 26 for a name that begins with a letter,
// 0 for any other.
int LetterGroup(std::string_view name) {
  if (name.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(name[0]);
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c - 'A' + 1 : 0;
}

bool ByteLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
      });
}

// The index order of the readers: case ignored, ASCII letters taken as
// capitals (so '_' and '[' to '`' come after the letters, as in the help
// files' own index records), then the bytes.
bool IndexLess(std::string_view a, std::string_view b) {
  auto fold = [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 'a' + 'A') : u;
  };
  const bool folded_less = std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [&](char x, char y) { return fold(x) < fold(y); });
  if (folded_less) return true;
  const bool folded_greater = std::lexicographical_compare(
      b.begin(), b.end(), a.begin(), a.end(),
      [&](char x, char y) { return fold(x) < fold(y); });
  if (folded_greater) return false;
  return ByteLess(a, b);
}

// A screen's file: its key, and how many screens before it have the
// same name, the file then named "-2", "-3"... after the stem.
struct FileRef {
  ScreenKey key;
  uint32_t suffix = 0;
};

std::string FileName(const FileRef& f) {
  std::string name = f.key.numbered
                         ? "screen-" + std::to_string(f.key.number)
                         : "noscreen-" + std::to_string(f.key.offset);
  if (f.suffix > 0) name += "-" + std::to_string(f.suffix + 1);
  return name + ".html";
}

// Where a screen number leads: a page of a screen.
struct Target {
  int32_t screen = -1;  // its index in the file; -1: nowhere
  int32_t page = 0;     // its index in the screen
  FileRef file;         // the screen's file
  int32_t page_offset = 0;
  uint16_t page_number = kNoScreen;
};

// Counts the screens of each name, in file order. Only screens of the same
// number or offset share a name (no name of a site's own file and no
// suffixed name is of that form), so the k-th of them takes the suffix
// "-(k+1)". The screens without a number follow the order of their offsets
// in every help file, so that a run of equal ones is enough to count them;
// `by_map` counts them whatever their order.
class Namer {
 public:
  explicit Namer(bool by_map = false)
      : seen_(size_t{kNoScreen} + 1, false), by_map_(by_map) {}
  // The suffix of the next screen, `key`, which it counts.
  uint32_t Take(const ScreenKey& key) {
    if (key.numbered) {
      if (!seen_[key.number]) {
        seen_[key.number] = true;
        return 0;
      }
      return ++repeats_[key.number];
    }
    if (by_map_) return by_offset_[key.offset]++;
    if (any_ && key.offset == last_) return ++run_;
    if (any_ && key.offset < last_) in_order_ = false;
    any_ = true;
    last_ = key.offset;
    run_ = 0;
    return 0;
  }
  // The suffix that the next screen would take if it were `key`.
  uint32_t Peek(const ScreenKey& key) const {
    if (key.numbered) {
      if (!seen_[key.number]) return 0;
      const auto it = repeats_.find(key.number);
      return (it == repeats_.end() ? 0 : it->second) + 1;
    }
    if (by_map_) {
      const auto it = by_offset_.find(key.offset);
      return it == by_offset_.end() ? 0 : it->second;
    }
    return any_ && key.offset == last_ ? run_ + 1 : 0;
  }
  // False once a screen without a number came before one of a higher
  // offset (without `by_map` the suffixes may then be wrong).
  bool in_order() const { return in_order_; }

 private:
  // The numbers taken, and how many times more than once.
  std::vector<bool> seen_;
  std::unordered_map<uint16_t, uint32_t> repeats_;
  bool by_map_;
  std::unordered_map<int32_t, uint32_t> by_offset_;
  bool any_ = false;
  bool in_order_ = true;
  int32_t last_ = 0;
  uint32_t run_ = 0;
};

// The fields of `c` that are not its screens.
HelpContents FieldsOf(const HelpContents& c) {
  HelpContents f;
  f.stamp = c.stamp;
  f.description = c.description;
  f.old_layout = c.old_layout;
  f.format_version = c.format_version;
  f.width = c.width;
  f.left_margin = c.left_margin;
  f.main_index = c.main_index;
  f.index_names = c.index_names;
  f.index_list = c.index_list;
  f.contexts = c.contexts;
  f.complete = c.complete;
  return f;
}

}  // namespace

struct SitePlan::Impl {
  Namer namer;
  // Where each screen number leads, by number: its place in `targets`,
  // -1 for none.
  std::vector<int32_t> target_of =
      std::vector<int32_t>(size_t{kNoScreen} + 1, -1);
  std::vector<Target> targets;
  // Which of the names "screen-N.html" the screens take, by N.
  std::vector<bool> numbered_used =
      std::vector<bool>(size_t{kNoScreen} + 1, false);
  size_t screens = 0;
  FileRef first_file;  // the first screen's
  // The context table's offsets, each with the first page that has it.
  std::unordered_map<uint32_t, Target> by_offset;
  // The table they were taken from, as ScreenWindow counts them; with
  // `contexts_fixed` the whole file's, known from the start.
  std::optional<uint64_t> matched_given;
  bool matched_same = true;
  bool contexts_fixed = false;
  bool names_by_map = false;
  HelpContents whole;
  // Context entries that hold the offset of a text record of another
  // number, by number.
  std::vector<std::pair<uint16_t, Target>> aliases;
  // The screens and pages that numbers lead to, whose titles and tags the
  // index and the redirects show: their places among those kept.
  std::unordered_map<int32_t, uint32_t> title_slots;  // by screen
  std::unordered_map<uint64_t, uint32_t> page_slots;  // screen << 32 | page

  // Where `number` leads; a Target of screen -1 when nowhere.
  const Target& TargetOf(uint16_t number) const {
    static const Target kNowhere;
    const int32_t k = target_of[number];
    return k < 0 ? kNowhere : targets[static_cast<size_t>(k)];
  }
  void SetTarget(uint16_t number, const Target& t) {
    target_of[number] = static_cast<int32_t>(targets.size());
    targets.push_back(t);
  }
  void Want(std::span<const uint32_t> contexts) {
    by_offset.clear();
    for (size_t m = 0; m < contexts.size() && m < kNoScreen; ++m) {
      by_offset.emplace(contexts[m], Target{});
    }
  }
  void Reset() {
    target_of.assign(target_of.size(), -1);
    targets.clear();
    numbered_used.assign(numbered_used.size(), false);
    screens = 0;
    first_file = {};
    aliases.clear();
    title_slots.clear();
    page_slots.clear();
  }
};

SitePlan::SitePlan() : impl_(std::make_unique<Impl>()) {}
SitePlan::~SitePlan() = default;
SitePlan::SitePlan(SitePlan&&) noexcept = default;
SitePlan& SitePlan::operator=(SitePlan&&) noexcept = default;

void SitePlan::Add(const HelpContents& batch,
                   std::span<const uint32_t> contexts,
                   uint64_t contexts_given) {
  Impl& p = *impl_;
  if (!p.contexts_fixed) {
    if (!p.matched_given) {
      p.matched_given = contexts_given;
      p.Want(contexts);
    } else if (*p.matched_given != contexts_given) {
      p.matched_same = false;
    }
  }
  for (const Screen& screen : batch.screens) {
    const auto s = static_cast<int32_t>(p.screens++);
    FileRef file{KeyOf(screen), 0};
    file.suffix = p.namer.Take(file.key);
    if (s == 0) p.first_file = file;
    if (file.key.numbered) p.numbered_used[file.key.number] = true;
    for (size_t i = 0; i < screen.pages.size(); ++i) {
      const Page& page = screen.pages[i];
      const Target t{s, static_cast<int32_t>(i), file, page.offset,
                     page.number};
      if (page.number != kNoScreen && p.target_of[page.number] < 0) {
        p.SetTarget(page.number, t);
      }
      if (!p.by_offset.empty()) {
        const auto it = p.by_offset.find(static_cast<uint32_t>(page.offset));
        if (it != p.by_offset.end() && it->second.screen < 0) it->second = t;
      }
    }
  }
}

bool SitePlan::Finish(HelpContents whole, uint64_t contexts_given) {
  impl_->whole = std::move(whole);
  return Conclude(contexts_given);
}

void SitePlan::FinishAgain() { Conclude(0); }

bool SitePlan::Conclude(uint64_t contexts_given) {
  Impl& p = *impl_;
  const std::vector<uint32_t>& contexts = p.whole.contexts;
  const bool contexts_late =
      !p.contexts_fixed && !contexts.empty() && p.screens > 0 &&
      (!p.matched_same || p.matched_given != contexts_given);
  if (contexts_late || (!p.names_by_map && !p.namer.in_order())) return false;
  for (size_t m = 0; m < contexts.size() && m < kNoScreen; ++m) {
    if (p.target_of[m] >= 0) continue;
    const auto it = p.by_offset.find(contexts[m]);
    if (it != p.by_offset.end() && it->second.screen >= 0) {
      p.SetTarget(static_cast<uint16_t>(m), it->second);
      p.aliases.emplace_back(static_cast<uint16_t>(m), it->second);
    }
  }
  std::unordered_map<uint32_t, Target>().swap(p.by_offset);
  for (const Target& t : p.targets) {
    if (t.screen < 0) continue;
    p.title_slots.emplace(t.screen,
                          static_cast<uint32_t>(p.title_slots.size()));
    p.page_slots.emplace(uint64_t{static_cast<uint32_t>(t.screen)} << 32 |
                             static_cast<uint32_t>(t.page),
                         static_cast<uint32_t>(p.page_slots.size()));
  }
  return true;
}

void SitePlan::Again() {
  Impl& p = *impl_;
  p.names_by_map = p.names_by_map || !p.namer.in_order();
  p.namer = Namer(p.names_by_map);
  p.Reset();
  p.contexts_fixed = true;
  p.Want(p.whole.contexts);
}

size_t SitePlan::screens() const { return impl_->screens; }
const HelpContents& SitePlan::whole() const { return impl_->whole; }

namespace {

class SiteWriter {
 public:
  SiteWriter(const SitePlan::Impl& plan, const SiteOptions& options,
             SiteOutput& out)
      : p_(plan),
        c_(plan.whole),
        options_(options),
        out_(out),
        chars_(options.code_page),
        drop_marks_(!c_.old_layout),
        join_(drop_marks_ && !options.keep_lines),
        namer_(plan.names_by_map),
        numbered_used_(plan.numbered_used),
        slot_titles_(plan.title_slots.size()),
        slot_pages_(plan.page_slots.size()) {}

  SiteReport Write(const ScreenBatches& screens);

 private:
  // What the index shows of a page that a number leads to.
  struct PageShown {
    std::optional<std::string> tag;
    std::string title;  // of a further page
  };
  // Begins a reading of the screens (the namer counts from the first).
  void BeginPass();
  // Takes the next batch: the screens' files and titles, and those that the
  // index and the redirects show later.
  void BeginBatch(const HelpContents& batch,
                  const std::optional<ScreenKey>& next);
  void EndBatch() { base_ += batch_->screens.size(); }
  // Screen `s` of the batch.
  const Screen& ScreenAt(size_t s) const { return batch_->screens[s - base_]; }
  // The href of screen `number`'s page; nothing when the file lacks it.
  std::optional<std::string> Href(uint16_t number) const;
  std::string TargetHref(const Target& t) const;
  // "file" or "file#page-P" of page `p` of screen `s` of the batch.
  std::string PageHref(size_t s, size_t p) const;
  // The file of screen `s` of the batch, of the one before it or after it.
  std::string File(size_t s) const { return FileName(refs_[s + 1 - base_]); }
  // The title of screen `s` of the batch, UTF-8.
  std::string_view Title(size_t s) const { return titles_[s - base_]; }
  // The title of a screen that a number leads to, once its batch was read.
  std::string_view TargetTitle(int32_t s) const {
    return slot_titles_[p_.title_slots.at(s)];
  }
  // The index of the main-index screen, or 0 when none is marked.
  size_t MainScreen() const;
  const FileRef& MainFile() const;
  void Emit(std::string_view name, std::string text);
  // The page up to its <main>: the head, the skip link (to "the
  // `skip_to`"), the title bar, the navigation, the early-end note.
  void Head(HtmlWriter& w, std::string_view title_utf8, int prev, int next,
            const std::string* canonical, std::string_view skip_to = "screen");
  void Nav(HtmlWriter& w, int prev, int next);
  void Foot(HtmlWriter& w);
  // Writes the page of screen `s` as `file`; its links to screens the
  // file lacks go to `unresolved` when it is given.
  void ScreenPage(size_t s, std::string_view file,
                  std::vector<UnresolvedLink>* unresolved);
  // The pages of the screens of the batch, and their search entries.
  void ScreenPages();
  // Counts `links`, the next in the report, and lists them when the
  // options ask for it.
  void Report(std::vector<UnresolvedLink>& links);
  // The <pre> of each page of screen `s`.
  void ScreenBody(HtmlWriter& w, size_t s, std::string_view file,
                  std::vector<UnresolvedLink>* unresolved);
  void PageText(HtmlWriter& w, size_t s, size_t p,
                const std::vector<LinkSpan>& spans, const std::string& file,
                std::vector<UnresolvedLink>* unresolved);
  void Redirect(std::string_view file, const std::string& href, uint16_t number,
                std::string_view title);
  // screen-P.html of further pages and aliases.
  void Redirects();
  // The index names A-Z (the heading with `heading_id` when given).
  void NamesBody(HtmlWriter& w, std::string_view heading_id);
  void Names();
  // The whole help file as index.html.
  void SinglePage(const ScreenBatches& screens);
  void SearchPage();
  // search-index.js: its start, the entries of the batch's screens, its
  // end.
  void SearchStart();
  void SearchEntries();
  void SearchEnd();
  void Assets();

  const SitePlan::Impl& p_;
  const HelpContents& c_;  // the whole file's fields
  const SiteOptions& options_;
  SiteOutput& out_;
  HtmlCharTable chars_;
  bool drop_marks_;
  bool join_;  // paragraphs joined
  Namer namer_;
  // Which of the names "screen-N.html" are taken, by N.
  std::vector<bool> numbered_used_;
  // The batch being made: its screens, the index of its first, the files
  // of its screens with the one before and the one after, their titles.
  const HelpContents* batch_ = nullptr;
  size_t base_ = 0;
  std::vector<FileRef> refs_;
  FileRef last_ref_;  // the last screen's of the batch before
  std::vector<std::string> titles_;
  // What the index and the redirects show of the screens and pages that
  // numbers lead to (SitePlan::Impl::title_slots, page_slots).
  std::vector<std::string> slot_titles_;
  std::vector<PageShown> slot_pages_;
  std::string search_;  // search-index.js not yet written
  // What each byte of a screen's text becomes in the search index, whether
  // it counts as a blank there, whether it stays as it is.
  std::array<std::string, 256> search_json_;
  std::array<bool, 256> search_blank_{};
  std::array<bool, 256> search_plain_{};  // printable ASCII
  // The links of the index to screens that the file lacks, and the file
  // that shows them.
  std::vector<UnresolvedLink> names_unresolved_;
  std::string names_file_ = "names.html";
  std::string site_title_;  // UTF-8, unescaped
  SiteReport report_;
  std::atomic<size_t> files_written_{0};
  // The unresolved links of each screen's page, merged in screen order.
  // Kept only for the screens that have some, by screen index.
  std::mutex unresolved_mutex_;
  std::vector<std::pair<size_t, std::vector<UnresolvedLink>>>
      unresolved_by_screen_;
};

void SiteWriter::BeginPass() {
  namer_ = Namer(p_.names_by_map);
  base_ = 0;
  last_ref_ = {};
}

void SiteWriter::BeginBatch(const HelpContents& batch,
                            const std::optional<ScreenKey>& next) {
  batch_ = &batch;
  const size_t n = batch.screens.size();
  refs_.assign(n + 2, FileRef{});
  refs_[0] = last_ref_;
  titles_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const Screen& screen = batch.screens[i];
    FileRef& ref = refs_[i + 1];
    ref.key = KeyOf(screen);
    ref.suffix = namer_.Take(ref.key);
    titles_[i] = ScreenTitle(screen, chars_.page(), drop_marks_, join_);
  }
  if (next) refs_[n + 1] = {*next, namer_.Peek(*next)};
  last_ref_ = refs_[n];
  // What the index and the redirects show later.
  for (size_t i = 0; i < n; ++i) {
    const auto s = static_cast<uint32_t>(base_ + i);
    const auto title = p_.title_slots.find(static_cast<int32_t>(s));
    if (title == p_.title_slots.end()) continue;
    slot_titles_[title->second] = titles_[i];
    const Screen& screen = batch.screens[i];
    for (size_t p = 0; p < screen.pages.size(); ++p) {
      const auto page =
          p_.page_slots.find(uint64_t{s} << 32 | static_cast<uint32_t>(p));
      if (page == p_.page_slots.end()) continue;
      PageShown& shown = slot_pages_[page->second];
      if (const std::string* tag = batch.TagOf(i, p)) {
        shown.tag = *tag;
      } else {
        shown.tag.reset();
      }
      if (p > 0 && (!shown.tag || shown.tag->empty())) {
        shown.title =
            PageTitle(screen.pages[p].text, chars_.page(), drop_marks_, join_);
      }
    }
  }
}

size_t SiteWriter::MainScreen() const {
  if (c_.main_index && p_.TargetOf(*c_.main_index).screen >= 0) {
    return static_cast<size_t>(p_.TargetOf(*c_.main_index).screen);
  }
  return 0;
}

const FileRef& SiteWriter::MainFile() const {
  if (c_.main_index && p_.TargetOf(*c_.main_index).screen >= 0) {
    return p_.TargetOf(*c_.main_index).file;
  }
  return p_.first_file;
}

std::optional<std::string> SiteWriter::Href(uint16_t number) const {
  if (number == kNoScreen) return std::nullopt;
  const Target& t = p_.TargetOf(number);
  if (t.screen < 0) return std::nullopt;
  return TargetHref(t);
}

std::string SiteWriter::TargetHref(const Target& t) const {
  const auto p = static_cast<size_t>(t.page);
  if (options_.single_page) {
    return "#" + PageId(t.page_number, t.page_offset, p, true);
  }
  return p == 0
             ? FileName(t.file)
             : FileName(t.file) + "#" + PageId(t.page_number, t.page_offset, p);
}

std::string SiteWriter::PageHref(size_t s, size_t p) const {
  const Page& page = ScreenAt(s).pages[p];
  if (options_.single_page) return "#" + PageId(page, p, true);
  return p == 0 ? File(s) : File(s) + "#" + PageId(page, p);
}

void SiteWriter::Emit(std::string_view name, std::string text) {
  out_.WriteFile(std::string(name), std::move(text));
  ++files_written_;
}

void SiteWriter::Head(HtmlWriter& w, std::string_view title_utf8, int prev,
                      int next, const std::string* canonical,
                      std::string_view skip_to) {
  w.Raw(kHeadStart);
  if (!title_utf8.empty()) w.Text(title_utf8).Raw(" - ");
  w.Text(site_title_).Raw(kHeadLinks);
  if (options_.user_css) w.Raw(kUserStyle);
  if (!options_.single_page) w.Raw(kSiteLinks);
  if (prev >= 0)
    w.Raw("<link rel=\"prev\" href=\"")
        .Text(File(static_cast<size_t>(prev)))
        .Raw("\">\n");
  if (next >= 0)
    w.Raw("<link rel=\"next\" href=\"")
        .Text(File(static_cast<size_t>(next)))
        .Raw("\">\n");
  if (canonical) {
    w.Raw("<link rel=\"canonical\" href=\"").Text(*canonical).Raw("\">\n");
  }
  w.Raw(kHeadEnd);
  w.Raw(kSkipStart).Raw(skip_to).Raw(kSkipEnd);
  w.Raw("<header class=\"site\"><a class=\"site-title\" href=\"index.html\">")
      .Text(site_title_)
      .Raw("</a></header>\n");
  if (options_.single_page) {
    // One page: the navigation leads within it.
    w.Raw(
         "<nav class=\"bar\" aria-label=\"Help navigation\">\n"
         "<a href=\"")
        .Text(p_.screens == 0 ? std::string("#content")
                              : "#" + PageId(MainFile().key.number,
                                             MainFile().key.offset, 0, true))
        .Raw("\">Contents</a>\n<a href=\"#index\">Index</a>\n");
    w.Raw(kNavEnd);
  } else {
    Nav(w, prev, next);
  }
  if (options_.early_end) {
    w.Raw(kEarlyEndStart).Text(*options_.early_end).Raw(kEarlyEndEnd);
  }
}

void SiteWriter::Nav(HtmlWriter& w, int prev, int next) {
  w.Raw(kNavStart);
  // A link to the screen before or after, or its label shown off.
  auto step = [&](int to, std::string_view rel, std::string_view key,
                  std::string_view label) {
    if (to < 0) {
      w.Raw("<span class=\"off\">").Raw(label).Raw("</span>\n");
      return;
    }
    w.Raw("<a href=\"")
        .Text(File(static_cast<size_t>(to)))
        .Raw("\" rel=\"")
        .Raw(rel);
    w.Raw("\" accesskey=\"").Raw(key).Raw("\">").Raw(label).Raw("</a>\n");
  };
  step(prev, "prev", "p", kPrevLabel);
  step(next, "next", "n", kNextLabel);
  w.Raw(kNavEnd);
}

void SiteWriter::Foot(HtmlWriter& w) {
  w.Raw("<footer class=\"stamp\">").Bytes(c_.stamp).Raw(kPageEnd);
}

void SiteWriter::PageText(HtmlWriter& w, size_t s, size_t p,
                          const std::vector<LinkSpan>& spans,
                          const std::string& file,
                          std::vector<UnresolvedLink>* unresolved) {
  const Screen& screen = ScreenAt(s);
  const std::pair<size_t, size_t> range = PageSpans(spans, p);
  const size_t first = range.first, last = range.second;
  const std::span<const LinkSpan> page_spans(spans.data() + first,
                                             last - first);
  const bool join = join_;
  const std::vector<text::Block> blocks = LayOut(
      screen.pages[p].text, page_spans, chars_.page(), drop_marks_, join);

  // The text each unresolved link shows on this page, by its span.
  std::vector<std::pair<size_t, std::string>> missing;
  size_t open = text::kNoLink;  // the page span whose element is open
  const char* closing = "";
  auto close = [&] {
    if (open == text::kNoLink) return;
    w.Raw(closing);
    open = text::kNoLink;
  };
  auto start_link = [&](size_t k) {
    const LinkSpan& span = page_spans[k];
    open = k;
    if (span.keyword == kNoKeyword) {
      w.Raw("<span class=\"nolink\" title=\"No keyword for this link\">");
      closing = "</span>";
      return;
    }
    uint16_t value = c_.old_layout ? screen.old_keywords[span.keyword].value
                                   : screen.keywords[span.keyword];
    if (const std::optional<std::string> href = Href(value)) {
      w.Raw("<a href=\"").Text(*href).Raw("\">");
      closing = "</a>";
      return;
    }
    w.Raw("<span class=\"unresolved\" title=\"Screen ")
        .Number(value)
        .Raw(" is not in this help file\">");
    closing = "</span>";
    // A span continued from the page before is counted once.
    const size_t global = first + k;
    if (unresolved && !(span.begin == 0 && p > 0 && global > 0 &&
                        spans[global - 1].keyword == span.keyword)) {
      if (missing.empty() || missing.back().first != k) {
        missing.emplace_back(k, std::string());
      }
    }
  };
  // A run's bytes; in a paragraph a word with a hyphen or a slash in it
  // is kept whole, since the readers broke their lines at blanks alone and
  // a browser would break after those.
  auto run_bytes = [&](std::string_view bytes, bool paragraph) {
    if (!paragraph) {
      w.Bytes(bytes);
      return;
    }
    for (size_t i = 0; i < bytes.size();) {
      size_t word_end = bytes.find(' ', i);
      if (word_end == std::string_view::npos) word_end = bytes.size();
      if (word_end == i) {
        w.Byte(' ');
        ++i;
        continue;
      }
      std::string_view word = bytes.substr(i, word_end - i);
      const size_t inner = word.find_first_of("-/", 1);
      if (inner != std::string_view::npos && inner + 1 < word.size()) {
        w.Raw("<span class=\"nobr\">").Bytes(word).Raw("</span>");
      } else {
        w.Bytes(word);
      }
      i = word_end;
    }
  };
  auto line_out = [&](const text::Line& line, bool paragraph = false) {
    for (const text::Run& run : line.runs) {
      if (run.link != open) {
        close();
        if (run.link != text::kNoLink) start_link(run.link);
      }
      run_bytes(run.bytes, paragraph);
      if (run.link != text::kNoLink && !missing.empty() &&
          missing.back().first == run.link) {
        missing.back().second += run.bytes;
      }
    }
  };
  // Lines with their breaks; a link that goes on over a line end stays one
  // element.
  // A line's end as a newline; a last line without its CR LF has none.
  const std::string_view page_text = screen.pages[p].text;
  auto line_end = [&](const text::Line& line) {
    if (page_text.substr(line.end, 2) == "\r\n") w.Raw("\n");
  };
  auto lines_out = [&](const std::vector<text::Line>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
      line_out(lines[i]);
      const bool goes_on = open != text::kNoLink && i + 1 < lines.size() &&
                           !lines[i + 1].runs.empty() &&
                           lines[i + 1].runs.front().link == open;
      if (!goes_on) close();
      line_end(lines[i]);
    }
    close();
  };
  for (const text::Block& block : blocks) {
    switch (block.kind) {
      case text::BlockKind::kParagraph:
        w.Raw("<span class=\"para\">");
        line_out(block.lines.front(), true);
        close();
        line_end(block.lines.front());
        w.Raw("</span>");
        break;
      case text::BlockKind::kLines:
        if (join) w.Raw("<span class=\"kept\">");
        lines_out(block.lines);
        if (join) w.Raw("</span>");
        break;
      case text::BlockKind::kCode:
        w.Raw("<span class=\"code\">");
        lines_out(block.lines);
        w.Raw("</span>");
        break;
    }
  }
  if (unresolved) {
    for (auto& [k, shown] : missing) {
      const LinkSpan& span = page_spans[k];
      unresolved->push_back({file, ToUtf8(chars_.page(), shown),
                             c_.old_layout
                                 ? screen.old_keywords[span.keyword].value
                                 : screen.keywords[span.keyword]});
    }
  }
}

void SiteWriter::ScreenBody(HtmlWriter& w, size_t s, std::string_view file,
                            std::vector<UnresolvedLink>* unresolved) {
  const Screen& screen = ScreenAt(s);
  std::vector<LinkSpan> spans;
  if (c_.old_layout) {
    spans = PlaceOldLinks(screen.pages.front().text, screen.old_keywords);
  } else {
    std::vector<std::string_view> pages;
    for (const Page& page : screen.pages) pages.push_back(page.text);
    spans = PlaceMarkedLinks(pages, screen.keywords.size());
  }
  std::string report_file(file);
  for (size_t p = 0; p < screen.pages.size(); ++p) {
    w.Raw("<pre class=\"screen\" id=\"")
        .Text(PageId(screen.pages[p], p, options_.single_page))
        .Raw("\">\n");
    PageText(w, s, p, spans, report_file, unresolved);
    w.Raw("</pre>\n");
  }
}

void SiteWriter::ScreenPage(size_t s, std::string_view file,
                            std::vector<UnresolvedLink>* unresolved) {
  int prev = s > 0 ? static_cast<int>(s - 1) : -1;
  int next = s + 1 < p_.screens ? static_cast<int>(s + 1) : -1;
  bool is_index = file == "index.html";
  HtmlWriter w(chars_);
  const std::string own = is_index ? File(s) : std::string();
  Head(w, Title(s), prev, next, is_index ? &own : nullptr);
  w.Raw(kMainStart);
  ScreenBody(w, s, file, unresolved);
  w.Raw("</main>\n");
  Foot(w);
  Emit(file, std::move(w.str()));
}

void SiteWriter::ScreenPages() {
  const size_t n = batch_->screens.size();
  std::vector<std::pair<size_t, std::vector<UnresolvedLink>>> by_screen;
  std::mutex mutex;
  // The search entries first, beside the first pages; then a page a
  // screen.
  RunOnThreads(options_.threads, n + 1, [&](size_t k) {
    if (k == 0) {
      SearchEntries();
    } else {
      const size_t s = base_ + k - 1;
      std::vector<UnresolvedLink> links;
      ScreenPage(s, File(s), &links);
      if (!links.empty()) {
        std::lock_guard lock(mutex);
        by_screen.emplace_back(s, std::move(links));
      }
    }
  });
  std::sort(by_screen.begin(), by_screen.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [screen, links] : by_screen) Report(links);
}

void SiteWriter::Report(std::vector<UnresolvedLink>& links) {
  report_.unresolved_count += links.size();
  if (options_.list_unresolved) {
    for (UnresolvedLink& link : links) {
      report_.unresolved.Add(std::move(link));
    }
  }
  links.clear();
}

void SiteWriter::Redirect(std::string_view file, const std::string& href,
                          uint16_t number, std::string_view title) {
  HtmlWriter w(chars_);
  w.Raw(
       "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
       "<title>Screen ")
      .Number(number)
      .Raw(" - ")
      .Text(site_title_)
      .Raw("</title>\n<meta http-equiv=\"refresh\" content=\"0; url=")
      .Text(href)
      .Raw("\">\n<link rel=\"canonical\" href=\"")
      .Text(href)
      .Raw("\">\n<link rel=\"stylesheet\" href=\"style.css\">\n")
      .Raw("<script src=\"site.js\"></script>\n</head>\n<body>\n")
      .Raw("<p class=\"note\">Screen ")
      .Number(number)
      .Raw(" is part of <a href=\"")
      .Text(href)
      .Raw("\">")
      .Text(title)
      .Raw("</a>.</p>\n</body>\n</html>\n");
  Emit(file, std::move(w.str()));
}

void SiteWriter::NamesBody(HtmlWriter& w, std::string_view heading_id) {
  struct Name {
    std::string_view name;
    uint16_t screen;
  };
  std::vector<Name> names;
  for (const IndexName& n : c_.index_names) names.push_back({n.name, n.screen});
  for (const IndexEntry& e : c_.index_list) names.push_back({e.name, e.screen});
  // Case ignored, as the readers list them.
  std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
    int ga = LetterGroup(a.name), gb = LetterGroup(b.name);
    if (ga != gb) return ga < gb;
    if (a.name != b.name) return IndexLess(a.name, b.name);
    return a.screen < b.screen;
  });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const Name& a, const Name& b) {
                            return a.name == b.name && a.screen == b.screen;
                          }),
              names.end());

  w.Raw("<h1");
  if (!heading_id.empty()) w.Raw(" id=\"").Raw(heading_id).Raw("\"");
  w.Raw(">Index</h1>\n");
  std::array<bool, 27> present{};
  for (const Name& n : names) present[LetterGroup(n.name)] = true;
  w.Raw("<p class=\"letters\">\n");
  for (int g = 0; g <= 26; ++g) {
    std::string label =
        g == 0 ? "#" : std::string(1, static_cast<char>('A' + g - 1));
    std::string id = g == 0 ? "letter-other" : "letter-" + label;
    if (present[g]) {
      w.Raw("<a href=\"#").Raw(id).Raw("\">").Raw(label).Raw("</a>\n");
    } else if (g > 0) {
      w.Raw("<span class=\"off\">").Raw(label).Raw("</span>\n");
    }
  }
  w.Raw("</p>\n");
  if (names.empty())
    w.Raw("<p class=\"note\">This help file has no index.</p>\n");
  int group = -1;
  for (size_t i = 0; i < names.size();) {
    int g = LetterGroup(names[i].name);
    if (g != group) {
      if (group >= 0) w.Raw("</ul>\n");
      group = g;
      w.Raw("<h2 id=\"")
          .Raw(g == 0
                   ? std::string("letter-other")
                   : "letter-" + std::string(1, static_cast<char>('A' + g - 1)))
          .Raw("\">")
          .Raw(g == 0 ? std::string("#")
                      : std::string(1, static_cast<char>('A' + g - 1)))
          .Raw("</h2>\n<ul class=\"names\">\n");
    }
    size_t j = i;
    while (j < names.size() && names[j].name == names[i].name) ++j;
    w.Raw("<li>");
    // A name's link; with `own_text` it shows the name, else the target's
    // tag, or its title when it has none.
    auto link = [&](const Name& n, bool own_text) {
      if (const std::optional<std::string> href = Href(n.screen)) {
        w.Raw("<a href=\"").Text(*href).Raw("\">");
        if (own_text) {
          w.Bytes(n.name);
        } else {
          const Target& t = p_.TargetOf(n.screen);
          const PageShown& shown = slot_pages_[p_.page_slots.at(
              uint64_t{static_cast<uint32_t>(t.screen)} << 32 |
              static_cast<uint32_t>(t.page))];
          if (shown.tag && !shown.tag->empty()) {
            w.Bytes(*shown.tag);
          } else {
            const std::string_view title =
                t.page == 0 ? std::string_view() : shown.title;
            w.Text(title.empty() ? TargetTitle(t.screen) : title);
          }
        }
        w.Raw("</a>");
      } else {
        w.Raw("<span class=\"unresolved\" title=\"Screen ")
            .Number(n.screen)
            .Raw(" is not in this help file\">");
        if (own_text) {
          w.Bytes(n.name);
        } else {
          w.Raw("screen ").Number(n.screen);
        }
        w.Raw("</span>");
        names_unresolved_.push_back(
            {names_file_, Decode(n.name, chars_.page()), n.screen});
      }
    };
    if (j - i == 1) {
      link(names[i], true);
    } else {
      // A heading with its targets below it.
      w.Bytes(names[i].name).Raw("\n<ul class=\"targets\">\n");
      for (size_t k = i; k < j; ++k) {
        w.Raw("<li>");
        link(names[k], false);
        w.Raw("</li>\n");
      }
      w.Raw("</ul>");
    }
    w.Raw("</li>\n");
    i = j;
  }
  if (group >= 0) w.Raw("</ul>\n");
}

void SiteWriter::Names() {
  HtmlWriter w(chars_);
  Head(w, "Index", -1, -1, nullptr, "index");
  w.Raw("<main class=\"names-page\" id=\"content\" tabindex=\"-1\">\n");
  NamesBody(w, "");
  w.Raw("</main>\n");
  Foot(w);
  Emit("names.html", std::move(w.str()));
}

void SiteWriter::SinglePage(const ScreenBatches& screens) {
  names_file_ = "index.html";
  out_.Open("index.html");
  HtmlWriter w(chars_);
  Head(w, "", -1, -1, nullptr, "screens");
  w.Raw("<main class=\"single\" id=\"content\" tabindex=\"-1\">\n");
  if (p_.screens == 0) {
    w.Raw("<p class=\"note\">This help file holds no screens.</p>\n");
  }
  std::vector<UnresolvedLink> unresolved;
  BeginPass();
  screens([&](const HelpContents& batch, const std::optional<ScreenKey>& next) {
    BeginBatch(batch, next);
    for (size_t s = base_; s < base_ + batch.screens.size(); ++s) {
      w.Raw("<section class=\"single-screen\" aria-label=\"")
          .Text(Title(s))
          .Raw("\">\n");
      ScreenBody(w, s, "index.html", &unresolved);
      w.Raw("</section>\n");
      Report(unresolved);
      if (w.str().size() >= kChunk) {
        out_.Write(w.str());
        w.str().clear();
      }
    }
    EndBatch();
  });
  w.Raw("<section class=\"names-page\">\n");
  NamesBody(w, "index");
  w.Raw("</section>\n</main>\n");
  Foot(w);
  out_.Write(w.str());
  out_.Close();
  ++files_written_;
  Report(names_unresolved_);
}

void SiteWriter::SearchPage() {
  HtmlWriter w(chars_);
  Head(w, "Search", -1, -1, nullptr, "search");
  w.Raw(kSearchMain);
  Foot(w);
  Emit("search.html", std::move(w.str()));
}

void SiteWriter::SearchStart() {
  // What each byte of a screen's text becomes in the script: nothing but a
  // blank for blanks, control glyphs, frames, blocks and symbols; else its
  // character in UTF-8, escaped for a JSON string ('<' too, so that no text
  // can end a script element).
  const ByteClasses& classes = Classes(chars_.page());
  for (unsigned b = 0; b < 256; ++b) {
    uint8_t byte = static_cast<uint8_t>(b);
    search_blank_[b] = classes.blank[b];
    search_json_[b].clear();
    search_plain_[b] = b > ' ' && b < 0x7F && b != '"' && b != '\\' && b != '<';
    if (b == '"' || b == '\\') {
      search_json_[b] = std::string("\\") + static_cast<char>(b);
    } else if (b == '<') {
      search_json_[b] = "\\u003c";
    } else {
      AppendUtf8(chars_.page(), byte, search_json_[b]);
    }
  }
  out_.Open("search-index.js");
  search_ =
      "// What search.html searches: file, title and text of every screen.\n"
      "window.lorvaneSearchIndex = [\n";
}

void SiteWriter::SearchEntries() {
  const std::array<std::string, 256>& json = search_json_;
  const std::array<bool, 256>& blank = search_blank_;
  const std::array<bool, 256>& plain = search_plain_;
  std::string& w = search_;
  for (size_t s = base_; s < base_ + batch_->screens.size(); ++s) {
    w += "[\"";
    // On the single page, the screen's place in it (which a catalogue's
    // search over single-page sites leads to).
    AppendJsonString(options_.single_page && !ScreenAt(s).pages.empty()
                         ? "index.html" + PageHref(s, 0)
                         : File(s),
                     w);
    w += "\",\"";
    AppendJsonString(Title(s), w);
    w += "\",\"";
    // Words with one blank between them, one line per line with words.
    const size_t text_start = w.size();
    bool gap = false;       // blanks since the last word character
    bool line_end = false;  // a line end since the last word character
    for (const Page& page : ScreenAt(s).pages) {
      for (const text::Block& block :
           LayOut(page.text, {}, chars_.page(), drop_marks_, join_)) {
        for (const text::Line& line : block.lines) {
          for (const text::Run& run : line.runs) {
            std::string_view t = run.bytes;
            for (size_t i = 0; i < t.size();) {
              uint8_t b = static_cast<uint8_t>(t[i]);
              if (blank[b]) {
                gap = true;
                ++i;
                continue;
              }
              if (w.size() > text_start) {
                if (line_end) {
                  w += "\\n";
                } else if (gap) {
                  w += ' ';
                }
              }
              gap = line_end = false;
              // A run of bytes that stand for themselves goes over in one
              // piece.
              size_t run_end = i;
              while (run_end < t.size() &&
                     plain[static_cast<uint8_t>(t[run_end])]) {
                ++run_end;
              }
              if (run_end > i) {
                w.append(t.data() + i, run_end - i);
                i = run_end;
              } else {
                w += json[b];
                ++i;
              }
            }
          }
          line_end = true;
        }
      }
      line_end = true;
    }
    w += "\"],\n";
    if (w.size() >= kChunk) {
      out_.Write(w);
      w.clear();
    }
  }
}

void SiteWriter::SearchEnd() {
  search_ += "];\n";
  out_.Write(search_);
  out_.Close();
  std::string().swap(search_);
  ++files_written_;
}

void SiteWriter::Assets() {
  std::string css(kStyleCss);
  if (c_.width > 0) {
    css += "\n/* The help file's screen width. */\n:root { --screen-columns: ";
    css += std::to_string(c_.width);
    css += "; }\n";
  }
  Emit("style.css", std::move(css));
  Emit("site.js", std::string(kSiteJs));
  if (options_.user_css) Emit("user.css", *options_.user_css);
}

SiteReport SiteWriter::Write(const ScreenBatches& screens) {
  if (c_.description && !c_.description->empty()) {
    site_title_ = Decode(*c_.description, chars_.page());
  } else if (!c_.stamp.empty()) {
    site_title_ = Decode(c_.stamp, chars_.page());
  } else if (!options_.name.empty()) {
    site_title_ = options_.name;
  } else {
    site_title_ = "Help";
  }
  report_.screens = p_.screens;
  if (options_.single_page) {
    SinglePage(screens);
    SearchStart();
    BeginPass();
    screens(
        [&](const HelpContents& batch, const std::optional<ScreenKey>& next) {
          BeginBatch(batch, next);
          SearchEntries();
          if (search_.size() >= kChunk) {
            out_.Write(search_);
            search_.clear();
          }
          EndBatch();
        });
    SearchEnd();
    Assets();
    report_.files = files_written_;
    return std::move(report_);
  }
  // The pages of the screens a batch at a time, the search index beside
  // them; index.html, the main-index screen (or the first), with the batch
  // that holds it.
  const size_t main = MainScreen();
  SearchStart();
  BeginPass();
  screens([&](const HelpContents& batch, const std::optional<ScreenKey>& next) {
    BeginBatch(batch, next);
    ScreenPages();
    if (main >= base_ && main < base_ + batch.screens.size()) {
      // The same links as the screen's own page: reported once, there.
      ScreenPage(main, "index.html", nullptr);
    }
    if (search_.size() >= kChunk) {
      out_.Write(search_);
      search_.clear();
    }
    EndBatch();
  });
  batch_ = nullptr;
  SearchEnd();
  if (p_.screens == 0) {
    HtmlWriter w(chars_);
    Head(w, "", -1, -1, nullptr);
    w.Raw(kMainStart)
        .Raw("<p class=\"note\">This help file holds no screens.</p>\n")
        .Raw("</main>\n");
    Foot(w);
    Emit("index.html", std::move(w.str()));
  }
  Redirects();
  Names();
  Report(names_unresolved_);
  SearchPage();
  Assets();
  report_.files = files_written_;
  return std::move(report_);
}

void SiteWriter::Redirects() {
  // Further pages lead to the page in its screen's file.
  for (size_t n = 0; n < kNoScreen; ++n) {
    const Target& t = p_.TargetOf(static_cast<uint16_t>(n));
    if (t.screen < 0 || t.page == 0 || t.page_number != n) continue;
    if (numbered_used_[n]) continue;
    numbered_used_[n] = true;
    Redirect("screen-" + std::to_string(n) + ".html", TargetHref(t),
             static_cast<uint16_t>(n), TargetTitle(t.screen));
  }
  // So do aliases.
  for (const auto& [number, target] : p_.aliases) {
    if (numbered_used_[number]) continue;
    numbered_used_[number] = true;
    Redirect("screen-" + std::to_string(number) + ".html", TargetHref(target),
             number, TargetTitle(target.screen));
  }
}

}  // namespace

std::string ScreenFileName(const Screen& screen) {
  if (screen.kind == ScreenKind::kNoScreen || screen.number() == kNoScreen) {
    return "noscreen-" + std::to_string(screen.pages.front().offset) + ".html";
  }
  return "screen-" + std::to_string(screen.number()) + ".html";
}

std::string PageTitle(std::string_view text, CodePage code_page,
                      bool drop_marks) {
  return PageTitle(text, code_page, drop_marks, drop_marks);
}

std::string PageTitle(std::string_view text, CodePage code_page,
                      bool drop_marks, bool join) {
  const ByteClasses& classes = Classes(code_page);
  // The title comes from the first line with a word or from the paragraph
  // that it ends; no paragraph runs over an empty line, so the text up to
  // the first empty line after it is enough.
  size_t first_word = 0;
  while (first_word < text.size() &&
         !classes.word[static_cast<uint8_t>(text[first_word])]) {
    ++first_word;
  }
  size_t cut = text.find("\r\n\r\n", first_word);
  std::string_view head =
      cut == std::string_view::npos ? text : text.substr(0, cut + 2);
  // Read and laid out into lines and blocks of the thread's, kept from one
  // title to the next.
  thread_local std::vector<text::Line> lines;
  thread_local std::vector<text::Block> blocks;
  const size_t count = text::ReadPage(head, {}, drop_marks, lines);
  const std::span<const text::Line> read(lines.data(), count);
  text::LayoutInPlace(read, code_page, join, blocks);
  for (const text::Block& block : blocks) {
    // A paragraph's joined line, or the block's own lines (a code block's
    // without its markers).
    const std::span<const text::Line> shown_lines =
        block.kind == text::BlockKind::kParagraph
            ? std::span<const text::Line>(block.lines)
            : read.subspan(block.first_line, block.line_count);
    for (const text::Line& shown : shown_lines) {
      if (shown.kind == text::LineKind::kMarker) continue;
      const std::string line = shown.Bytes();
      if (std::none_of(line.begin(), line.end(), [&](char ch) {
            return classes.word[static_cast<uint8_t>(ch)];
          })) {
        continue;
      }
      std::string title;
      bool blank = false;
      size_t chars = 0;
      for (char ch : line) {
        uint8_t b = static_cast<uint8_t>(ch);
        if (b == ' ' || !classes.title[b]) {
          blank = true;
          continue;
        }
        if (chars >= kMaxTitle) break;
        if (blank && !title.empty()) {
          title += ' ';
          ++chars;
        }
        blank = false;
        AppendUtf8(code_page, b, title);
        ++chars;
      }
      return title;
    }
  }
  return "";
}

std::string ScreenTitle(const Screen& screen, CodePage code_page,
                        bool drop_marks) {
  return ScreenTitle(screen, code_page, drop_marks, drop_marks);
}

std::string ScreenTitle(const Screen& screen, CodePage code_page,
                        bool drop_marks, bool join) {
  for (const Page& page : screen.pages) {
    std::string title = PageTitle(page.text, code_page, drop_marks, join);
    if (!title.empty()) return title;
  }
  if (screen.number() == kNoScreen) {
    return "Text at " + std::to_string(screen.pages.front().offset);
  }
  return "Screen " + std::to_string(screen.number());
}

SiteReport WriteSite(const HelpContents& contents, const SiteOptions& options,
                     SiteOutput& out) {
  SitePlan plan;
  plan.Add(contents, contents.contexts, 1);
  if (!plan.Finish(FieldsOf(contents), 1)) {
    plan.Again();
    plan.Add(contents, contents.contexts, 1);
    plan.Finish(FieldsOf(contents), 1);
  }
  return WriteSite(plan, options, out, [&](const auto& each) {
    if (!contents.screens.empty()) each(contents, std::nullopt);
  });
}

SiteReport WriteSite(const SitePlan& plan, const SiteOptions& options,
                     SiteOutput& out, const ScreenBatches& screens) {
  return SiteWriter(plan.impl(), options, out).Write(screens);
}

void UnresolvedLinks::Add(UnresolvedLink link) {
  ++count_;
  const size_t cost = sizeof link + link.file.size() + link.text.size();
  if (spill_ == nullptr && (memory_ + cost <= memory_bound_ || no_spill_)) {
    memory_ += cost;
    kept_.push_back(std::move(link));
    return;
  }
  if (spill_ == nullptr) {
    spill_.reset(std::tmpfile(), [](std::FILE* f) { std::fclose(f); });
    if (spill_ == nullptr) {
      no_spill_ = true;
      memory_ += cost;
      kept_.push_back(std::move(link));
      return;
    }
  }
  // Lengths, bytes, the screen; a failed write is found when it is read.
  std::FILE* f = spill_.get();
  const uint64_t sizes[2] = {link.file.size(), link.text.size()};
  std::fseek(f, 0, SEEK_END);
  std::fwrite(sizes, sizeof sizes, 1, f);
  std::fwrite(link.file.data(), 1, link.file.size(), f);
  std::fwrite(link.text.data(), 1, link.text.size(), f);
  std::fwrite(&link.screen, sizeof link.screen, 1, f);
}

void UnresolvedLinks::ForEach(
    const std::function<void(const UnresolvedLink&)>& visit) const {
  for (const UnresolvedLink& link : kept_) visit(link);
  if (spill_ == nullptr) return;
  std::FILE* f = spill_.get();
  if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    throw IoError(IoErrorKind::kDevice, IoOperation::kRead);
  }
  UnresolvedLink link;
  for (size_t i = kept_.size(); i < count_; ++i) {
    uint64_t sizes[2];
    bool read = std::fread(sizes, sizeof sizes, 1, f) == 1 &&
                sizes[0] <= (size_t{1} << 30) && sizes[1] <= (size_t{1} << 30);
    if (read) {
      link.file.resize(static_cast<size_t>(sizes[0]));
      link.text.resize(static_cast<size_t>(sizes[1]));
      read = std::fread(link.file.data(), 1, link.file.size(), f) ==
                 link.file.size() &&
             std::fread(link.text.data(), 1, link.text.size(), f) ==
                 link.text.size() &&
             std::fread(&link.screen, sizeof link.screen, 1, f) == 1;
    }
    if (!read) throw IoError(IoErrorKind::kDevice, IoOperation::kRead);
    visit(link);
  }
}

std::vector<UnresolvedLink> UnresolvedLinks::All() const {
  std::vector<UnresolvedLink> all;
  ForEach([&](const UnresolvedLink& link) { all.push_back(link); });
  return all;
}

}  // namespace lorvane::html
