#include "export_samples.h"

#include "help_file_builder.h"

namespace lorvane::testing {
namespace {

// Every byte value but 1 (which the nibble code cannot hold) and the line
// end, sixteen to a line.
std::string EveryByte() {
  std::string s;
  for (unsigned b = 0; b < 256; ++b) {
    if (b == 1 || b == '\n') continue;
    s += static_cast<char>(b);
    if (b % 16 == 15) s += '\n';
  }
  return s + "\n";
}

HelpFileContents Contents(uint8_t format_version) {
  HelpFileContents c;
  c.format_version = format_version;
  c.version_byte = 2;
  c.options = 4;
  c.main_index = 0;
  c.screens = {
      {{"  Contents\n  ========\n\n  \x02"
        "Bytes\x02 and \x02"
        "Code\x02\n"
        "\xC9\xCD\xCD\xBB\n\xBA  \xBA\n\xC8\xCD\xCD\xBC\n"},
       {1, 3}},
      {{"  Every byte\n" + EveryByte(), "  the page after\nlone\rCR\n"}, {0}},
      {{"A \x14Turbo\x14 unit and a \x14 Turbo \x14 one: a paragraph\n"
        "that goes on here, joined as the readers join it.\n\n"
        " Sample Code:\n\x05\n  uses Crt;\n  begin end.\n\x05\n"
        "  See also \x02"
        "Contents\x02\n"},
       {0}},
      {{"not in the context table\n"}, {}, false},
  };
  // In the order that a rebuild from the source gives, so that the help
  // file and its source hold the same.
  c.index = {{"bytes", 1}, {"Code", 3}, {"Contents", 0}};
  c.tags = {{0xFFFF, "sample help for the export"}, {0, "byte table"}};
  return c;
}

// Screens whose titles hold what Markdown reads as markup, as real titles
// do ("Type mismatch in parameter #"), under a description that ends so.
HelpFileContents Titles() {
  HelpFileContents c;
  for (const char* title :
       {"Type mismatch in parameter #", "Heading ##", "#", "# 1", "* star",
        "1. one", "<b>bold</b> &amp;", "a_b_ *c*", "Link [x](y)", "`tick`",
        "C:\\TP\\ \\#"}) {
    c.screens.push_back({{std::string("  ") + title + "\n\n  text\n"}, {}});
  }
  c.tags = {{0xFFFF, "Titles of Markdown #"}};
  return c;
}

}  // namespace

std::vector<ExportSample> ExportSamples() {
  return {{"NEW.HLP", BuildHelpFile(Contents(52))},
          {"OLD.HLP", BuildHelpFile(Contents(4))},
          {"TASM.HLP", BuildHelpFile(Contents(5))},
          {"TITLES.HLP", BuildHelpFile(Titles())}};
}

}  // namespace lorvane::testing
