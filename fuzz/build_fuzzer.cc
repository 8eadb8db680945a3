// Runs lorvane-build's reading and writing on one input taken as a help
// source file, and checks that it ends in one of the two ways a build may
// end: errors that each name a line of the source (at most a handful), or a
// help file that lorvane reads to its end without a report and in which a
// DOS reader finds every screen number leading to a text or marked as
// leading nowhere. Anything else - a crash, a sanitizer report, an error
// without its line, a help file that lorvane stops on, a screen number
// that leads into the middle of a record - aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "helpfile/write/help_file_writer.h"
#include "hlx/hlx_reader.h"
#include "reader_view.h"
#include "run_support.h"

namespace {

[[noreturn]] void Fail(const char* why, std::string_view detail) {
  std::fprintf(stderr, "build ended badly: %s\n%.*s\n", why,
               static_cast<int>(std::min<size_t>(detail.size(), 2000)),
               detail.data());
  std::abort();
}

size_t LineCount(std::string_view s) {
  size_t lines = 1;
  for (size_t i = s.find("\r\n"); i != std::string_view::npos;
       i = s.find("\r\n", i + 2)) {
    ++lines;
  }
  return lines;
}

void CheckLine(size_t line, const std::string& message, size_t lines) {
  if (line < 1 || line > lines)
    Fail("error without a line of the source", message);
  if (message.empty()) Fail("error without a message", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const size_t lines = LineCount(source);
  lorvane::HlxReader reader;
  lorvane::HelpFileWriter writer;
  if (!reader.Read(source, writer)) {
    if (reader.errors().empty() ||
        reader.errors().size() > lorvane::HlxReader::kMaxErrors) {
      Fail("no errors, or more than a handful", "");
    }
    for (const lorvane::SourceError& e : reader.errors()) {
      CheckLine(e.line, e.message, lines);
    }
    return 0;
  }
  if (!writer.errors().empty()) {
    for (const auto& e : writer.errors()) {
      CheckLine(reader.TextLine(e.text_record), e.message, lines);
    }
    return 0;
  }
  const lorvane::testing::RunResult run =
      lorvane::testing::RunInMemory(writer.help_file());
  if (run.status != 0 || !run.console.ends_with("\bdone\r\n")) {
    Fail("lorvane does not read the help file to its end", run.console);
  }
  const auto view = lorvane::testing::ViewOf(writer.help_file());
  if (!view) Fail("the records of the help file do not frame", "");
  if (view->contexts_astray != 0) {
    Fail("a screen number leads into the middle of a record", "");
  }
  if (view->texts_without_end != 0 || view->texts_cut_short != 0) {
    Fail("a text without its end mark, or cut short by one", "");
  }
  // lorvane-build's way: the CodeChars chosen in a first pass, then each
  // record written as it comes; the same bytes.
  lorvane::CodeCharCounter counter;
  reader.Replay(counter);
  lorvane::HelpFileWriter streaming(counter.Choose());
  reader.Replay(streaming);
  if (streaming.help_file() != writer.help_file()) {
    Fail("the streaming writer gives other bytes", "");
  }
  return 0;
}
