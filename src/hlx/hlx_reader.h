// HlxReader: reads a help source file in the dialect that the decompiler
// writes and hands what it says to a HelpHandler, as the events of the help
// file that gives that source back.
//
// The source is bytes with CR LF line ends. It reads the header block (for
// the rebuild line's name only), the prologue lines, and then the lines of
// the records in order. A screen's text runs from the line after its
// ;SCREEN or ;PAGE line up to the first place from which the rest reads as
// the lines of records up to the next screen or the closing line; so a text
// line that looks like a directive stays text unless what follows it reads
// as records.
//
// Errors are reported as they are met, each with the line it is on; after
// kMaxErrors the reading stops. No event is handed on unless the whole
// source was read without error.
//
// Beside the source, the reader keeps its records in a few bytes each and
// none of its lines (hlx_reader_impl.h lists its parts).
#ifndef LORVANE_SOURCE_HLX_READER_H_
#define LORVANE_SOURCE_HLX_READER_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"
#include "format/help_handler.h"

namespace lorvane {

struct SourceError {
  size_t line = 0;  // 1 for the first line
  std::string message;
};

class HlxReader {
 public:
  static constexpr size_t kMaxErrors = 5;
  static constexpr size_t kMaxWarnings = 50;

  HlxReader();
  ~HlxReader();
  HlxReader(const HlxReader&) = delete;
  HlxReader& operator=(const HlxReader&) = delete;

  // What the original help file of the source holds and the source does
  // not show: its index entries and tags, in file order, and its main-index
  // screen. In the old keyword layout, whose source shows no index, its
  // entries of the screens that the source has take the place of the index,
  // with their tags (descriptions excepted: they come from the source). In
  // the new layout they give the order of equal names and the tags of the
  // names the source still has.
  void UseOriginal(std::vector<IndexEntry> entries, std::vector<TagEntry> tags,
                   std::optional<uint16_t> main_index);

  // Reads `source`, the whole help source file, which must outlive the
  // reader. Returns true and hands the events to `handler`, ending with
  // EndOfHelpFile; or returns false with errors() and hands nothing.
  bool Read(std::string_view source, HelpHandler& handler);
  // The same reading, handing on nothing: Replay hands the events on.
  bool Read(std::string_view source);
  // The owner of the source's bytes, when they are held by one: screen
  // texts are then offered to a handler as views into them
  // (HelpHandler::ScreenTextHeld).
  void set_source_owner(std::shared_ptr<const std::string> owner);
  // After a Read that returned true: hands the same events to `handler`
  // once more (to choose the CodeChars in a first pass, for example).
  void Replay(HelpHandler& handler);
  // What a reading hands on of its texts as soon as they are known, before
  // the index is built: the text of each text record, in the order of the
  // events, a batch at a time (to count what they hold, for example).
  class TextObserver {
   public:
    virtual ~TextObserver() = default;
    // A reading begins to hand its texts on: forget those of any reading
    // before (a first reading that failed after it handed them on).
    virtual void Begin() = 0;
    virtual void Texts(std::span<const std::string_view> texts) = 0;
  };
  // The same reading, handing on the texts to `texts`, with at most
  // `beside` threads beside the caller's (where the system gives them).
  // With one, the lines of the texts are checked there while the reading
  // goes on, and the texts are handed on from there as they are read; with
  // two, from the second. With none, on the caller's thread once the
  // records are read. Either way it is done when Read returns, and what it
  // threw is thrown there; the warnings are those, and in the order, of a
  // reading without a thread.
  bool Read(std::string_view source, TextObserver& texts, unsigned beside);

  const std::vector<SourceError>& errors() const;
  // After a Read that returned true: the lines that read as they do but
  // look like an editor's slip (a misspelt directive read as text, the
  // empty lines before a screen miscounted, a lone CR or LF, a line wider
  // than ;WIDTH, a ;KEYWORD4 place outside its page), the first
  // kMaxWarnings of them in the order of their lines, and how many more.
  const std::vector<SourceError>& warnings() const;
  size_t more_warnings() const;
  // After a Read that returned true: the numbers of the screens, in the
  // order of their texts; every keyword's value, in order; what the
  // prologue says; whether the old keyword layout is used, and the old
  // layout's main-index screen.
  std::vector<uint16_t> Screens() const;
  std::vector<uint16_t> Links() const;
  std::string_view stamp() const;
  std::string_view signature() const;
  uint8_t format_byte() const;
  uint8_t version_byte() const;
  bool old_layout() const;
  uint16_t old_main_index() const;
  // After a Read that returned true: the number of names of the index
  // record that the events give.
  size_t IndexSize() const;
  // The help file's name that the header block's rebuild line gives, with
  // its line; nullopt without such a line.
  const std::optional<std::string>& rebuild_name() const;
  size_t rebuild_line() const;
  // The line of the ;SCREEN or ;PAGE line of text record `ordinal` (0 for
  // the first text record handed on).
  size_t TextLine(size_t ordinal) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lorvane

#endif  // LORVANE_SOURCE_HLX_READER_H_
