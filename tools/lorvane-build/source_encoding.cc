#include "lorvane-build/source_encoding.h"

#include "hlx/utf8_source.h"

namespace lorvane::build {

std::optional<SourceEncoding> ParseSourceEncoding(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "bytes") return SourceEncoding{true, std::nullopt};
  if (std::optional<CodePage> page = ParseCodePage(lower)) {
    return SourceEncoding{true, page};
  }
  return std::nullopt;
}

bool PrepareSource(const SourceEncoding& encoding, const std::string& name,
                   std::string* source, std::string* err, bool strict) {
  auto report = [&](size_t line, std::string_view message) {
    *err += name + ":" + std::to_string(line) + ": ";
    err->append(message);
    *err += "\n";
  };
  // An editor's "Unicode" (UTF-16, told by its byte-order mark) is no
  // help source in any encoding: said as such, not as its first bytes.
  if (source->starts_with("\xFF\xFE") || source->starts_with("\xFE\xFF")) {
    report(1,
           "a UTF-16 source (it begins with a byte-order mark of UTF-16); "
           "save it as UTF-8 and build it with --encoding NAME");
    return false;
  }
  // The code page that the source's first line names (the one it was
  // exported from).
  const std::optional<CodePage> named = Utf8SourceCodePage(*source);
  if (!encoding.given) {
    if (HasUtf8SourceLine(*source)) {
      report(1, "a UTF-8 source; give --encoding " +
                    std::string(named ? CodePageName(*named) : "NAME"));
      return false;
    }
    // The reader refuses a source that begins with UTF-8's byte-order
    // mark, with how to save it: a warning that it was built as bytes
    // would be untrue.
    if (source->starts_with("\xEF\xBB\xBF")) return true;
    if (std::optional<size_t> line = FirstUtf8Line(*source)) {
      report(*line,
             std::string(strict ? "" : "warning: ") +
                 "the source reads as UTF-8; give --encoding NAME to build "
                 "it from UTF-8 into code page NAME (--encoding bytes "
                 "builds it as bytes without this warning)" +
                 (strict ? "" : "; built as bytes"));
      return !strict;
    }
    return true;
  }
  if (!encoding.page) return true;
  std::string other_page;
  if (named && *named != *encoding.page) {
    // A translation may go into another code page on purpose; a slip of
    // the name would garble every letter, so it is said.
    const std::string from(CodePageName(*named));
    const std::string into(CodePageName(*encoding.page));
    other_page = std::string(strict ? "" : "warning: ") +
                 "the first line names code page " + from +
                 ", the one the source was exported from, and --encoding " +
                 into + " builds it into " + into +
                 (strict ? "" : "; built into " + into) +
                 " (if that is meant, write " + into + " in the first line)";
    if (strict) {
      report(1, other_page);
      return false;
    }
  }
  std::string bytes;
  Utf8SourceError error;
  if (!Utf8ToSource(*source, *encoding.page, &bytes, &error)) {
    // Built into no code page: the error alone.
    report(error.line, error.message);
    return false;
  }
  if (!other_page.empty()) report(1, other_page);
  *source = std::move(bytes);
  return true;
}

std::string ForTerminal(const SourceEncoding& encoding,
                        std::string_view message) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(message.size());
  for (char c : message) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x80 && encoding.page) {
      AppendUtf8(*encoding.page, b, out);
    } else if (b >= 0x80 || b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace lorvane::build
