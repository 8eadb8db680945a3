// Small help files that many tests start from.
#ifndef LORVANE_TESTS_SUPPORT_TEST_FILES_H_
#define LORVANE_TESTS_SUPPORT_TEST_FILES_H_

#include <cstring>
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

// The working indicator's characters: a backspace and the next of them for
// every record read.
inline constexpr char kSpinner[] = "\\|/-";

// The indicator after `records` records.
inline std::string Spinner(size_t records) {
  std::string s;
  for (size_t i = 0; i < records; ++i) {
    s += '\b';
    s += kSpinner[i % 4];
  }
  return s;
}

// The console of a complete run of `records` records.
inline std::string DoneConsole(size_t records) {
  return ConsoleStart() + Spinner(records) + "\bdone\r\n";
}

// What follows the header block and the prologue lines (stamp, signature,
// version and the comment lines) in the help source file of RunInMemory.
inline std::string AfterPrologue(const RunResult& r) {
  size_t at = HeaderBlock("help.hlp").size();
  for (int i = 0; i < 3 && at <= r.source.size(); ++i) {
    at = r.source.find("\r\n", at) + 2;
  }
  while (at < r.source.size() && r.source.compare(at, 8, ";COMMENT") == 0) {
    at = r.source.find("\r\n", at) + 2;
  }
  return at > r.source.size() ? std::string() : r.source.substr(at);
}

// `lines` without the closing lines at their end.
inline std::string WithoutClosing(std::string lines) {
  if (lines.ends_with(kClosing)) lines.resize(lines.size() - strlen(kClosing));
  return lines;
}

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_SUPPORT_TEST_FILES_H_
