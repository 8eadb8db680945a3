// Writes large help source files for the peak-memory check of
// hostile_memory.sh, each with the first line that lorvane-build must
// report:
//
//   make_hostile_sources DIR
//
// EARLY.hlx     70 MB: a screen opened twice at line 42, then two million
//               tiny screens (reported at once, not after reading them all)
// NUMBERS.hlx   200,000 numbered screens, past the context table from 16000
// LINE.hlx      a screen of one 60 MB line, more than a record holds packed
// LINKS.hlx     a screen of one line with three million links (9 MB)
// VALID.hlx     16000 screens of 40 lines with links, keywords and names
//               (31 MB), which builds
// TINY.hlx      a million unnumbered screens of one line (43 MB), which
//               builds: two records a screen, kept in a few bytes each
// MANY.hlx     100,000 unnumbered screens of one line (4 MB), for the
//               site and the export
// HEADERS.hlx   a million header records before one screen (33 MB), which
//               builds: the lines of one chain are not kept
// TAGS.hlx      a million ;DESCRIPTION lines (16 MB), more than a tag record
//               holds
// INDEX.hlx     a screen of a million ;INDEX lines (10 MB), more than the
//               index record holds
#include <cstdio>
#include <fstream>
#include <string>

namespace {

const std::string kPrologue =
    ";STAMP TURBO PASCAL HELP FILE.\r\n;SIGNATURE $*$* &&&&$*$\r\n"
    ";VERSION 2\r\n;COMMENT FormatVersion 52 (TP70)\r\n;HEIGHT 25\r\n"
    ";WIDTH 80\r\n;LMARGIN 0\r\n";
const std::string kClosing = "\r\n;COMMENT thats all, folks\r\n";

// ";SCREEN n", its text and its records, as lorvane writes them.
std::string Screen(const std::string& opening, const std::string& text,
                   const std::string& records = "") {
  return "\r\n\r\n" + opening + "\r\n" + text + records + ";ENDSCREEN\r\n";
}

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_hostile_sources DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  std::string s = kPrologue;
  for (int n = 0; n < 10; ++n) {
    s += Screen(";SCREEN " + std::to_string(n == 8 ? 3 : n), "x\r\n");
  }
  const std::string tiny = Screen(";SCREEN noscreen", "x\r\n");
  s.reserve(s.size() + 2000000 * tiny.size() + kClosing.size());
  for (int n = 0; n < 2000000; ++n) s += tiny;
  bool ok = Write(dir + "EARLY.hlx", s + kClosing);

  s = kPrologue;
  for (int n = 0; n < 200000; ++n) {
    s += Screen(";SCREEN " + std::to_string(n), "");
  }
  ok = ok && Write(dir + "NUMBERS.hlx", s + kClosing);

  std::string line;
  while (line.size() < 60000000) line += "abcdefghij";
  ok = ok && Write(dir + "LINE.hlx",
                   kPrologue + Screen(";SCREEN 0", line + "\r\n") + kClosing);
  line.clear();
  for (int n = 0; n < 3000000; ++n)
    line +=
        "\x02"
        "a\x02";
  ok = ok &&
       Write(dir + "LINKS.hlx",
             kPrologue + Screen(";SCREEN 0", line + "\r\n", ";KEYWORD 0\r\n") +
                 kClosing);

  s = kPrologue;
  std::string text;
  for (int l = 0; l < 40; ++l) {
    text +=
        "  see \x02next\x02 and \x02gone\x02 or \x02more\x02 in the text\r\n";
  }
  for (int n = 0; n < 16000; ++n) {
    // Names for every fourth screen: as many as the index record holds.
    s += Screen(";SCREEN " + std::to_string(n), text,
                ";KEYWORD " + std::to_string((n + 1) % 16000) +
                    "\r\n;KEYWORD 1\r\n;KEYWORD 2\r\n" +
                    (n % 4 ? "" : ";INDEX name" + std::to_string(n) + "\r\n"));
  }
  ok = ok && Write(dir + "VALID.hlx", s + kClosing);

  s = kPrologue;
  for (int n = 0; n < 1000000; ++n) {
    s += Screen(";SCREEN noscreen" + std::to_string(n), "x\r\n");
  }
  ok = ok && Write(dir + "TINY.hlx", s + kClosing);

  s = kPrologue;
  for (int n = 0; n < 100000; ++n) {
    s += Screen(";SCREEN noscreen" + std::to_string(n), "x\r\n");
  }
  ok = ok && Write(dir + "MANY.hlx", s + kClosing);

  s = kPrologue;
  for (int n = 0; n < 1000000; ++n)
    s += ";HEIGHT 25\r\n;WIDTH 80\r\n;LMARGIN 0\r\n";
  ok = ok &&
       Write(dir + "HEADERS.hlx", s + Screen(";SCREEN 0", "x\r\n") + kClosing);

  s = kPrologue;
  for (int n = 0; n < 1000000; ++n) s += ";DESCRIPTION tag\r\n";
  ok = ok &&
       Write(dir + "TAGS.hlx", s + Screen(";SCREEN 0", "x\r\n") + kClosing);

  s = ";KEYWORD 0\r\n";
  for (int n = 0; n < 1000000; ++n) s += ";INDEX a\r\n";
  ok = ok && Write(dir + "INDEX.hlx",
                   kPrologue + Screen(";SCREEN 0", "x\r\n", s) + kClosing);
  return ok ? 0 : 1;
}
