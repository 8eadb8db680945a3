// Checks shared by the tests of runs that stop early (GoogleTest only).
#ifndef LORVANE_TESTS_SUPPORT_EXPECT_STOPS_H_
#define LORVANE_TESTS_SUPPORT_EXPECT_STOPS_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "run_support.h"

namespace lorvane::testing {

// Checks that the console of `r` is `before` followed by the run-time error
// line of `code`, with a location of the form XXXX:XXXX.
inline void ExpectRuntimeError(const RunResult& r, const std::string& before,
                               int code) {
  EXPECT_EQ(r.status, code);
  ASSERT_TRUE(r.console.starts_with(before)) << r.console;
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03d", code);
  static const std::regex kLine(
      R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)");
  std::smatch m;
  std::string rest = r.console.substr(before.size());
  ASSERT_TRUE(std::regex_match(rest, m, kLine)) << rest;
  EXPECT_EQ(m[1].str(), digits);
}

// Runs the built binary on `help` as HELP.HLP in a fresh directory and
// checks that the help file was left as it was.
inline RunResult RunOn(const std::string& help,
                       const ChildLimits& limits = {}) {
  TempDir dir;
  std::filesystem::path path = dir.Write("HELP.HLP", help);
  RunResult r =
      RunBinary(dir.path(), {"HELP.HLP"}, "help.hlx", "lorvane", limits);
  EXPECT_EQ(ReadFile(path), help) << "the help file was changed";
  return r;
}

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_SUPPORT_EXPECT_STOPS_H_
