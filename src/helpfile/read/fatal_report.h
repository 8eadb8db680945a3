// The report of a help file that breaks a rule of the format, in the forms
// the programs show it in.
#ifndef LORVANE_READ_FATAL_REPORT_H_
#define LORVANE_READ_FATAL_REPORT_H_

#include <string>

#include "format/fatal_error.h"

namespace lorvane {

// The position is where the reading stood, its low 32 bits as eight
// upper-case hexadecimal digits and "h"; for a record not read as its length
// says (kBadRecord), the two positions P (where the reading stood) and E
// (where the record should have ended) are decimal signed 32-bit values.
enum class FatalReportForm {
  kConsole,   // lorvane's console line: "[P E ]XXXXXXXXh: message"
  kShort,     // "XXXXXXXXh: message"
  kSentence,  // "message at XXXXXXXXh[ (read up to P, the record ends at E)]"
};

// The report of `stop`, without a line end.
std::string FatalReport(const FatalErrorStop& stop, FatalReportForm form);

}  // namespace lorvane

#endif  // LORVANE_READ_FATAL_REPORT_H_
