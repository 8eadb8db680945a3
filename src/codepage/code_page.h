// The DOS code pages that help files were written in, each as a table from
// a byte to a Unicode code point, and the UTF-8 of a byte under a table.
//
// Every table reads 0x20-0x7E as ASCII, 0x01-0x1F and 0x7F as the glyphs
// that the PC's character ROM shows for them (smileys, arrows, the house),
// and 0x00 as a blank. Only 0x80-0xFF differ from table to table. A caller
// that gives some bytes a meaning of their own (line ends, the 0x02 marks
// around a link) handles them before it asks for a character.
#ifndef LORVANE_CODEPAGE_CODE_PAGE_H_
#define LORVANE_CODEPAGE_CODE_PAGE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane {

enum class CodePage {
  kCp437,      // IBM PC, US
  kCp850,      // DOS Latin 1, Western Europe
  kCp852,      // DOS Latin 2, Central Europe
  kCp866,      // DOS Cyrillic, Russian
  kKamenicky,  // Kamenický (KEYBCS2), Czech and Slovak
  kMazovia,    // Mazovia, Polish
};

// Every code page, in the order above.
inline constexpr std::array<CodePage, 6> kAllCodePages = {
    CodePage::kCp437, CodePage::kCp850,     CodePage::kCp852,
    CodePage::kCp866, CodePage::kKamenicky, CodePage::kMazovia};

// The name of a code page on the command line: "cp437", "cp850", "cp852",
// "cp866", "kamenicky", "mazovia".
std::string_view CodePageName(CodePage page);

// The code page of a name as CodePageName gives it (ASCII case ignored), or
// nothing for any other name ("auto" included: the detector handles it).
std::optional<CodePage> ParseCodePage(std::string_view name);

// The Unicode code point that `byte` stands for under `page`.
char32_t CodePoint(CodePage page, uint8_t byte);

// Appends the UTF-8 of `code_point` (which must be a Unicode scalar value).
void AppendUtf8(char32_t code_point, std::string& out);

// Appends the UTF-8 of `byte` under `page`.
inline void AppendUtf8(CodePage page, uint8_t byte, std::string& out) {
  AppendUtf8(CodePoint(page, byte), out);
}

// `bytes` read under `page`, as UTF-8.
std::string ToUtf8(CodePage page, std::string_view bytes);

}  // namespace lorvane

#endif  // LORVANE_CODEPAGE_CODE_PAGE_H_
