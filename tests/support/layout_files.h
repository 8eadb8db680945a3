// Help files that the tests of stops start from, with where each record
// starts, so that a test can cut or break a file at any record.
#ifndef LORVANE_TESTS_SUPPORT_LAYOUT_FILES_H_
#define LORVANE_TESTS_SUPPORT_LAYOUT_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "help_file_builder.h"

namespace lorvane::testing {

// The characters of nibble codes 1 to 13 in these files.
inline constexpr char kLayoutCodeChars[] = " etaonisrhldu";

// A help file and where each of its records starts.
struct Layout {
  std::string bytes;
  std::vector<size_t> starts;
};

// A builder that notes where each record starts (stamp "STAMP", signature
// "SIG", version byte 0).
class LayoutBuilder {
 public:
  explicit LayoutBuilder(uint8_t format_version);
  LayoutBuilder& Record(uint8_t type, const Bytes& body);
  size_t Size() const { return b_.Size(); }
  Layout Build() const { return {b_.Build(), starts_}; }

 private:
  HelpFileBuilder b_;
  std::vector<size_t> starts_;
};

// Format 52, the new layouts: a record of every type, one screen.
Layout NewLayoutFile();
// Format 4: the 5-byte header record and the old keyword layout.
Layout OldLayoutFile();
// A help file whose source is far larger than any write buffer.
std::string LargeHelpFile();
// The first records of a help file (prologue, header, compression).
std::string InterruptedHead();

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_SUPPORT_LAYOUT_FILES_H_
