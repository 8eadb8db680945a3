// The record loop. Every record:
//   0  u8   type
//   1  u16  body length
//   3       body
#include "helpfile/help_reader.h"
#include "helpfile/hex.h"

namespace lorvane {

void HelpReader::ReadRecord() {
  RecordInfo record;
  record.start = FilePosition();
  uint8_t head[3];
  ReadExact(head, 3);
  record.header.type = head[0];
  record.header.length = static_cast<uint16_t>(head[1] | head[2] << 8);
  record.end = record.start + 3 + record.header.length;

  switch (record.header.type) {
    case rt_header:
      ReadHeaderRecord(record);
      break;
    case rt_contexts:
      ReadContextRecord(record);
      break;
    case rt_text:
      ReadTextRecord(record);
      break;
    case rt_keywords:
      ReadKeywordRecord(record);
      break;
    case rt_index:
      ReadIndexRecord(record);
      break;
    case rt_compression:
      ReadCompressionRecord(record);
      break;
    case rt_tags:
      ReadTagRecord(record);
      break;
    default:
      break;  // no handler: nothing of the body is read
  }

  // Framing: the handler must have consumed the body exactly.
  int64_t position = FilePosition();
  if (position != record.end) {
    console_.Write(Decimal(Position32(position)) + " " +
                   Decimal(Position32(record.end)) + " ");
    FatalError("bad record");
  }
}

}  // namespace lorvane
