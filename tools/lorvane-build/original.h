// --original: what the help file that a source was decompiled from holds and
// the source does not show, read from that help file.
#ifndef LORVANE_BUILD_TOOL_ORIGINAL_H_
#define LORVANE_BUILD_TOOL_ORIGINAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"
#include "helpfile/write/help_file_writer.h"

namespace lorvane::build {

struct Original {
  std::string stamp, signature;
  uint8_t format_byte = 0, version_byte = 0;
  // The index and tag lists in force at the end of the file, in file order.
  std::vector<IndexEntry> entries;
  std::vector<TagEntry> tags;
  // The main-index screen of the first 9-byte header record.
  std::optional<uint16_t> main_index;
  // The context table's size, its numbers that share a text with a lower
  // one, and the old layout's keyword entries as stored.
  OriginalLayout layout;
};

// Reads `help_file`, a whole help file, to its end. Returns false with the
// reason in `error` when it breaks a rule or ends early.
bool ReadOriginal(std::string_view help_file, Original* out,
                  std::string* error);

}  // namespace lorvane::build

#endif  // LORVANE_BUILD_TOOL_ORIGINAL_H_
