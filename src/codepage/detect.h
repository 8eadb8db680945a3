// Choosing the code page of a help file's text from the text itself.
//
// Each table is scored by how its reading of the bytes 0x80-0xFF fits the
// languages it was made for:
//
//   letters        a byte inside a word (a run of letters and high bytes,
//                  two or more long; a box piece of the table's reading
//                  only between two letters) that the table reads as a
//                  letter of the language
//   misfits        a byte inside a word that it reads as anything else: a
//                  symbol, a box piece, a letter the language does not use;
//                  and every small letter followed by a capital, or a
//                  Cyrillic letter beside a Latin one, that its reading makes
//   broken frames  a run of two or more bytes that code page 437 reads as
//                  box drawing, which the table reads partly as box drawing
//                  and partly as something else (code pages 850 and 852
//                  put letters at bytes where 437 has the frame pieces that
//                  mix single and double lines)
//
// Bytes that all the tables read alike count for none of them.
//
// score = letters - misfits - 2 * broken frames, for the language of the
// table that scores best. Code page 437 is the default: another table is
// chosen only when it scores at least 10 above 437, with letters from at
// least 5 different bytes that 437 reads otherwise (so that one symbol used
// over and over, "µs" say, never decides). Text without bytes 0x80-0xFF in
// words, and text whose high bytes are only frames, stays code page 437.
#ifndef LORVANE_CODEPAGE_DETECT_H_
#define LORVANE_CODEPAGE_DETECT_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "codepage/code_page.h"

namespace lorvane {

// How one table fits the text.
struct CodePageScore {
  CodePage page = CodePage::kCp437;
  std::string_view language;  // the language of the table that fits best
  int letters = 0;
  int misfits = 0;
  int broken_frames = 0;
  // Different bytes among `letters` that code page 437 reads otherwise.
  int distinct_letters = 0;
  int score = 0;
};

struct CodePageGuess {
  CodePage chosen = CodePage::kCp437;
  std::array<CodePageScore, kAllCodePages.size()> scores;  // kAllCodePages
};

// Scores text given in pieces (the screens of a help file, say). Each piece
// is whole lines: CR and LF end a line, and a piece ends its last line.
class CodePageDetector {
 public:
  CodePageDetector();
  void Add(std::string_view text);
  CodePageGuess Guess() const;

 private:
  static constexpr size_t kMaxLanguages = 6;
  struct Counts {
    std::array<int, kMaxLanguages> letters{};
    int in_words = 0;  // high bytes inside words
    int misfits = 0;   // case and script breaks
    int broken_frames = 0;
    std::array<std::bitset<256>, kMaxLanguages> letter_bytes;
  };
  void AddLine(std::string_view line);
  std::array<Counts, kAllCodePages.size()> counts_;
};

CodePageGuess GuessCodePage(std::string_view text);

// One line for -v: the choice, why, and every table's score, e.g.
// "cp852 (Czech/Slovak): scores cp437 -40 English, cp852 +388 ...".
std::string DescribeGuess(const CodePageGuess& guess);

}  // namespace lorvane

#endif  // LORVANE_CODEPAGE_DETECT_H_
