// Writes the bundled example help file: a few screens with pages, links
// (their words between 0x02 marks, one keyword each, in order), index
// entries, a screen tag and a description.
#include <cstdio>
#include <fstream>

#include "help_file_builder.h"

using namespace lorvane::testing;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_example OUTPUT\n");
    return 2;
  }
  HelpFileContents contents;
  contents.stamp = "LORVANE DEMO HELP FILE.";
  contents.signature = "$*$* &&&&$*$";
  contents.main_index = 0;
  contents.screens = {
      {{"  Demo Help Contents\n"
        "  ==================\n"
        "\n"
        "  \x02Getting started\x02\n"
        "  \x02"
        "Editing text\x02\n"
        "  \x02Keys\x02\n"},
       {1, 2, 4}},
      {{"  Getting started\n"
        "\n"
        "  Press F1 on any word to see its help screen.\n"
        "  Press Esc to leave help.\n"
        "\n"
        "  Back to the \x02"
        "Contents\x02\n"},
       {0}},
      {{"  Editing text (page 1 of 2)\n"
        "\n"
        "  Type to insert; Ins toggles overwrite mode.\n",
        "  Editing text (page 2 of 2)\n"
        "\n"
        "  Del removes the character under the cursor.\n"
        "  ----------------------------------------\n"
        "  See also: \x02"
        "Contents\x02, \x02Keys\x02\n"},
       {0, 4}},
      {{"  Keys\n"
        "\n"
        "  F1     \x02Help\x02\n"
        "  Esc    Leave\n"
        "  Ins    Insert/overwrite\n"},
       {0}},
  };
  // Page numbers: contents 0, getting started 1, editing 2 and 3, keys 4.
  contents.index = {
      {"Contents", 0}, {"Editing", 2},     {"Editor", 2},
      {"Esc key", 4},  {"F1 key", 4},      {"Getting started", 1},
      {"Help", 0},     {"Insert mode", 2},
  };
  contents.tags = {{0xFFFF, "Lorvane demo help"}, {1, "editing"}};
  std::ofstream out(argv[1], std::ios::binary);
  out << BuildHelpFile(contents);
  return out ? 0 : 1;
}
