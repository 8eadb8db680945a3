/*
 * Builds the text of a stop's report from its position, message and optional record end, and
 * leaves the showing to the caller. The switch returns early for the forms that add to the plain
 * line; the short form, and a console report without a record end, leave it for the shared return
 * at the bottom.
 */
#include "helpfile/read/fatal_report.h"

#include "io/hex.h"

namespace lorvane {

std::string FatalReport(const FatalErrorStop& stop, FatalReportForm form) {
  const std::string position =
      HexLong(static_cast<uint32_t>(stop.position())) + "h";
  const std::string message(stop.message());
  const std::optional<int64_t> end = stop.record_end();
  switch (form) {
    case FatalReportForm::kConsole:
      if (end) {
        return Decimal(Position32(stop.position())) + " " +
               Decimal(Position32(*end)) + " " + position + ": " + message;
      }
      break;
    case FatalReportForm::kShort:
      break;
    case FatalReportForm::kSentence:
      if (end) {
        return message + " at " + position + " (read up to " +
               Decimal(Position32(stop.position())) + ", the record ends at " +
               Decimal(Position32(*end)) + ")";
      }
      return message + " at " + position;
  }
  return position + ": " + message;
}

}  // namespace lorvane
