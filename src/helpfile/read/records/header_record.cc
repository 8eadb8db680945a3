// Header record (rt_header): its layout follows the held FormatVersion.
#include "helpfile/read/help_reader.h"

namespace lorvane {

void HelpReader::ReadHeaderRecord(const RecordInfo& record) {
  // Checked before the body is touched, so the reported position is that of the body's first byte.
  if (format_version_ < kFirstReadableFormat) {
    FatalError(FatalKind::kOldFormat);
  }
  HeaderFields fields;
  fields.layout = HeaderLayoutFor(format_version_, record.length);
  fields.options = in_.ReadU16();
  if (fields.layout == HeaderLayout::kHeader9) {
    fields.main_index_screen = in_.ReadU16();
    // Read and dropped, to keep the fields after it in step.
    in_.ReadU16();
  }
  fields.height = in_.ReadU8();
  fields.width = in_.ReadU8();
  fields.left_margin = in_.ReadU8();
  if (fields.layout == HeaderLayout::kHeader20) {
    CompressionInfo info;
    in_.ReadExact(info.bytes.data(), info.bytes.size());
    fields.compression = info;
    // Later text records are decoded with these characters until another record replaces them.
    compression_ = info;
  }
  // A layout without this field leaves the earlier value standing.
  if (fields.main_index_screen) main_index_screen_ = *fields.main_index_screen;
  left_margin_ = fields.left_margin;
  handler_.Header(fields);
}

}  // namespace lorvane
