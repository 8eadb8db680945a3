// Tag record (rt_tags): tags up to the end of the record, each:
//   0  u16  id: 65535 for the description, else an index entry's number
//   2  u8   not used
//   3       text, zero-terminated
#include "helpfile/help_reader.h"
#include "helpfile/hex.h"

namespace lorvane {
namespace {

constexpr uint16_t kDescriptionId = 0xFFFF;

}  // namespace

void HelpReader::ReadTagRecord(const RecordInfo& record) {
  TagList list;
  // A tag that starts before the record's end is read whole, even when it
  // runs past it; the framing check then reports the record. Positions
  // compare as signed 32-bit values, as everywhere: past 2 GiB the end of a
  // record that straddles 2^31 is negative and no tag is read.
  while (Position32(FilePosition()) < Position32(record.end)) {
    TagEntry tag;
    tag.id = ReadU16();
    ReadU8();
    tag.text = ReadZString();
    if (tag.id == kDescriptionId) {
      out_.Write(";DESCRIPTION ");
      out_.Line(tag.text);
    }
    list.entries.push_back(std::move(tag));
  }
  list.lookup_valid = false;
  state_.tag_list = std::move(list);
}

}  // namespace lorvane
