// A help source file in UTF-8, for editors that know no DOS code page: the
// conversion of a source's bytes to UTF-8 and back into a code page, and the
// signs by which a source shows that it is UTF-8.
//
// Bytes 0x00-0x7F stand for themselves (the control bytes as the C0
// characters U+0000-U+001F and U+007F, a lone CR or LF as itself), bytes
// 0x80-0xFF for the characters of the code page's table; so every byte of a
// source has one character and the way back gives the same bytes. Line ends
// are left as they are, so a line of the UTF-8 source is the same line of
// the source in its code page.
#ifndef LORVANE_SOURCE_UTF8_SOURCE_H_
#define LORVANE_SOURCE_UTF8_SOURCE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "codepage/code_page.h"
#include "hlx/hlx_dialect.h"

namespace lorvane {

// The first line of a UTF-8 source as lorvane-export writes it (a comment,
// which lorvane-build reads past), naming the code page it was read in,
// without its line end: ";COMMENT UTF-8 source of lorvane-export; build
// with lorvane-build --encoding cp852".
std::string Utf8SourceLine(CodePage page);

// `bytes`, a source in the code page `page`, in UTF-8 as above.
std::string SourceToUtf8(std::string_view bytes, CodePage page);

// Where the way back fails: the line (1 for the first) and why.
struct Utf8SourceError {
  size_t line = 0;
  std::string message;
};

// `utf8` back into the bytes of `page`: each character to the byte that
// stands for it. A byte-order mark at the start is left out. A character
// the code page lacks, or bytes that are not UTF-8, fail at their line.
bool Utf8ToSource(std::string_view utf8, CodePage page, std::string* bytes,
                  Utf8SourceError* error);

// True when the first line of `source` (after a byte-order mark) is a
// UTF-8 source's first line, whatever name it gives.
bool HasUtf8SourceLine(std::string_view source);

// The code page that the first line of `source` names; nothing without
// that line or when its name is no code page's (an older export's "NAME").
std::optional<CodePage> Utf8SourceCodePage(std::string_view source);

// The line of the first character that shows a source to be UTF-8 rather
// than a code page: the whole source is valid UTF-8 and that line holds a
// letter or a box-drawing character in a two-byte or three-byte form, as
// iconv writes the high bytes of a code page. Nothing when the source does
// not read so. The header block's comment (;CBEGIN to ;CEND), which names
// the help file by its path, is left out.
std::optional<size_t> FirstUtf8Line(std::string_view source);

}  // namespace lorvane

#endif  // LORVANE_SOURCE_UTF8_SOURCE_H_
