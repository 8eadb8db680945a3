// What a help file says, as a stream of events in reading order. A producer
// (the help-file reader, the help source reader) calls a HelpHandler; a
// consumer (the help source writer, the help-file writer, the website)
// implements it. Any producer pairs with any consumer.
//
// Events come in the order of the help file, one or more per record, and
// each as soon as its bytes have been read, so that a stop in the middle of a
// record leaves a consumer with exactly what came before it. The producer
// does every check of the format; a consumer never sees a value that broke a
// rule.
#ifndef LORVANE_FORMAT_HELP_HANDLER_H_
#define LORVANE_FORMAT_HELP_HANDLER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"

namespace lorvane {

class OutputBuffer;

// The values of one header record.
struct HeaderFields {
  HeaderLayout layout = HeaderLayout::kHeader9;
  uint16_t options = 0;
  uint8_t height = 0;
  uint8_t width = 0;
  uint8_t left_margin = 0;
  std::optional<uint16_t> main_index_screen;   // kHeader9 only
  std::optional<CompressionInfo> compression;  // kHeader20 only
};

// How a text record opens its screen. (GCC's -Wshadow takes the scoped
// enumerator kNoScreen for the constant of that name.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#endif
enum class ScreenKind : uint8_t {
  kScreen,    // a screen of the context table: `number`
  kNoScreen,  // a text record the context table does not hold: `offset`
  kPage,      // a further page of the screen before: `number`
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
struct ScreenStart {
  ScreenKind kind = ScreenKind::kScreen;
  uint16_t number = kNoScreen;  // the screen number (kNoScreen for kNoScreen)
  int32_t offset = 0;           // the text record's position in the file
};

// One keyword of the old layout: a place on the screen and the screen it
// leads to. Columns are as shown, less the help file's left margin (so they
// may be negative); the line is as stored.
struct OldKeyword {
  uint8_t line = 0;
  int first_column = 0;
  int last_column = 0;
  uint16_t value = 0;
};

class HelpHandler {
 public:
  virtual ~HelpHandler() = default;

  // Prologue, in this order.
  virtual void Stamp(std::string_view /*stamp*/) {}
  virtual void Signature(std::string_view /*signature*/) {}
  // The FormatVersion byte as stored, the version byte, and the position of
  // the FormatVersion byte in the file. The held FormatVersion (the one the
  // layouts follow) is HeldFormatVersion(format_byte, version_byte).
  virtual void Version(uint8_t /*format_byte*/, uint8_t /*version_byte*/,
                       int32_t /*format_byte_position*/) {}

  // rt_header.
  virtual void Header(const HeaderFields& /*fields*/) {}
  // rt_compression, after its comptype passed.
  virtual void Compression(const CompressionInfo& /*info*/) {}
  // rt_contexts: the new context table, offsets by screen number.
  virtual void Contexts(std::span<const uint32_t> /*offsets*/) {}

  // rt_text: TextRecord as the record begins, then, once the page check has
  // passed, ScreenOpening, then the screen's text into ScreenText() (the
  // decoder writes there directly: bytes as stored, a line end as CR LF),
  // then ScreenTextEnd.
  virtual void TextRecord() {}
  virtual void ScreenOpening(const ScreenStart& /*start*/) {}
  virtual OutputBuffer& ScreenText() = 0;
  // Before ScreenText(): a producer that holds the text in bytes that
  // `owner` keeps (the help source reader: the whole source) offers it
  // here; a consumer that keeps the view, and a share of `owner`, instead
  // of a copy returns true, and the text is not written to ScreenText().
  virtual bool ScreenTextHeld(std::string_view /*text*/,
                              const std::shared_ptr<const std::string>&
                              /*owner*/) {
    return false;
  }
  virtual void ScreenTextEnd() {}

  // rt_keywords, old layout: OldKeywordsBegin with the count, each keyword
  // as it is read, then EndScreen when the screen-end word says so.
  virtual void OldKeywordsBegin(unsigned /*count*/) {}
  virtual void OldKeywordEntry(const OldKeyword& /*keyword*/) {}
  // rt_keywords, new layout: PageLinks once the head passed its check, each
  // keyword value as read, the screen's tag and index names (from the index
  // and tag lists in force), MainIndex when the screen is the main index,
  // and EndScreen when no page follows (down_context 0).
  virtual void PageLinks(uint16_t /*up_context*/, uint16_t /*down_context*/) {}
  virtual void Keyword(uint16_t /*value*/) {}
  virtual void ScreenTag(std::string_view /*text*/) {}
  virtual void ScreenIndexName(std::string_view /*name*/) {}
  virtual void MainIndex() {}
  virtual void EndScreen() {}

  // rt_index: the whole new index list, in file order.
  virtual void IndexList(const std::vector<IndexEntry>& /*entries*/) {}
  // rt_tags: each description as it is read, then the whole new tag list in
  // file order.
  virtual void Description(std::string_view /*text*/) {}
  virtual void TagList(const std::vector<TagEntry>& /*entries*/) {}

  // The last record has been read.
  virtual void EndOfHelpFile() {}
};

}  // namespace lorvane

#endif  // LORVANE_FORMAT_HELP_HANDLER_H_
