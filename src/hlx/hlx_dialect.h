// The words of the help source dialect, shared by the writer and the reader
// of help source files so that both spell each directive in one place. A
// directive with a value is its word, one blank and the value; every line
// ends in CR LF.
#ifndef LORVANE_SOURCE_HLX_DIALECT_H_
#define LORVANE_SOURCE_HLX_DIALECT_H_

#include <string_view>

namespace lorvane::hlx {

inline constexpr std::string_view kLineEnd = "\r\n";

// The header block, a comment that names the rebuild command.
inline constexpr std::string_view kCBegin = ";CBEGIN";
inline constexpr std::string_view kCEnd = ";CEND";
inline constexpr std::string_view kRebuild = "rebuild:";
inline constexpr std::string_view kRebuildCommand = "HL.EXE -e100 -p -i -o";

// The first line of a help source file in UTF-8, a comment that the
// reader reads past: the source was converted into its code page first.
// The line is this beginning and the name of the code page ("cp852"; an
// older export wrote "NAME"): one word of letters, digits, '-' and '_'.
inline constexpr std::string_view kUtf8SourceLineStart =
    ";COMMENT UTF-8 source of lorvane-export; build with lorvane-build "
    "--encoding ";
constexpr bool IsUtf8SourceLine(std::string_view line) {
  if (!line.starts_with(kUtf8SourceLineStart)) return false;
  line.remove_prefix(kUtf8SourceLineStart.size());
  if (line.empty() || line.size() > 32) return false;
  for (char c : line) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          (c >= '0' && c <= '9') || c == '-' || c == '_')) {
      return false;
    }
  }
  return true;
}
// The prologue.
inline constexpr std::string_view kStamp = ";STAMP";
inline constexpr std::string_view kSignature = ";SIGNATURE";
inline constexpr std::string_view kVersion = ";VERSION";
inline constexpr std::string_view kComment = ";COMMENT";
// ";COMMENT FormatVersion n ..." names the FormatVersion byte.
inline constexpr std::string_view kFormatVersion = "FormatVersion";

// Header records and the description.
inline constexpr std::string_view kCaseSense = ";CASESENSE";
inline constexpr std::string_view kHeight = ";HEIGHT";
inline constexpr std::string_view kWidth = ";WIDTH";
inline constexpr std::string_view kLeftMargin = ";LMARGIN";
inline constexpr std::string_view kDescription = ";DESCRIPTION";

// Screens: ";SCREEN n", ";SCREEN noscreenP" (P the record's position),
// ";PAGE n", and the lines that close a screen.
inline constexpr std::string_view kScreen = ";SCREEN";
inline constexpr std::string_view kNoScreenWord = "noscreen";
inline constexpr std::string_view kPage = ";PAGE";
inline constexpr std::string_view kKeyword = ";KEYWORD";
// ";KEYWORD4 v AT (l,a-b)"
inline constexpr std::string_view kKeyword4 = ";KEYWORD4";
inline constexpr std::string_view kKeyword4At = " AT (";
inline constexpr std::string_view kScreenTag = ";SCREENTAG";
inline constexpr std::string_view kIndex = ";INDEX";
inline constexpr std::string_view kMainIndex = ";MAININDEX";
inline constexpr std::string_view kEndScreen = ";ENDSCREEN";

// The closing line: ";COMMENT thats all, folks".
inline constexpr std::string_view kClosingWords = "thats all, folks";

}  // namespace lorvane::hlx

#endif  // LORVANE_SOURCE_HLX_DIALECT_H_
