/*
 * Builds two help files' contents in memory, an English one in code page 437 and a Czech one in
 * Kamenický, for the builder to turn into bytes. Small helpers repeat, pad and mark strings to
 * make up the screens. A link in the text is only a pair of 0x02 marks; its target is the number
 * at the same place in the screen's keyword list, so text and list must change together. Czech
 * text starts as UTF-8 and goes through a reversed code page table.
 */
#include "demo_contents.h"

#include <functional>
#include <map>
#include <string>

namespace lorvane::testing {
namespace {

// Code page 437 frame pieces.
const std::string kH = "\xCD", kV = "\xBA", kTL = "\xC9", kTR = "\xBB",
                  kBL = "\xC8", kBR = "\xBC", kSplitL = "\xC7",
                  kSplitR = "\xB6", kSingleH = "\xC4", kSingleV = "\xB3",
                  kTeeDown = "\xC2", kTeeUp = "\xCF", kShade = "\xDB",
                  kHalf = "\xDF";

std::string Times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
std::string Link(const std::string& text) { return "\x02" + text + "\x02"; }
// Counts bytes, which are columns where a character is one byte. Text of n bytes or more comes
// back uncut; without the comparison the unsigned difference would wrap to a huge count.
std::string Pad(const std::string& s, size_t n) {
  return s + std::string(n > s.size() ? n - s.size() : 0, ' ');
}

}  // namespace

// The two marked links need two keywords, in this order, from whoever puts the text in a screen.
std::string WritelnScreen() {
  return " Writeln (procedure)\n"
         " " +
         Times(kHalf, 20) +
         "\n"
         "Executes the Write procedure, then outputs an end-of-line marker to "
         "the\n"
         "file.\n"
         "\n"
         " Declaration:\n"
         " procedure Writeln([ var F: Text; ] P1 [, P2, ...,Pn ] );\n"
         "\n"
         " Remarks:\n"
         "Writeln is an extension to the Write procedure, as it is defined for "
         "text\n"
         "files. After executing Write, Writeln writes an end-of-line marker\n"
         "(carriage-return/linefeed) to the file. Writeln(F) with no "
         "parameters\n"
         "writes an end-of-line marker to the file. (Writeln with no parameter "
         "list\n"
         "corresponds to Writeln(Output).)\n"
         "\n"
         " Restrictions:\n"
         "File must be open for output.\n"
         "\n"
         " See Also:\n"
         " " +
         Link("Write (text)") +
         "\n"
         " " +
         Link("Write (typed)") +
         "\n"
         "\n"
         " Sample Code:\n"
         "\x05\n"
         " {Readln.PAS}\n"
         "\n"
         " {Sample code for the Readln and Writeln procedures.}\n"
         "\n"
         " var\n"
         "   s : String;\n"
         " begin\n"
         "   Write('Enter a line of text: ');\n"
         "   Readln(s);\n"
         "   Writeln('You typed: ',s);\n"
         " end.\n"
         "\n"
         "\x05\n";
}

HelpFileContents HtmlDemoContents() {
  HelpFileContents c;
  c.stamp = "LORVANE HTML DEMO HELP FILE.";
  c.main_index = 0;
  c.width = 64;
  // Two columns of 20 inside a frame of 43.
  auto row = [](const std::string& a, const std::string& b) {
    // A row is 43 columns from frame to frame, 1 + 20 + 1 + 20 + 1, as link marks take no column.
    // An empty b gives 20 spaces without marks, so the row then uses one keyword, not two.
    return " " + kV + Link(Pad(" " + a, 20)) + kSingleV +
           (b.empty() ? std::string(20, ' ') : Link(Pad(" " + b, 20))) + kV +
           kShade + "\n";
  };
  // The top line has the same 43 columns: 1 + 9 + 22 for the title and its end pieces + 10 + 1.
  // The seven links in reading order match the keywords 1, 2, 3, 4, 5, 6 and 8 below; 7 is skipped
  // as the second of the screen pages.
  std::string contents =
      " " + kTL + Times(kH, 9) + "\xDD DEMO HELP CONTENTS \xDE" +
      Times(kH, 10) + kTR + "\n" + " " + kV +
      Link(Pad(" How to Use Help", 41)) + kV + kShade + "\n" + " " + kSplitL +
      Times(kSingleH, 20) + kTeeDown + Times(kSingleH, 20) + kSplitR + kShade +
      "\n" + row("Editor Commands", "Menus") + row("Keys", "Search Words") +
      row("Screen Pages", "Writeln") + " " + kBL + Times(kH, 20) + kTeeUp +
      Times(kH, 20) + kBR + kShade + "\n" + "  " + Times(kHalf, 43) + "\n";
  // Pages: 0 contents, 1 help, 2 editor, 3 menus, 4 keys, 5 search words,
  // 6 and 7 screen pages, 8 Writeln.
  c.screens = {
      {{contents}, {1, 2, 3, 4, 5, 6, 8}},
      {{"  How to Use Help\n"
        "  " +
        Times(kSingleH, 15) +
        "\n\n"
        "  Press Tab to move to the next link and Shift-Tab to go back;\n"
        "  Enter follows the link. The browser's Back button returns.\n\n"
        "  See also: " +
        Link("Keys") + "  " + Link("Contents") +
        "\n\n"
        "  The help of \x14 Lorvane \x14 shows the product's name alone.\n"},
       {4, 0}},
      {{"  Editor Commands\n\n"
        "  Ctrl-Y   deletes the line under the cursor\n"
        "  Ctrl-K B marks the start of a block\n"
        "  Ctrl-K K marks its end\n\n"
        "  " +
        Link("Menus") + " lists the commands by menu.\n"},
       {3}},
      {{"  Menus\n\n"
        "  File     Open, Save, Print, Exit\n"
        "  Edit     Undo, Cut, Copy, Paste\n"
        "  Search   Find, Replace, Go to line\n\n"
        "  Back to the " +
        Link("Contents") + ".\n"},
       {0}},
      {{"  Keys\n\n"
        "  F1        Help on the word at the cursor\n"
        "  Shift-F1  The help index\n"
        "  Alt-F1    The help screen before\n"
        "  Esc       Leave help\n"},
       {}},
      {{"  Search Words\n\n"
        "  A help file keeps its words in screens: the search of this site\n"
        "  finds a screen by words of its text or of its title, such as\n"
        "  cursor, block or clipboard.\n"},
       {}},
      {{"  Screen Pages (page 1 of 2)\n\n"
        "  A long screen goes on over several pages; each page has an\n"
        "  address of its own.\n",
        "  Screen Pages (page 2 of 2)\n\n"
        "  The second page, reached from the first by scrolling.\n"
        "  Back to the " +
            Link("Contents") + ".\n"},
       {0}},
  };
  // Coming last makes this page 8, the number that the contents screen and the index use. Its
  // links to the two Write topics lead to Editor Commands and Menus, as this file has no such
  // topics.
  c.screens.push_back({{WritelnScreen()}, {2, 3}});
  // Counted from 0, the two entries for Pages are at 9 and 10, the numbers their tags have below;
  // a word added before them moves both.
  c.index = {{"Block", 2},  {"Clipboard", 3}, {"Contents", 0}, {"Cursor", 2},
             {"Editor", 2}, {"F1 key", 4},    {"Help", 1},     {"Keys", 4},
             {"Menus", 3},  {"Pages", 6},     {"Pages", 7},    {"Search", 5},
             {"Writeln", 8}};
  // A name of two screens, each with its tag (the tag of an index entry
  // is its screen's).
  c.tags = {{0xFFFF, "Lorvane HTML demo help"},
            {9, "Pages:  The first page"},
            {10, "Pages:  The second page"}};
  return c;
}

std::string EncodeIn(CodePage page, std::string_view utf8) {
  std::map<std::string, char, std::less<>> bytes;
  // Reverses the table by decoding each high byte by itself. Bytes below 0x80 are left out, since
  // they are copied unchanged further down, link marks and line ends among them.
  for (unsigned b = 0x80; b < 0x100; ++b) {
    bytes[ToUtf8(page, std::string(1, static_cast<char>(b)))] =
        static_cast<char>(b);
  }
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The first byte tells the character's length: 0xC4 of "č" gives 2, 0xE2 of "═" gives 3. The
    // text must be valid UTF-8, as a stray continuation byte would be taken for the start of two.
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (n == 1) {
      out += utf8[i];
    } else {
      auto it = bytes.find(utf8.substr(i, n));
      out += it == bytes.end() ? '?' : it->second;
    }
    i += n;
  }
  return out;
}

// The opening link mark stands between two EncodeIn calls and the closing one inside the second;
// both stay 0x02, and the link leads to screen 1.
HelpFileContents CzechDemoContents() {
  const CodePage k = CodePage::kKamenicky;
  HelpFileContents c;
  c.stamp = "NAPOVEDA.";
  c.screens = {
      {{EncodeIn(k,
                 "╔══════════════════════════════════════╗\n"
                 "║  Nápověda k ukázkovému editoru       ║\n"
                 "╟──────────────────────────────────────╢\n"
                 "║  ") +
        "\x02" +
        EncodeIn(k,
                 "Úpravy textu\x02                        ║\n"
                 "║  Každý příkaz končí středníkem.      ║\n"
                 "╚══════════════════════════════════════╝\n")},
       {1}},
      {{EncodeIn(k,
                 "  Úpravy textu\n\n"
                 "  Znaky se vkládají na místo kurzoru; klávesa Ins\n"
                 "  přepíná přepisování. Řetězce ve zdrojovém textu\n"
                 "  jsou uzavřeny v apostrofech.\n")},
       {}},
  };
  c.tags = {{0xFFFF, EncodeIn(k, "Ukázková nápověda")}};
  return c;
}

}  // namespace lorvane::testing
