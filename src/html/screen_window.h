// The screens of a help file gathered a few at a time: a HelpHandler that
// hands each batch of complete screens on as soon as the next screen opens,
// so that a site can be made of a help file of any number of screens while
// only a window of them is held.
#ifndef LORVANE_HTML_SCREEN_WINDOW_H_
#define LORVANE_HTML_SCREEN_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "format/help_handler.h"
#include "html/help_contents.h"

namespace lorvane::html {

// What names a screen's file (ScreenFileName), before the suffix that
// tells apart screens of one name.
struct ScreenKey {
  bool numbered = false;  // "screen-N.html", else "noscreen-OFFSET.html"
  uint16_t number = kNoScreen;
  int32_t offset = 0;  // of its first page
};
ScreenKey KeyOf(const Screen& screen);

class ScreenWindow : public HelpHandler {
 public:
  // Takes a batch of screens, the next ones in file order, with the key of
  // the screen that comes after its last (none after the last batch). The
  // batch holds screens alone: the fields of the whole file come from
  // Finish.
  using Take =
      std::function<void(HelpContents&& batch, std::optional<ScreenKey> next)>;
  // A batch is handed on once it holds `screens` screens or about `bytes`
  // of text of its own, when the next screen opens.
  explicit ScreenWindow(Take take, size_t screens = 1024,
                        size_t bytes = size_t{1} << 20);
  ~ScreenWindow() override;

  // Takes in the text still buffered (after a stop, too), hands on the last
  // batch, and returns the fields of the whole file without its screens:
  // the index names and the main index of all the batches among them.
  HelpContents Finish();
  // The context table given last, and how many have been given so far.
  std::span<const uint32_t> contexts() const { return contexts_; }
  uint64_t contexts_given() const { return contexts_given_; }

  void Stamp(std::string_view stamp) override { whole_.Stamp(stamp); }
  void Version(uint8_t format_byte, uint8_t version_byte,
               int32_t format_byte_position) override {
    whole_.Version(format_byte, version_byte, format_byte_position);
  }
  void Header(const HeaderFields& fields) override { whole_.Header(fields); }
  void Contexts(std::span<const uint32_t> offsets) override;
  void ScreenOpening(const ScreenStart& start) override;
  OutputBuffer& ScreenText() override { return batch_->ScreenText(); }
  bool ScreenTextHeld(
      std::string_view text,
      const std::shared_ptr<const std::string>& owner) override {
    return batch_->ScreenTextHeld(text, owner);
  }
  void ScreenTextEnd() override { batch_->ScreenTextEnd(); }
  void OldKeywordEntry(const OldKeyword& keyword) override {
    // The whole file's layout follows the first old keyword without a
    // version.
    whole_.OldKeywordEntry(keyword);
    batch_->OldKeywordEntry(keyword);
  }
  void Keyword(uint16_t value) override { batch_->Keyword(value); }
  void ScreenTag(std::string_view text) override { batch_->ScreenTag(text); }
  void ScreenIndexName(std::string_view name) override {
    batch_->ScreenIndexName(name);
  }
  void MainIndex() override { batch_->MainIndex(); }
  void IndexList(const std::vector<IndexEntry>& entries) override {
    whole_.IndexList(entries);
  }
  void Description(std::string_view text) override { whole_.Description(text); }
  void EndOfHelpFile() override { whole_.EndOfHelpFile(); }

 private:
  // Hands on the batch gathered so far and begins the next.
  void Hand(std::optional<ScreenKey> next);

  Take take_;
  size_t most_screens_;
  size_t most_texts_;        // strings of text, of the collector's size
  ContentsCollector whole_;  // sees no screen
  std::unique_ptr<ContentsCollector> batch_;
  size_t batch_screens_ = 0;
  bool any_screen_ = false;
  std::vector<uint32_t> contexts_;
  uint64_t contexts_given_ = 0;
  std::vector<IndexName> index_names_;
  std::optional<uint16_t> main_index_;
};

}  // namespace lorvane::html

#endif  // LORVANE_HTML_SCREEN_WINDOW_H_
