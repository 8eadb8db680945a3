// Runs the whole decompilation of one input in memory and checks that it
// ends in exactly one of the three ways a run may end: the complete help
// source file, a fatal report, or a run-time error line. Anything else -
// a crash, a sanitizer report, a second report, a stray console byte, a
// changed help file, a result that depends on how the reads are split or
// on whether the decoder takes its fast steps or on whether screen texts are
// decoded on worker threads - aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "format/fatal_error.h"
#include "format/format.h"
#include "helpfile/read/read_help_file.h"
#include "hlx/hlx_writer.h"
#include "io/memory_input.h"
#include "io/output_buffer.h"
#include "lorvane/run.h"
#include "memory_platform.h"

namespace {

using lorvane::kFatalMessages;

constexpr std::string_view kLastSourceLine = ";COMMENT thats all, folks\r\n";

[[noreturn]] void Fail(const char* why, const std::string& console) {
  std::fprintf(stderr, "run ended badly: %s\nconsole: ", why);
  for (unsigned char c : console) {
    if (c >= 32 && c < 127) {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", c);
    }
  }
  std::fputc('\n', stderr);
  std::abort();
}

bool IsUpperHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool IsDecimal(std::string_view s) {
  if (s.empty() || s.size() > 11) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Checks the end of the console after the working indicator and returns
// the exit status that end calls for.
int ExpectedStatus(std::string_view tail, const std::string& console,
                   size_t input_size, std::string_view source) {
  if (tail == "\bdone\r\n") {
    if (source.size() < kLastSourceLine.size() ||
        source.substr(source.size() - kLastSourceLine.size()) !=
            kLastSourceLine) {
      Fail("complete run without the closing line", console);
    }
    return 0;
  }
  if (tail.starts_with("Runtime error ")) {
    // "Runtime error NNN at XXXX:XXXX.\r\n"
    std::string_view rest = tail.substr(14);
    if (rest.size() != 19 || !IsDecimal(rest.substr(0, 3)) ||
        rest.substr(3, 4) != " at " || !IsUpperHex(rest.substr(7, 4)) ||
        rest[11] != ':' || !IsUpperHex(rest.substr(12, 4)) ||
        rest.substr(16) != ".\r\n") {
      Fail("malformed run-time error line", console);
    }
    int code = std::atoi(std::string(rest.substr(0, 3)).c_str());
    // A help file in memory can only end too early.
    if (code != 100) Fail("unexpected run-time error code", console);
    return code;
  }
  // "[P E ]XXXXXXXXh: message\r\n", the decimals only before "bad record".
  for (std::string_view message : kFatalMessages) {
    std::string suffix = "h: " + std::string(message) + "\r\n";
    if (!tail.ends_with(suffix)) continue;
    std::string_view front = tail.substr(0, tail.size() - suffix.size());
    if (front.size() < 8 || !IsUpperHex(front.substr(front.size() - 8))) {
      Fail("fatal report without its position", console);
    }
    uint32_t position = static_cast<uint32_t>(std::strtoul(
        std::string(front.substr(front.size() - 8)).c_str(), nullptr, 16));
    if (position > input_size) Fail("position past the input", console);
    std::string_view decimals = front.substr(0, front.size() - 8);
    if (message == lorvane::FatalMessage(lorvane::FatalKind::kBadRecord)) {
      size_t blank = decimals.find(' ');
      if (blank == std::string_view::npos || decimals.back() != ' ' ||
          !IsDecimal(decimals.substr(0, blank)) ||
          !IsDecimal(decimals.substr(blank + 1, decimals.size() - blank - 2)) ||
          std::stoul(std::string(decimals.substr(0, blank))) != position) {
        Fail("bad record without its two positions", console);
      }
    } else if (!decimals.empty()) {
      Fail("stray text before a fatal report", console);
    }
    return 255;
  }
  Fail("no report the run may end with", console);
}

class StringOutput : public lorvane::OutputFile {
 public:
  void Write(const char* data, size_t size) override {
    bytes.append(data, size);
  }
  void Close() override {}
  std::string bytes;
};

// The help source lines that the reader and the writer make of `input`,
// with how the reading ended, the decoder's fast steps on or off.
std::string ReadThrough(const std::string& input, bool plain) {
  lorvane::MemoryInput in(input);
  StringOutput file;
  std::string end;
  {
    lorvane::OutputBuffer out(file);
    lorvane::HlxWriter writer(out);
    lorvane::ReadProgress progress;
    try {
      lorvane::ReadHelpFile(in, writer, {},
                            {.plain_decoding = plain, .progress = &progress});
      writer.EndOfHelpFile();
      end = "complete";
    } catch (const lorvane::FatalErrorStop& e) {
      end = std::to_string(e.position()) + " " + std::string(e.message());
    } catch (const lorvane::IoError&) {
      end = "short read at " + std::to_string(progress.position);
    }
    out.Flush();
  }
  return file.bytes + "\n" + end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  lorvane::MemoryPlatform platform;
  platform.files["HELP.HLP"] = input;
  const int status = lorvane::Run({"lorvane", "HELP.HLP"}, platform);
  const std::string& console = platform.console;

  if (platform.files["HELP.HLP"] != input) Fail("help file changed", console);
  if (platform.files.size() != 2) Fail("not exactly one file made", console);
  const std::string& source = platform.files["help.hlx"];
  if (!source.starts_with(";CBEGIN\r\n")) Fail("no header block", console);

  const std::string start =
      std::string("\r\n") + lorvane::kBanner + "\r\ni'm working  ";
  if (!console.starts_with(start)) Fail("console start", console);
  // The working indicator: a backspace and the next of the four characters
  // per record.
  constexpr std::string_view kSpinner = "\\|/-";
  size_t at = start.size();
  for (size_t turn = 0; at + 1 < console.size() && console[at] == '\b' &&
                        console[at + 1] == kSpinner[turn % 4];
       ++turn) {
    at += 2;
  }
  const int expected = ExpectedStatus(std::string_view(console).substr(at),
                                      console, size, source);
  if (status != expected)
    Fail("exit status does not match the report", console);

  // How the platform splits the reads must not show: the same input read
  // a few bytes at a time ends the same way, to the byte.
  lorvane::MemoryPlatform chunked;
  chunked.files["HELP.HLP"] = input;
  chunked.read_chunk = 1 + size % 13;
  if (lorvane::Run({"lorvane", "HELP.HLP"}, chunked) != status ||
      chunked.console != console || chunked.files["help.hlx"] != source) {
    Fail("reads split into small pieces end otherwise", console);
  }

  // Texts decoded on worker threads (as on a machine of several processors)
  // end the run as on one processor, to the byte, with the reads whole or
  // split.
  for (bool split : {false, true}) {
    lorvane::MemoryPlatform threaded;
    threaded.files["HELP.HLP"] = input;
    threaded.processors = 3;
    threaded.read_chunk = split ? 1 + size % 13 : static_cast<size_t>(-1);
    if (lorvane::Run({"lorvane", "HELP.HLP"}, threaded) != status ||
        threaded.console != console || threaded.files["help.hlx"] != source) {
      Fail("texts decoded on worker threads end otherwise", console);
    }
  }

  // The decoder's fast steps decode as the plain rule does.
  if (ReadThrough(input, false) != ReadThrough(input, true)) {
    Fail("the decoder's fast steps and its plain step disagree", console);
  }
  return 0;
}
