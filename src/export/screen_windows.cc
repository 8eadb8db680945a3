/*
 * Splits a help file's screens into windows, so that they need not be held all at once.
 * WindowCollector passes its calls on to an inner ExportCollector; when a new screen opens and the
 * count stands at the limit, the inner one is finished, its window handed to the spill callback,
 * and a fresh one takes over. Facts about the whole file are also kept in globals_, which outlasts
 * those collectors. ScreenNumbers gathers page numbers and offsets through Add, then Resolve turns
 * contexts into numbers. WholeWindow gives contents already in memory the same windowed form.
 */
#include "export/screen_windows.h"

#include <algorithm>
#include <utility>

namespace lorvane::exporting {

void ScreenNumbers::Add(const std::deque<html::Screen>& screens) {
  for (const html::Screen& screen : screens) {
    for (const html::Page& page : screen.pages) {
      if (page.number == kNoScreen) continue;
      if (has_page.size() <= page.number) has_page.resize(page.number + 1u);
      has_page[page.number] = true;
      if (page.offset != 0) {
        by_offset_.emplace(static_cast<uint32_t>(page.offset), page.number);
      }
    }
  }
}

// Call this after the last Add, since the offsets are dropped at the end. With page 7 at offset
// 500, contexts {0, 500} give number_of[1] = 7; context 0 finds nothing, because Add records no
// offset of 0.
void ScreenNumbers::Resolve(const std::vector<uint32_t>& contexts) {
  for (size_t n = 0; n < contexts.size() && n < kNoScreen; ++n) {
    auto it = by_offset_.find(contexts[n]);
    if (it != by_offset_.end()) {
      number_of.emplace(static_cast<uint16_t>(n), it->second);
    }
  }
  by_offset_ = {};
}

ScreenWindows WholeWindow(const ExportContents& contents) {
  ScreenWindows windows;
  windows.count = contents.help.screens.size();
  // Holds a reference, so `contents` must outlive the windows returned.
  windows.walk = [&contents](const WindowVisitor& visit) {
    visit(contents, 0);
  };
  return windows;
}

WindowCollector::WindowCollector(size_t first_window, size_t window,
                                 Spill spill)
    : inner_(std::make_unique<ExportCollector>()),
      spill_(std::move(spill)),
      limit_(std::max<size_t>(first_window, 1)),
      window_(std::max<size_t>(window, 1)) {}

WindowCollector::~WindowCollector() = default;

void WindowCollector::DecodeOnWorkers(unsigned workers) {
  inner_->DecodeOnWorkers(workers);
}

ExportContents WindowCollector::Finish() {
  ExportContents last = inner_->Finish();
  // Gathered over all windows, since each spill replaces the collector that knows them.
  took_texts_ = took_texts_ || inner_->took_texts();
  texts_lost_ = texts_lost_ || inner_->texts_lost();
  return last;
}

void WindowCollector::SpillWindow() {
  ExportContents window = Finish();
  // first_ is still the index of this window's first screen here: limits of 3, then 2, spill at 0,
  // 3 and 5.
  spill_(window, first_);
  first_ += in_window_;
  in_window_ = 0;
  limit_ = window_;
  spilled_ = true;
  // Dropped before the next is begun.
  window = ExportContents();
  inner_ = std::make_unique<ExportCollector>();
}

void WindowCollector::Stamp(std::string_view stamp) {
  inner_->Stamp(stamp);
  globals_.help.stamp = stamp;
}

void WindowCollector::Signature(std::string_view signature) {
  inner_->Signature(signature);
  globals_.signature = signature;
}

void WindowCollector::Version(uint8_t format_byte, uint8_t version_byte,
                              int32_t format_byte_position) {
  inner_->Version(format_byte, version_byte, format_byte_position);
  version_seen_ = true;
  globals_.version_byte = version_byte;
  globals_.help.format_version = format_byte;
  globals_.help.old_layout =
      UsesOldKeywordLayout(HeldFormatVersion(format_byte, version_byte));
}

void WindowCollector::Header(const HeaderFields& fields) {
  inner_->Header(fields);
  if (!globals_.header) globals_.header = fields;
  globals_.help.width = fields.width;
  globals_.help.left_margin = fields.left_margin;
}

void WindowCollector::Contexts(std::span<const uint32_t> offsets) {
  inner_->Contexts(offsets);
  globals_.help.contexts.assign(offsets.begin(), offsets.end());
}

void WindowCollector::ScreenOpening(const ScreenStart& start) {
  // A further page belongs to the screen before, as the collector has it.
  if (start.kind != ScreenKind::kPage || !any_page_) {
    // Spills only once another screen comes, so further pages still join the last screen and the
    // final window is left for Finish.
    if (in_window_ == limit_) SpillWindow();
    ++in_window_;
  }
  any_page_ = true;
  last_page_number_ =
      start.kind == ScreenKind::kNoScreen ? kNoScreen : start.number;
  inner_->ScreenOpening(start);
}

bool WindowCollector::ScreenTextHeld(
    std::string_view text, const std::shared_ptr<const std::string>& owner) {
  // A source's reader holds much beside its screens: small windows only.
  if (owner != nullptr) limit_ = std::min(limit_, window_);
  return inner_->ScreenTextHeld(text, owner);
}

void WindowCollector::OldKeywordEntry(const OldKeyword& keyword) {
  inner_->OldKeywordEntry(keyword);
  // Only a guess until Version comes, which overwrites it.
  if (!version_seen_) globals_.help.old_layout = true;
}

void WindowCollector::MainIndex() {
  inner_->MainIndex();
  // The first mark that follows a page wins; later ones change nothing here.
  if (!globals_.help.main_index && any_page_) {
    globals_.help.main_index = last_page_number_;
  }
}

void WindowCollector::IndexList(const std::vector<IndexEntry>& entries) {
  inner_->IndexList(entries);
  globals_.help.index_list = entries;
}

void WindowCollector::Description(std::string_view text) {
  inner_->Description(text);
  // The first description stays the main one, while the list below takes them all.
  if (!globals_.help.description) globals_.help.description = std::string(text);
  globals_.descriptions.emplace_back(text);
}

void WindowCollector::TagList(const std::vector<TagEntry>& entries) {
  inner_->TagList(entries);
  globals_.tags = entries;
}

void WindowCollector::EndOfHelpFile() {
  inner_->EndOfHelpFile();
  globals_.help.complete = true;
}

}  // namespace lorvane::exporting
