// Compression record (rt_compression), 15 bytes:
//   0 u8 comptype (must be ct_nibble, 2)   1 u8 not used   2 13 x u8 CodeChars
#include "helpfile/help_reader.h"

namespace lorvane {

void HelpReader::ReadCompressionRecord(const RecordInfo& /*record*/) {
  CompressionInfo& info = state_.compression;
  ReadExact(info.bytes.data(), info.bytes.size());
  if (info.comp_type() != CompressionInfo::ct_nibble) {
    FatalError("comptype ct_nibble expected");
  }
}

}  // namespace lorvane
