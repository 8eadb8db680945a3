// Writes the help files of the browser test: make_html_demo [--czech] OUTPUT.
#include <cstdio>
#include <fstream>
#include <string_view>

#include "demo_contents.h"
#include "help_file_builder.h"

int main(int argc, char** argv) {
  const bool czech = argc == 3 && std::string_view(argv[1]) == "--czech";
  if (argc != 2 && !czech) {
    std::fprintf(stderr, "usage: make_html_demo [--czech] OUTPUT\n");
    return 2;
  }
  std::ofstream out(argv[argc - 1], std::ios::binary);
  out << lorvane::testing::BuildHelpFile(
      czech ? lorvane::testing::CzechDemoContents()
            : lorvane::testing::HtmlDemoContents());
  return out ? 0 : 1;
}
