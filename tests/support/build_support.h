// Building help files from help sources in tests: in-process, as
// lorvane-build does, and the comparison of two help sources.
#ifndef LORVANE_TESTS_SUPPORT_BUILD_SUPPORT_H_
#define LORVANE_TESTS_SUPPORT_BUILD_SUPPORT_H_

#include <string>
#include <string_view>
#include <vector>

namespace lorvane::testing {

struct BuildResult {
  bool ok = false;
  std::string help_file;
  std::vector<std::string> errors;  // "LINE: message"
};

// Reads `source` and writes its help file, as lorvane-build does.
BuildResult BuildInMemory(std::string_view source);

// `source` with the number after each ";SCREEN noscreen" left out: it is the
// position of a text record, which a rebuilt file has elsewhere.
std::string MaskNoScreen(std::string_view source);

// The bodies of the records of `type` in `help_file`, read from its
// prologue on; empty when the file does not hold one complete record.
std::vector<std::string> RecordBodies(std::string_view help_file,
                                      unsigned type);

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_SUPPORT_BUILD_SUPPORT_H_
