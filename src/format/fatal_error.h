// A help file that breaks a rule of the format. The stop carries its whole
// report: where the reading stood, which rule broke (its message from
// kFatalMessages) and, for a record not read as its length says, where the
// record should have ended.
#ifndef LORVANE_FORMAT_FATAL_ERROR_H_
#define LORVANE_FORMAT_FATAL_ERROR_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "format/format.h"

namespace lorvane {

class FatalErrorStop {
 public:
  FatalErrorStop(int64_t position, FatalKind kind,
                 std::optional<int64_t> record_end = std::nullopt)
      : position_(position), kind_(kind), record_end_(record_end) {}
  int64_t position() const { return position_; }
  FatalKind kind() const { return kind_; }
  std::string_view message() const { return FatalMessage(kind_); }
  // For kBadRecord: the position where the record should have ended.
  std::optional<int64_t> record_end() const { return record_end_; }

 private:
  int64_t position_;
  FatalKind kind_;
  std::optional<int64_t> record_end_;
};

}  // namespace lorvane

#endif  // LORVANE_FORMAT_FATAL_ERROR_H_
