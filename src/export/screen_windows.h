// The screens of an export a window at a time: a help file of very many
// tiny screens is read twice, once for what crosses its screens and once
// to make each window of screens and write it, so that its screens are
// never held whole.
#ifndef LORVANE_EXPORT_SCREEN_WINDOWS_H_
#define LORVANE_EXPORT_SCREEN_WINDOWS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "export/export_contents.h"

namespace lorvane::exporting {

// What the links of the Markdown need of every screen: the page numbers
// there are, and the page that each context number's offset leads to.
struct ScreenNumbers {
  std::vector<bool> has_page;                        // by page number
  std::unordered_map<uint16_t, uint16_t> number_of;  // context -> page number
  // Takes in `screens`, which follow those taken in before.
  void Add(const std::deque<html::Screen>& screens);
  // Fills number_of from the offsets taken in, for the context table
  // `contexts`; nothing is taken in after.
  void Resolve(const std::vector<uint32_t>& contexts);

 private:
  // The first numbered page at each offset.
  std::unordered_map<uint32_t, uint16_t> by_offset_;
};

// Hands a window of consecutive screens to `visit`, with the place of its
// first screen among all.
using WindowVisitor =
    std::function<void(const ExportContents& window, size_t first)>;

// The screens that a writer makes, given a window at a time in file order;
// the rest of the writer's ExportContents (everything but the screens)
// holds for all.
struct ScreenWindows {
  size_t count = 0;                        // the screens of all windows
  const ScreenNumbers* numbers = nullptr;  // nothing: made from the screens
  std::function<void(const WindowVisitor&)> walk;
};

// The screens of `contents` as one window.
ScreenWindows WholeWindow(const ExportContents& contents);

// An ExportCollector a window at a time: each window of screens, once the
// next screen opens, goes to `spill` and is dropped; everything outside
// the screens is kept for all (globals()). The first window holds
// `first_window` screens, the others `window` each; a help source file's
// windows all hold `window`, since its reader holds much beside.
class WindowCollector : public HelpHandler, public PackedTextTaker {
 public:
  using Spill = std::function<void(ExportContents& window, size_t first)>;
  WindowCollector(size_t first_window, size_t window, Spill spill);
  ~WindowCollector() override;

  // For the first window: see ExportCollector::DecodeOnWorkers.
  void DecodeOnWorkers(unsigned workers);
  // The last window, not spilled; the whole contents when none was. Once.
  ExportContents Finish();
  bool spilled() const { return spilled_; }
  // The place of the last window's first screen (0 unless spilled).
  size_t first() const { return first_; }
  // Everything but the screens, from all windows.
  ExportContents& globals() { return globals_; }
  // After Finish: those of ExportCollector, of any window.
  bool texts_lost() const { return texts_lost_; }
  bool took_texts() const { return took_texts_; }

  bool Takes(int32_t length) override { return inner_->Takes(length); }
  void Take(InputBuffer& in, int32_t length,
            const CompressionInfo& info) override {
    inner_->Take(in, length, info);
  }

  void Stamp(std::string_view stamp) override;
  void Signature(std::string_view signature) override;
  void Version(uint8_t format_byte, uint8_t version_byte,
               int32_t format_byte_position) override;
  void Header(const HeaderFields& fields) override;
  void Compression(const CompressionInfo& info) override {
    inner_->Compression(info);
  }
  void Contexts(std::span<const uint32_t> offsets) override;
  void TextRecord() override { inner_->TextRecord(); }
  void ScreenOpening(const ScreenStart& start) override;
  OutputBuffer& ScreenText() override { return inner_->ScreenText(); }
  bool ScreenTextHeld(std::string_view text,
                      const std::shared_ptr<const std::string>& owner) override;
  void ScreenTextEnd() override { inner_->ScreenTextEnd(); }
  void OldKeywordsBegin(unsigned count) override {
    inner_->OldKeywordsBegin(count);
  }
  void OldKeywordEntry(const OldKeyword& keyword) override;
  void PageLinks(uint16_t up_context, uint16_t down_context) override {
    inner_->PageLinks(up_context, down_context);
  }
  void Keyword(uint16_t value) override { inner_->Keyword(value); }
  void ScreenTag(std::string_view text) override { inner_->ScreenTag(text); }
  void ScreenIndexName(std::string_view name) override {
    inner_->ScreenIndexName(name);
  }
  void MainIndex() override;
  void EndScreen() override { inner_->EndScreen(); }
  void IndexList(const std::vector<IndexEntry>& entries) override;
  void Description(std::string_view text) override;
  void TagList(const std::vector<TagEntry>& entries) override;
  void EndOfHelpFile() override;

 private:
  // Hands the window on and begins the next.
  void SpillWindow();

  std::unique_ptr<ExportCollector> inner_;
  Spill spill_;
  size_t limit_;   // screens of the window being gathered
  size_t window_;  // of each window after the first
  size_t first_ = 0;
  size_t in_window_ = 0;  // screens opened in the window
  bool spilled_ = false;
  bool texts_lost_ = false;
  bool took_texts_ = false;
  ExportContents globals_;
  bool version_seen_ = false;
  bool any_page_ = false;
  uint16_t last_page_number_ = kNoScreen;
};

}  // namespace lorvane::exporting

#endif  // LORVANE_EXPORT_SCREEN_WINDOWS_H_
