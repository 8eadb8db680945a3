// Text record (rt_text): the body is the packed text of one screen or page.
#include "helpfile/help_reader.h"
#include "helpfile/hex.h"

namespace lorvane {

void HelpReader::ReadTextRecord(const RecordInfo& record) {
  ReaderState& s = state_;
  s.nibbles.bytes_left = record.header.length;
  s.nibbles.need_byte = true;
  out_.LineEnd();
  out_.LineEnd();
  s.previous_screen = s.current_screen;
  s.current_screen = FindScreen(record.start);
  if (s.down_context != 0) {
    // The keyword record before announced this record as its next page.
    if (s.down_context != s.current_screen) {
      FatalError("bad page numbering (DownContext)");
    }
    out_.Write(";PAGE ");
    out_.Number(s.current_screen);
  } else if (s.current_screen == kNoScreen) {
    out_.Write(";SCREEN noscreen");
    out_.Number(Position32(record.start));
  } else {
    out_.Write(";SCREEN ");
    out_.Number(s.current_screen);
  }
  out_.LineEnd();
  DecodeText();
}

}  // namespace lorvane
