// Writes the seed corpus of utf8_source_fuzzer: each help source file of
// IN (code page 437) as lorvane-export -f hlx gives it, in UTF-8 after the
// line that says so.
//
//   make_utf8_seeds IN OUT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "hlx/utf8_source.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_utf8_seeds IN OUT\n");
    return 2;
  }
  const std::filesystem::path out = argv[2];
  std::filesystem::create_directories(out);
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    std::ofstream(out / entry.path().filename(), std::ios::binary)
        << lorvane::Utf8SourceLine(lorvane::CodePage::kCp437) << "\r\n"
        << lorvane::SourceToUtf8(source, lorvane::CodePage::kCp437);
  }
  return 0;
}
