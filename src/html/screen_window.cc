#include "html/screen_window.h"

#include <utility>

namespace lorvane::html {

ScreenKey KeyOf(const Screen& screen) {
  ScreenKey key;
  key.numbered =
      screen.kind != ScreenKind::kNoScreen && screen.number() != kNoScreen;
  key.number = screen.number();
  key.offset = screen.pages.front().offset;
  return key;
}

ScreenWindow::ScreenWindow(Take take, size_t screens, size_t bytes)
    : take_(std::move(take)),
      most_screens_(std::max<size_t>(screens, 1)),
      most_texts_(std::max<size_t>(bytes / ContentsCollector::kTextChunk, 1)),
      batch_(std::make_unique<ContentsCollector>()) {}

ScreenWindow::~ScreenWindow() = default;

void ScreenWindow::Contexts(std::span<const uint32_t> offsets) {
  whole_.Contexts(offsets);
  contexts_.assign(offsets.begin(), offsets.end());
  ++contexts_given_;
}

void ScreenWindow::ScreenOpening(const ScreenStart& start) {
  // A further page belongs to the screen before; the collector takes one
  // that comes first as a screen.
  const bool new_screen = start.kind != ScreenKind::kPage || !any_screen_;
  if (new_screen && batch_screens_ > 0 &&
      (batch_screens_ >= most_screens_ ||
       batch_->contents().texts.size() >= most_texts_)) {
    ScreenKey key;
    key.numbered =
        start.kind != ScreenKind::kNoScreen && start.number != kNoScreen;
    key.number = start.kind == ScreenKind::kNoScreen ? kNoScreen : start.number;
    key.offset = start.offset;
    Hand(key);
  }
  if (new_screen) ++batch_screens_;
  any_screen_ = true;
  batch_->ScreenOpening(start);
}

void ScreenWindow::Hand(std::optional<ScreenKey> next) {
  HelpContents batch = batch_->Finish();
  for (IndexName& name : batch.index_names) {
    index_names_.push_back(std::move(name));
  }
  batch.index_names.clear();
  if (!main_index_) main_index_ = batch.main_index;
  batch_ = std::make_unique<ContentsCollector>();
  batch_screens_ = 0;
  if (!batch.screens.empty()) take_(std::move(batch), next);
}

HelpContents ScreenWindow::Finish() {
  Hand(std::nullopt);
  HelpContents whole = whole_.Finish();
  whole.index_names = std::move(index_names_);
  whole.main_index = main_index_;
  return whole;
}

}  // namespace lorvane::html
