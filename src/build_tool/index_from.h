// --index-from: the index entries and tags of an existing help file, as its
// reader leaves them at the end of the file.
#ifndef LORVANE_BUILD_TOOL_INDEX_FROM_H_
#define LORVANE_BUILD_TOOL_INDEX_FROM_H_

#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"

namespace lorvane::build {

struct IndexAndTags {
  std::vector<IndexEntry> entries;
  std::vector<TagEntry> tags;
};

// Reads `help_file`, a whole help file, to its end. Returns false with the
// reason in `error` when it breaks a rule or ends early.
bool ReadIndexAndTags(std::string_view help_file, IndexAndTags* out,
                      std::string* error);

}  // namespace lorvane::build

#endif  // LORVANE_BUILD_TOOL_INDEX_FROM_H_
