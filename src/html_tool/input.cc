#include "html_tool/input.h"

namespace lorvane::html {

InputOutcome ReadInput(const std::string& /*path*/, HelpHandler& /*handler*/) {
  return {InputOutcome::Kind::kUnreadable, "reading is not built in yet"};
}

}  // namespace lorvane::html
