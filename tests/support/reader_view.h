// What a DOS reader of help files meets in a help file, read straight from
// its bytes (not through the project's reader): it looks a screen number up
// in the context table, decodes the text record there up to the end mark,
// follows the keyword record's values as screen numbers, lists the index
// with its tags, and in the old layout moves by the keyword record's page
// words and arrow-key bytes. Two help files that give the same view show
// the same to a reader.
#ifndef LORVANE_TESTS_SUPPORT_READER_VIEW_H_
#define LORVANE_TESTS_SUPPORT_READER_VIEW_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::testing {

struct ReaderView {
  bool old_layout = false;
  // The header record's values, as "name=value" words.
  std::string header;
  // The types of the records before the first text or keyword record.
  std::vector<std::string> leading;
  // Each text record's text as a reader decodes it: up to the first
  // literal byte 1 (in the new layout; the old one decodes the whole body),
  // a line end as "\r\n".
  std::vector<std::string> texts;
  // New layout: texts without the end mark, and texts with codes after it
  // other than more marks and one nibble that fills the last byte (a
  // reader would cut them short).
  size_t texts_without_end = 0;
  size_t texts_cut_short = 0;
  // For each screen number, the text record it leads to (its ordinal among
  // the text records), or -1 for none.
  std::vector<int> contexts;
  // Context entries that are neither the no-text mark nor the start of a
  // text record: a reader would decode from the middle of something.
  size_t contexts_astray = 0;
  // Each text record's links, resolved: the text each keyword leads to.
  std::vector<std::vector<int>> links;
  // The index in order: name, the text it leads to, its tag and tag length.
  std::vector<std::string> index;
  std::vector<std::string> descriptions;
  // Old layout: each text record's keyword record: the page words (as the
  // texts they lead to) and each entry's place and moves.
  std::vector<std::string> old_keywords;
  // The moves above and below alone, one string per keyword record.
  std::vector<std::string> old_moves_up_down;
};

// The view of `help_file`; nullopt when its records do not frame.
std::optional<ReaderView> ViewOf(std::string_view help_file);

// Where two views differ, by part ("texts", "contexts", ...): how many
// items of each part differ.
std::vector<std::pair<std::string, size_t>> ViewDifferences(
    const ReaderView& a, const ReaderView& b);

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_SUPPORT_READER_VIEW_H_
