// What lorvane-export writes out: the contents that a site is made from,
// with the values of the prologue and the header records, every description
// and each screen's tag and index names, which a site does not need.
#ifndef LORVANE_EXPORT_EXPORT_CONTENTS_H_
#define LORVANE_EXPORT_EXPORT_CONTENTS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/packed_texts.h"
#include "format/format.h"
#include "format/help_handler.h"
#include "helpfile/read/packed_text_taker.h"
#include "html/help_contents.h"

namespace lorvane::exporting {

// What a screen has besides its pages: a tag or index names. Only the
// screens that have one are kept, with their place in
// HelpContents::screens.
struct ScreenExtras {
  size_t screen = 0;
  std::optional<std::string> tag;
  std::vector<std::string> index_names;
};

struct ExportContents {
  html::HelpContents help;
  std::string signature;
  std::optional<uint8_t> version_byte;
  std::optional<HeaderFields> header;  // the first header record's
  std::vector<std::string> descriptions;
  std::vector<TagEntry> tags;        // the last whole tag list
  std::vector<ScreenExtras> extras;  // in the order of their screens
};

// The extras of screen `s`; an empty one for a screen without. `hint`:
// where to look first, and then the place after the one found (for a
// walk through the screens in order).
const ScreenExtras& ExtrasOf(const ExportContents& contents, size_t s,
                             size_t* hint = nullptr);

// Gathers an ExportContents from the events of one help file: the site's
// collector, and beside it what the export adds. As the reader's
// PackedTextTaker, after DecodeOnWorkers, it has the larger texts decoded
// on other threads.
class ExportCollector : public html::ContentsCollector, public PackedTextTaker {
 public:
  ExportContents Finish();
  // Has texts taken from here on decoded on up to `workers` threads.
  void DecodeOnWorkers(unsigned workers);
  // After Finish: true when a text taken could not be decoded on its own
  // (see PackedTexts), and the contents lack the texts taken.
  bool texts_lost() const { return texts_lost_; }
  // After Finish: true when any text was taken.
  bool took_texts() const { return took_texts_; }

  bool Takes(int32_t length) override;
  void Take(InputBuffer& in, int32_t length,
            const CompressionInfo& info) override;

  void Signature(std::string_view signature) override;
  void Version(uint8_t format_byte, uint8_t version_byte,
               int32_t format_byte_position) override;
  void Header(const HeaderFields& fields) override;
  void ScreenOpening(const ScreenStart& start) override;
  void ScreenTag(std::string_view text) override;
  void ScreenIndexName(std::string_view name) override;
  void Description(std::string_view text) override;
  void TagList(const std::vector<TagEntry>& entries) override;

 private:
  ScreenExtras* LastExtras();
  ExportContents contents_;
  size_t screens_ = 0;  // opened so far
  size_t pages_ = 0;    // of the screen opened last
  std::unique_ptr<PackedTexts> packed_;
  bool texts_lost_ = false;
  bool took_texts_ = false;
};

}  // namespace lorvane::exporting

#endif  // LORVANE_EXPORT_EXPORT_CONTENTS_H_
