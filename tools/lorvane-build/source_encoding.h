// lorvane-build --encoding: the source's bytes as the source reader takes
// them, from a UTF-8 source converted into a code page, or as they are.
#ifndef LORVANE_BUILD_TOOL_SOURCE_ENCODING_H_
#define LORVANE_BUILD_TOOL_SOURCE_ENCODING_H_

#include <optional>
#include <string>
#include <string_view>

#include "codepage/code_page.h"

namespace lorvane::build {

// What --encoding asked for: nothing (the source as bytes, with the hints
// below), "bytes" (the source as bytes, no hint), or a code page (the
// source is UTF-8, converted into it).
struct SourceEncoding {
  bool given = false;
  std::optional<CodePage> page;  // empty with "bytes"
};

// The encoding of an --encoding value (ASCII case ignored); nothing for a
// name that is none.
std::optional<SourceEncoding> ParseSourceEncoding(std::string_view name);

// Makes `source` (read from `name`) the bytes the reader reads. Without
// --encoding, a source whose first line says it is UTF-8 is refused, and
// one that merely reads as UTF-8 gets a warning (built as bytes). Returns
// false when the build stops; reports go to `err` as "NAME:LINE: ...".
// With `strict`, the warning is an error.
bool PrepareSource(const SourceEncoding& encoding, const std::string& name,
                   std::string* source, std::string* err, bool strict = false);

// A report of the source reader, which may quote the source's bytes, as it
// stands on a terminal: with --encoding NAME a byte above 0x7F as the
// character of NAME that the UTF-8 source held there; otherwise, and for a
// control byte, as \xNN. Other bytes stand as they are.
std::string ForTerminal(const SourceEncoding& encoding,
                        std::string_view message);

}  // namespace lorvane::build

#endif  // LORVANE_BUILD_TOOL_SOURCE_ENCODING_H_
