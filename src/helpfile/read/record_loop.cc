// The record loop: the record header, the dispatch by type and the framing
// check.
#include "format/fatal_error.h"
#include "helpfile/read/help_reader.h"

namespace lorvane {

void HelpReader::ReadRecord() {
  RecordInfo record;
  record.start = FilePosition();
  record.type = in_.ReadU8();
  record.length = in_.ReadU16();
  record.end =
      record.start + static_cast<int64_t>(kRecordHeaderSize) + record.length;

  switch (static_cast<RecordType>(record.type)) {
    case RecordType::rt_header:
      ReadHeaderRecord(record);
      break;
    case RecordType::rt_contexts:
      ReadContextRecord(record);
      break;
    case RecordType::rt_text:
      ReadTextRecord(record);
      break;
    case RecordType::rt_keywords:
      ReadKeywordRecord(record);
      break;
    case RecordType::rt_index:
      ReadIndexRecord(record);
      break;
    case RecordType::rt_compression:
      ReadCompressionRecord(record);
      break;
    case RecordType::rt_tags:
      ReadTagRecord(record);
      break;
    default:
      break;  // no handler: nothing of the body is read
  }

  // Framing: the handler must have consumed the body exactly.
  int64_t position = FilePosition();
  if (position != record.end) {
    throw FatalErrorStop(position, FatalKind::kBadRecord, record.end);
  }
}

}  // namespace lorvane
