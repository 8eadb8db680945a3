/*
 * Gathers from a finished help file the details needed to rebuild it, in two passes over the same
 * bytes. The library reader runs first and sends its events to Collector, which copies them into
 * the caller's Original. ReadLayout then walks the raw records, starting from the offset and
 * context table that Collector kept, so it depends on the first pass having succeeded. The format
 * and version bytes decide what that walk gathers: keyword entries in the old layout, or the order
 * of end mark and line end in the new one.
 */
#include "lorvane-build/original.h"

#include <map>
#include <optional>
#include <set>

#include "format/fatal_error.h"
#include "format/help_handler.h"
#include "helpfile/read/fatal_report.h"
#include "helpfile/read/read_help_file.h"
#include "io/io.h"
#include "io/memory_input.h"
#include "io/output_buffer.h"

namespace lorvane::build {
namespace {

class Discard : public OutputFile {
 public:
  void Write(const char*, size_t) override {}
  void Close() override {}
};

// Keeps what the reader says of the file; the texts go nowhere.
class Collector : public HelpHandler {
 public:
  // text_ writes into discard_, so discard_ must stay declared before it: members are built in
  // declaration order and destroyed in reverse.
  explicit Collector(Original& out) : out_(out), text_(discard_) {}
  OutputBuffer& ScreenText() override { return text_; }
  void Stamp(std::string_view stamp) override { out_.stamp = stamp; }
  void Signature(std::string_view signature) override {
    out_.signature = signature;
  }
  void Version(uint8_t format_byte, uint8_t version_byte,
               int32_t format_byte_position) override {
    out_.format_byte = format_byte;
    out_.version_byte = version_byte;
    // The walk starts two bytes past the format byte: a position of 40 gives 42.
    records_at = static_cast<size_t>(format_byte_position) + 2;
  }
  void Header(const HeaderFields& fields) override {
    // The first header with a main index screen wins; the lists below are overwritten instead, so
    // the last one read stays.
    if (!out_.main_index && fields.main_index_screen) {
      out_.main_index = fields.main_index_screen;
    }
  }
  void Contexts(std::span<const uint32_t> offsets) override {
    contexts.assign(offsets.begin(), offsets.end());
  }
  void IndexList(const std::vector<IndexEntry>& entries) override {
    out_.entries = entries;
  }
  void TagList(const std::vector<TagEntry>& entries) override {
    out_.tags = entries;
  }

  std::vector<uint32_t> contexts;
  size_t records_at = 0;  // the first record, after the prologue

 private:
  Original& out_;
  Discard discard_;
  OutputBuffer text_;
};

// Low byte first: 0x34 0x12 gives 0x1234. The caller must make sure that at + 1 is inside the
// view.
unsigned U16At(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}

// Whether a text's body ends with a line end after its end mark (the
// literal byte 1), or with a line end and then the mark; nullopt for any
// other end.
std::optional<bool> LineEndAfterMark(std::string_view body) {
  std::vector<uint8_t> n;
  n.reserve(2 * body.size());
  // The low nibble comes first: byte 0x1F becomes 15, then 1.
  for (char c : body) {
    n.push_back(static_cast<uint8_t>(c) & 15);
    n.push_back(static_cast<uint8_t>(c) >> 4);
  }
  // The codes' starts: a repeat is 3 nibbles, or 5 with a literal.
  std::vector<size_t> starts;
  // Codes differ in length and a literal's nibbles can look like codes, so the ends can be
  // recognised only by stepping from the start.
  for (size_t i = 0; i < n.size();) {
    starts.push_back(i);
    if (n[i] == NC_RepChar) {
      i += i + 2 < n.size() && n[i + 2] == NC_Literal ? 5 : 3;
    } else {
      i += n[i] == NC_Literal ? 3 : 1;
    }
  }
  auto mark = [&](size_t k) {
    const size_t i = starts[k];
    return n[i] == NC_Literal && i + 2 < n.size() &&
           n[i + 1] == kDroppedLiteral && n[i + 2] == 0;
  };
  // A line end, or a repeat of line ends.
  auto line_end = [&](size_t k) {
    const size_t i = starts[k];
    // The last code is measured to the real end of the nibbles, so a repeat that is cut short does
    // not pass as a whole one.
    const size_t size = (k + 1 == starts.size() ? n.size() : starts[k + 1]) - i;
    return (n[i] == NC_LineEnd && size == 1) ||
           (n[i] == NC_RepChar && size == 3 && n[i + 2] == NC_LineEnd);
  };
  const size_t c = starts.size();
  // The final line end must be a single nibble here; a repeat of line ends after the mark gives
  // nullopt.
  if (c >= 2 && line_end(c - 1) && starts[c - 1] + 1 == n.size() &&
      mark(c - 2)) {
    return true;
  }
  if (c >= 2 && mark(c - 1) && line_end(c - 2)) return false;
  return std::nullopt;
}

// The records after the prologue of a file that the reader read to its end:
// the text records' screens and the old layout's keyword entries after
// them, which the reader's events do not give.
void ReadLayout(std::string_view file, size_t records_at,
                const std::vector<uint32_t>& contexts, bool old_layout,
                Original* out) {
  std::map<uint32_t, uint16_t> screen_at;  // offset: the lowest number
  // Counting down lets the lowest number overwrite the others: with offsets {100, 200, 100},
  // offset 100 ends up as screen 0.
  for (size_t i = contexts.size(); i-- > 0;) {
    screen_at[contexts[i]] = static_cast<uint16_t>(i);
  }
  std::set<uint32_t> texts;
  size_t at = records_at;
  int32_t text_screen = -1;  // the screen of the text record just before
  while (at + kRecordHeaderSize <= file.size()) {
    const auto type = static_cast<uint8_t>(file[at]);
    const size_t length = U16At(file, at + 1);
    const size_t body = at + kRecordHeaderSize;
    if (body + length > file.size()) break;
    if (type == static_cast<uint8_t>(RecordType::rt_text)) {
      texts.insert(static_cast<uint32_t>(at));
      auto it = screen_at.find(static_cast<uint32_t>(at));
      text_screen = it == screen_at.end() ? -1 : it->second;
      if (!old_layout) {
        const std::optional<bool> after =
            LineEndAfterMark(file.substr(body, length));
        if (text_screen < 0) {
          // Stored even when nullopt, so that positions in the list keep matching the unnumbered
          // texts in file order.
          out->layout.unnumbered_line_end_after_mark.push_back(after);
        } else if (after) {
          out->layout.line_end_after_mark.emplace(
              static_cast<uint16_t>(text_screen), *after);
        }
      }
    } else if (type == static_cast<uint8_t>(RecordType::rt_keywords) &&
               old_layout && text_screen >= 0 &&
               length >= kOldKeywordHeadSize) {
      const size_t count = static_cast<uint8_t>(file[body + 4]);
      // An entry count that does not account for the record's exact length leaves the record out.
      if (kOldKeywordHeadSize + count * kOldKeywordEntrySize == length) {
        std::vector<StoredOldKeyword> entries;
        for (size_t k = 0; k < count; ++k) {
          const size_t e =
              body + kOldKeywordHeadSize + k * kOldKeywordEntrySize;
          StoredOldKeyword s;
          s.line = static_cast<uint8_t>(file[e]);
          s.first_column = static_cast<uint8_t>(file[e + 1]);
          s.last_column = static_cast<uint8_t>(file[e + 2]);
          for (size_t m = 0; m < 4; ++m) {
            s.moves[m] = static_cast<uint8_t>(file[e + 3 + m]);
          }
          s.value = static_cast<uint16_t>(U16At(file, e + 7));
          entries.push_back(s);
        }
        out->layout.old_keywords.emplace(static_cast<uint16_t>(text_screen),
                                         std::move(entries));
      }
      // Cleared so that a second keyword record after the same text is not taken as that screen's.
      text_screen = -1;
    } else {
      text_screen = -1;
    }
    at = body + length;
  }
  for (size_t i = 0; i < contexts.size(); ++i) {
    auto it = screen_at.find(contexts[i]);
    // With offsets {100, 200, 100}, number 2 maps to 0, provided a text record starts at 100. The
    // lookup cannot miss, as each offset was put in the map above.
    if (it->second != i && texts.count(contexts[i]) != 0) {
      out->layout.shared_contexts.emplace(static_cast<uint16_t>(i), it->second);
    }
  }
}

}  // namespace

// Fields of `out` are filled while reading, so after a false return it may be partly set.
bool ReadOriginal(std::string_view help_file, Original* out,
                  std::string* error) {
  MemoryInput input(help_file);
  Collector collector(*out);
  try {
    ReadHelpFile(input, collector);
  } catch (const FatalErrorStop& e) {
    *error = "it is not a help file that lorvane reads to its end: " +
             FatalReport(e, FatalReportForm::kShort);
    return false;
  } catch (const IoError&) {
    *error =
        "it is not a help file that lorvane reads to its end: it ends "
        "too early";
    return false;
  }
  out->layout.context_count = collector.contexts.size();
  ReadLayout(help_file, collector.records_at, collector.contexts,
             UsesOldKeywordLayout(
                 HeldFormatVersion(out->format_byte, out->version_byte)),
             out);
  return true;
}

}  // namespace lorvane::build
