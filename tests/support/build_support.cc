#include "build_support.h"

#include "source/hlx_reader.h"
#include "write/help_file_writer.h"

namespace lorvane::testing {

BuildResult BuildInMemory(std::string_view source) {
  BuildResult result;
  HlxReader reader;
  HelpFileWriter writer;
  if (!reader.Read(source, writer)) {
    for (const SourceError& e : reader.errors()) {
      result.errors.push_back(std::to_string(e.line) + ": " + e.message);
    }
    return result;
  }
  for (const HelpFileWriter::TextError& e : writer.errors()) {
    result.errors.push_back(std::to_string(reader.TextLine(e.text_record)) +
                            ": " + e.message);
  }
  result.ok = result.errors.empty();
  result.help_file = writer.TakeHelpFile();
  return result;
}

std::string MaskNoScreen(std::string_view source) {
  constexpr std::string_view kNoScreen = "\r\n;SCREEN noscreen";
  std::string out;
  size_t at = 0;
  for (size_t i = source.find(kNoScreen); i != std::string_view::npos;
       i = source.find(kNoScreen, at)) {
    out.append(source.substr(at, i + kNoScreen.size() - at));
    at = i + kNoScreen.size();
    while (at < source.size() && source[at] >= '0' && source[at] <= '9') ++at;
  }
  out.append(source.substr(at));
  return out;
}

std::vector<std::string> RecordBodies(std::string_view help_file,
                                      unsigned type) {
  std::vector<std::string> bodies;
  // Prologue: stamp, 26, signature, two bytes.
  size_t at = help_file.find('\0');
  if (at == std::string_view::npos) return bodies;
  at = help_file.find('\0', at + 2);
  if (at == std::string_view::npos) return bodies;
  at += 3;
  while (at + 3 <= help_file.size()) {
    const auto t = static_cast<uint8_t>(help_file[at]);
    const size_t length =
        static_cast<uint8_t>(help_file[at + 1]) |
        static_cast<size_t>(static_cast<uint8_t>(help_file[at + 2])) << 8;
    if (at + 3 + length > help_file.size()) break;
    if (t == type) bodies.emplace_back(help_file.substr(at + 3, length));
    at += 3 + length;
  }
  return bodies;
}

}  // namespace lorvane::testing
