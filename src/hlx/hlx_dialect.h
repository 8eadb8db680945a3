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
inline constexpr std::string_view kUtf8SourceLine =
    ";COMMENT UTF-8 source of lorvane-export; build with lorvane-build "
    "--encoding NAME";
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
