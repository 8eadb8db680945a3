#include "html/help_contents.h"

#include <algorithm>
#include <utility>

namespace lorvane::html {

void ContentsCollector::PageFile::Write(const char* data, size_t size) {
  if (!open) {
    discarded.append(data, size);
    return;
  }
  std::string* last = texts->empty() ? nullptr : &texts->back();
  if (last == nullptr || last->capacity() - last->size() < size) {
    const size_t held = last ? last->size() - start : 0;
    const size_t room = std::max(kTextChunk, 2 * (held + size));
    if (last != nullptr && start == 0) {
      last->reserve(room);  // no other page's text is in it
    } else {
      std::string& next = texts->emplace_back();
      next.reserve(room);
      if (held > 0) next.append(*last, start, held);
      start = 0;
      last = &next;
    }
  }
  last->append(data, size);
}

void ContentsCollector::PageFile::Open() {
  open = true;
  start = texts->empty() ? 0 : texts->back().size();
}

std::string_view ContentsCollector::PageFile::Text() const {
  if (!open || texts->empty()) return {};
  return std::string_view{texts->back()}.substr(start);
}

void HelpContents::AddScreen(ScreenKind kind, const Page& first) {
  pages_.BeginRun();
  keywords_.BeginRun();
  old_keywords_.BeginRun();
  Screen& screen = screens.emplace_back();
  screen.kind = kind;
  last_page_ = pages_.Append(first);
  screen.pages = last_page_;
}

void HelpContents::AddPage(const Page& page) {
  last_page_ = pages_.Append(page);
  screens.back().pages = last_page_;
}

void HelpContents::AddKeyword(uint16_t value) {
  screens.back().keywords = keywords_.Append(value);
}

void HelpContents::AddOldKeyword(const OldKeyword& keyword) {
  screens.back().old_keywords = old_keywords_.Append(keyword);
}

const std::string* HelpContents::TagOf(size_t s, size_t p) const {
  const auto it = tag_of_.find(uint64_t{s} << 32 | p);
  return it == tag_of_.end() ? nullptr : it->second;
}

void HelpContents::TagLastPage(std::string_view text) {
  const uint64_t key =
      uint64_t{screens.size() - 1} << 32 | (screens.back().pages.size() - 1);
  if (!tag_of_.count(key)) tag_of_.emplace(key, &tags.emplace_back(text));
}

ContentsCollector::ContentsCollector() : buffer_(page_file_) {
  page_file_.texts = &contents_.texts;
}

ContentsCollector::~ContentsCollector() = default;

HelpContents ContentsCollector::Finish() {
  buffer_.FlushAfterStop();
  Seal();
  return std::move(contents_);
}

void ContentsCollector::Seal() {
  if (page_file_.open) {
    if (Page* p = LastPage()) p->text = page_file_.Text();
  }
  page_file_.open = false;
  page_file_.discarded.clear();
}

bool ContentsCollector::ScreenTextHeld(
    std::string_view text, const std::shared_ptr<const std::string>& owner) {
  Page* p = LastPage();
  if (p == nullptr || !page_file_.open) return false;
  buffer_.Flush();
  if (!page_file_.Text().empty()) return false;  // some text came before
  if (contents_.sources.empty() || contents_.sources.back() != owner) {
    contents_.sources.push_back(owner);
  }
  p->text = text;
  page_file_.open = false;
  return true;
}

Screen* ContentsCollector::LastScreen() {
  return contents_.screens.empty() ? nullptr : &contents_.screens.back();
}

Page* ContentsCollector::LastPage() {
  return contents_.screens.empty() ? nullptr : &contents_.LastPage();
}

void ContentsCollector::Stamp(std::string_view stamp) {
  contents_.stamp = stamp;
}

void ContentsCollector::Version(uint8_t format_byte, uint8_t version_byte,
                                int32_t /*format_byte_position*/) {
  version_seen_ = true;
  contents_.format_version = format_byte;
  contents_.old_layout =
      UsesOldKeywordLayout(HeldFormatVersion(format_byte, version_byte));
}

void ContentsCollector::Header(const HeaderFields& fields) {
  contents_.width = fields.width;
  contents_.left_margin = fields.left_margin;
}

void ContentsCollector::Contexts(std::span<const uint32_t> offsets) {
  contents_.contexts.assign(offsets.begin(), offsets.end());
}

void ContentsCollector::ScreenOpening(const ScreenStart& start) {
  // The text of the screen before is complete by now.
  buffer_.Flush();
  Seal();
  Page page;
  page.number = start.kind == ScreenKind::kNoScreen ? kNoScreen : start.number;
  page.offset = start.offset;
  if (start.kind == ScreenKind::kPage && !contents_.screens.empty()) {
    contents_.AddPage(page);
  } else {
    contents_.AddScreen(start.kind == ScreenKind::kNoScreen
                            ? ScreenKind::kNoScreen
                            : ScreenKind::kScreen,
                        page);
  }
  page_file_.Open();
}

void ContentsCollector::ScreenTextEnd() {
  buffer_.Flush();
  Seal();
}

void ContentsCollector::OldKeywordEntry(const OldKeyword& keyword) {
  if (!version_seen_) contents_.old_layout = true;
  if (LastScreen() != nullptr) contents_.AddOldKeyword(keyword);
}

void ContentsCollector::Keyword(uint16_t value) {
  if (LastScreen() != nullptr) contents_.AddKeyword(value);
}

void ContentsCollector::ScreenTag(std::string_view text) {
  if (LastPage() != nullptr) contents_.TagLastPage(text);
}

void ContentsCollector::ScreenIndexName(std::string_view name) {
  if (Page* p = LastPage()) {
    contents_.index_names.push_back({std::string(name), p->number});
  }
}

void ContentsCollector::MainIndex() {
  if (contents_.main_index) return;
  if (Page* p = LastPage()) contents_.main_index = p->number;
}

void ContentsCollector::IndexList(const std::vector<IndexEntry>& entries) {
  contents_.index_list = entries;
}

void ContentsCollector::Description(std::string_view text) {
  if (!contents_.description) contents_.description = std::string(text);
}

void ContentsCollector::EndOfHelpFile() { contents_.complete = true; }

}  // namespace lorvane::html
