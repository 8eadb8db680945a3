// Text record (rt_text): the packed text of one screen or page.
#include "helpfile/read/help_reader.h"

namespace lorvane {

void HelpReader::ReadTextRecord(const RecordInfo& record) {
  handler_.TextRecord();
  // Saved before the lookup overwrites it; a new-layout keyword record checks its up context
  // against it.
  previous_screen_ = current_screen_;
  // The context table is searched for the position of the type byte, not of the body.
  current_screen_ = FindScreen(record.start);
  ScreenStart start;
  start.number = current_screen_;
  start.offset = static_cast<int32_t>(static_cast<uint32_t>(record.start));
  // Still holds the value of the last new-layout keyword record; 0 means that no page is due.
  if (down_context_ != 0) {
    // The keyword record before announced this record as its next page.
    if (down_context_ != current_screen_) {
      FatalError(FatalKind::kBadDownContext);
    }
    start.kind = ScreenKind::kPage;
  } else if (current_screen_ == kNoScreen) {
    start.kind = ScreenKind::kNoScreen;
  } else {
    start.kind = ScreenKind::kScreen;
  }
  handler_.ScreenOpening(start);
  // The taker is asked before the pipeline, and a body it takes reaches neither the pipeline nor
  // the decoder here.
  if (taker_ != nullptr && taker_->Takes(record.length)) {
    taker_->Take(in_, record.length, compression_);
    handler_.ScreenTextEnd();
    return;
  }
  if (text_ != nullptr && text_->Takes(record.length)) {
    text_->HandOver(in_, record.length, compression_, record.end,
                    handler_.ScreenText());
    handler_.ScreenTextEnd();
    // Comes after the handler has been told that the text ended.
    text_->EndOfRecord(handler_.ScreenText());
    return;
  }
  decoder_.DecodeText(in_, record.length, compression_, handler_.ScreenText());
  handler_.ScreenTextEnd();
}

}  // namespace lorvane
