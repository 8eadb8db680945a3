// Tag record (rt_tags): tags up to the end of the record.
#include "helpfile/read/help_reader.h"
#include "io/hex.h"

namespace lorvane {

void HelpReader::ReadTagRecord(const RecordInfo& record) {
  TagList list;
  // A tag that starts before the record's end is read whole, even when it
  // runs past it; the framing check then reports the record. Positions
  // compare as signed 32-bit values, as everywhere: past 2 GiB the end of a
  // record that straddles 2^31 is negative and no tag is read.
  while (Position32(FilePosition()) < Position32(record.end)) {
    TagEntry tag;
    tag.id = in_.ReadU16();
    in_.ReadU8();
    tag.text = in_.ReadZString(kMaxString);
    if (tag.id == kDescriptionTag) handler_.Description(tag.text);
    list.entries.push_back(std::move(tag));
  }
  list.lookup_valid = false;
  tag_list_ = std::move(list);
  handler_.TagList(tag_list_.entries);
}

}  // namespace lorvane
