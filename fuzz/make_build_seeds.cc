// Writes the seed corpus of build_fuzzer: the .hlx that lorvane writes for
// help files of the builder in every FormatVersion, and the example's.
//
//   make_build_seeds DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "help_file_builder.h"
#include "run_support.h"

using namespace lorvane::testing;

namespace {

HelpFileContents Screens(uint8_t format_version, uint8_t version_byte) {
  HelpFileContents c;
  c.format_version = format_version;
  c.version_byte = version_byte;
  c.options = 4;
  c.left_margin = 1;
  c.main_index = 1;
  c.screens = {
      {{"  Contents\n\n  one\n  two\n"}, {1, 2}},
      {{"  Page one\n=========\n", "  Page two\x01\x01\xB0\xB0\xB0\n"}, {0}},
      {{"\n\n\nthe end"}, {}},
      {{"unnumbered\n"}, {3}, false},
  };
  c.index = {{"Contents", 0}, {"Content list", 0}, {"Pages", 1}, {"End", 3}};
  c.tags = {{0xFFFF, "seed help"}, {1, "contents"}, {2, "pages"}};
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_build_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const std::pair<uint8_t, uint8_t> versions[] = {
      {2, 1}, {3, 0}, {4, 1}, {4, 2}, {5, 1}, {51, 2}, {52, 2}, {9, 0}};
  for (auto [format_version, version_byte] : versions) {
    const RunResult r =
        RunInMemory(BuildHelpFile(Screens(format_version, version_byte)));
    std::ofstream(dir / ("fv" + std::to_string(format_version) + "_" +
                         std::to_string(version_byte) + ".hlx"),
                  std::ios::binary)
        << r.source;
  }
  return 0;
}
