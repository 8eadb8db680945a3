// The prologue, and what the reader is built from.
#include "format/fatal_error.h"
#include "helpfile/read/help_reader.h"

namespace lorvane {

HelpReader::HelpReader(InputFile& input, HelpHandler& handler)
    : in_(input), handler_(handler) {}

void HelpReader::FatalError(FatalKind kind) const {
  throw FatalErrorStop(FilePosition(), kind);
}

void HelpReader::ReadPrologue() {
  handler_.Stamp(in_.ReadZString(kMaxString));
  // The byte is consumed before the check, so the reported position is the one just after it.
  if (in_.ReadU8() != kStampEnd) FatalError(FatalKind::kNoStampEnd);
  handler_.Signature(in_.ReadZString(kMaxString));
  uint8_t format_byte = in_.ReadU8();
  uint8_t version_byte = in_.ReadU8();
  // Both bytes have been read by now, so the format byte lies two back.
  handler_.Version(format_byte, version_byte,
                   static_cast<int32_t>(FilePosition() - 2));
  // Held for the header and keyword records, whose layouts depend on it.
  format_version_ = HeldFormatVersion(format_byte, version_byte);
}

}  // namespace lorvane
