// Writes one benchmark help file:
//   make_bench_files text MEGABYTES OUTPUT
//   make_bench_files realistic KILOBYTES OUTPUT
//   make_bench_files tiny RECORDS OUTPUT
//   make_bench_files keywords-hit KEYWORD_RECORDS OUTPUT
//   make_bench_files keywords-miss KEYWORD_RECORDS OUTPUT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_files.h"

namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: make_bench_files text|realistic|tiny|keywords-hit|keywords-miss "
      "SIZE OUTPUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string kind = argv[1];
  const unsigned long long size = std::strtoull(argv[2], nullptr, 10);
  std::FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  bool ok = true;
  lorvane::bench::Sink sink = [f, &ok](const std::string& bytes) {
    ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  };
  if (kind == "text") {
    lorvane::bench::WriteTextHeavy(size << 20, sink);
  } else if (kind == "realistic") {
    lorvane::bench::WriteRealistic(size << 10, sink);
  } else if (kind == "tiny") {
    lorvane::bench::WriteTinyRecords(size, sink);
  } else if (kind == "keywords-hit" || kind == "keywords-miss") {
    lorvane::bench::WriteKeywordWorstCase(size, kind == "keywords-hit", sink);
  } else {
    std::fclose(f);
    return Usage();
  }
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
