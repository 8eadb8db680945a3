// Writes the help file of the website benchmark in bench/run.sh:
//   make_html_bench_file MEGABYTES OUTPUT
// Screens as a reference help file has them, until the file holds about
// MEGABYTES: a frame, a title, paragraphs of words, links marked by 0x02
// to other screens, every tenth screen on two pages, and an index name for
// each screen.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "help_file_builder.h"

namespace {

using lorvane::testing::HelpFileContents;
using lorvane::testing::ScreenContents;

constexpr const char* kWords[] = {
    "the",      "of",      "and",     "to",        "in",       "is",
    "you",      "that",    "it",      "for",       "on",       "are",
    "with",     "as",      "this",    "be",        "at",       "or",
    "file",     "text",    "line",    "press",     "key",      "screen",
    "help",     "window",  "cursor",  "menu",      "select",   "option",
    "editor",   "command", "program", "value",     "number",   "string",
    "record",   "index",   "topic",   "procedure", "function", "unit",
    "variable", "integer", "pointer", "array",     "begin",    "end"};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t Below(uint32_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ % n;
  }

 private:
  uint32_t state_;
};

HelpFileContents BenchContents(double megabytes) {
  // About 0.7 bytes of file per character of text with these words.
  const size_t text_bytes = static_cast<size_t>(megabytes * 1e6 / 0.7);
  HelpFileContents c;
  c.stamp = "LORVANE BENCHMARK HELP FILE.";
  c.tags = {{0xFFFF, "Benchmark help"}};
  Random random(7);
  size_t total = 0;
  unsigned page_number = 0;
  std::vector<unsigned> first_pages;
  while (total < text_bytes) {
    ScreenContents screen;
    const unsigned pages = random.Below(10) == 0 ? 2 : 1;
    for (unsigned p = 0; p < pages; ++p) {
      std::string text = "\xC9" + std::string(40, '\xCD') + "\xBB\n";
      text += "\xBA " + std::string(kWords[random.Below(kWordCount)]) +
              " topic " + std::to_string(page_number) + "\n";
      text += "\xC8" + std::string(40, '\xCD') + "\xBC\n\n";
      const unsigned lines = 14 + random.Below(12);
      for (unsigned l = 0; l < lines; ++l) {
        std::string line = "  ";
        while (line.size() < 70) {
          if (random.Below(12) == 0 && page_number > 0) {
            line += "\x02";
            line += kWords[random.Below(kWordCount)];
            line += "\x02 ";
            screen.keywords.push_back(
                static_cast<uint16_t>(random.Below(page_number + 1)));
          } else {
            line += kWords[random.Below(kWordCount)];
            line += ' ';
          }
        }
        text += line + "\n";
      }
      total += text.size();
      screen.pages.push_back(std::move(text));
      ++page_number;
    }
    first_pages.push_back(page_number - pages);
    c.screens.push_back(std::move(screen));
    if (page_number > 15000) break;
  }
  for (unsigned first : first_pages) {
    c.index.push_back({std::string(kWords[random.Below(kWordCount)]) + " " +
                           std::to_string(first),
                       first});
  }
  std::sort(c.index.begin(), c.index.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_html_bench_file MEGABYTES OUTPUT\n");
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << lorvane::testing::BuildHelpFile(BenchContents(std::atof(argv[1])));
  return out ? 0 : 1;
}
