// Writes the help file of the browser test: make_html_demo OUTPUT.
#include <cstdio>
#include <fstream>

#include "demo_contents.h"
#include "help_file_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_html_demo OUTPUT\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << lorvane::testing::BuildHelpFile(lorvane::testing::HtmlDemoContents());
  return out ? 0 : 1;
}
