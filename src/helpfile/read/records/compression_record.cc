// Compression record (rt_compression): a CompressionInfo.
#include "helpfile/read/help_reader.h"

namespace lorvane {

void HelpReader::ReadCompressionRecord(const RecordInfo& /*record*/) {
  CompressionInfo& info = compression_;
  in_.ReadExact(info.bytes.data(), info.bytes.size());
  if (info.comp_type() != ct_nibble) FatalError(FatalKind::kNotNibble);
  handler_.Compression(info);
}

}  // namespace lorvane
