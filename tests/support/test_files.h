// Small help files that many tests start from.
#ifndef LORVANE_TESTS_SUPPORT_TEST_FILES_H_
#define LORVANE_TESTS_SUPPORT_TEST_FILES_H_

#include <string>

#include "help_file_builder.h"
#include "run_support.h"

namespace lorvane::testing {

// A builder with a prologue of the given FormatVersion (stamp "S",
// signature "G": the first record starts at position 7).
inline HelpFileBuilder Started(uint8_t format_version = 52,
                               uint8_t version_byte = 2) {
  HelpFileBuilder b;
  b.Prologue("S", "G", format_version, version_byte);
  return b;
}

// The lines of the prologue that Started() writes, for FormatVersion 52.
inline std::string PrologueLines52() {
  return ";STAMP S\r\n;SIGNATURE G\r\n;VERSION 2\r\n"
         ";COMMENT FormatVersion 52 (TP70)\r\n";
}

// What follows the header block and the prologue lines in the help source
// file of RunInMemory.
inline std::string Body(const RunResult& r, size_t prologue_lines_size) {
  size_t skip = HeaderBlock("help.hlp").size() + prologue_lines_size;
  return r.source.size() < skip ? std::string() : r.source.substr(skip);
}

inline constexpr char kClosing[] = "\r\n;COMMENT thats all, folks\r\n";

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_SUPPORT_TEST_FILES_H_
