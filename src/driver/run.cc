#include "driver/run.h"

#include <new>
#include <optional>

#include "driver/console.h"
#include "driver/file_names.h"
#include "helpfile/help_reader.h"
#include "helpfile/hex.h"
#include "helpfile/stops.h"

namespace lorvane {
namespace {

constexpr char kCrLf[] = "\r\n";
constexpr char kSpinnerChars[] = "\\|/-";
constexpr int kFatalStatus = 255;

void WriteHeaderBlock(OutputBuffer& out, const FileNameParts& help_file,
                      const FileNameParts& program) {
  const std::string stars(75, '*');
  out.Line(";CBEGIN");
  out.Line(stars);
  out.Line("          Borland helpfile " + NameAndExt(help_file));
  out.Line("          decompiled with " + NameAndExt(program) + " " + kVersion);
  out.Line("          rebuild: HL.EXE -e100 -p -i -o" + NameAndExt(help_file) +
           " " + help_file.name + ".hlx");
  out.Line(stars);
  out.Line(";CEND");
  out.LineEnd();
}

// "Runtime error NNN at SSSS:OOOO." and a line end, made without taking
// memory, since memory may be what ran out.
struct RuntimeErrorLine {
  explicit RuntimeErrorLine(const RuntimeErrorStop& e) {
    static constexpr char kHead[] = "Runtime error ";
    char* p = text;
    for (const char* h = kHead; *h != '\0'; ++h) *p++ = *h;
    const int code = e.code() % 1000;
    *p++ = static_cast<char>('0' + code / 100);
    *p++ = static_cast<char>('0' + code / 10 % 10);
    *p++ = static_cast<char>('0' + code % 10);
    for (const char* h = " at "; *h != '\0'; ++h) *p++ = *h;
    const uint32_t site = static_cast<uint32_t>(e.site());
    for (int shift = 28; shift >= 0; shift -= 4) {
      *p++ = kHexDigits[(site >> shift) & 15];
      if (shift == 16) *p++ = ':';
    }
    for (const char* h = ".\r\n"; *h != '\0'; ++h) *p++ = *h;
    length = static_cast<size_t>(p - text);
  }
  std::string_view view() const { return {text, length}; }

  char text[48];
  size_t length;
};

// The files of a run. They outlive the run's own scope, so that a stop can
// still write out what had been written before it.
struct OpenFiles {
  std::unique_ptr<InputFile> in;
  std::unique_ptr<OutputFile> out_file;
  std::optional<OutputBuffer> out;
};

// The run once the help file's name is known; stops are thrown.
int Decompile(const std::string& help_path, const FileNameParts& program,
              Platform& platform, Console& console, OpenFiles& files) {
  FileNameParts help_file;
  SplitFileName(help_path, help_file);
  const std::string source_name = help_file.name + ".hlx";

  files.in = platform.OpenHelpFile(help_path);
  files.out_file = platform.CreateSourceFile(source_name, *files.in);
  InputFile* in = files.in.get();
  std::optional<OutputBuffer>& out = files.out;
  out.emplace(*files.out_file);
  WriteHeaderBlock(*out, help_file, program);
  // Written out at once, so that a failure shows before "i'm working".
  out->Flush();
  console.Write("i'm working  ");

  HelpReader reader(*in, *out, console);
  try {
    reader.ReadPrologue();
    ReaderState& s = reader.state();
    s.down_context = 0;
    s.up_context = 0;
    s.current_screen = kNoScreen;
    int spinner_index = 1;
    do {
      reader.ReadRecord();
      const char turn[2] = {'\b', kSpinnerChars[spinner_index - 1]};
      console.Write(std::string_view(turn, 2));
      if (++spinner_index > 4) spinner_index = 1;
      if (platform.InterruptRequested()) throw InterruptStop();
    } while (!reader.AtEndOfFile());
  } catch (const FatalErrorStop& e) {
    console.Write(HexLong(static_cast<uint32_t>(e.position())) +
                  "h: " + e.message() + kCrLf);
    in->Close();
    out->Close();
    return kFatalStatus;
  }
  console.Write("\bdone\r\n");
  out->LineEnd();
  out->Line(";COMMENT thats all, folks");
  in->Close();
  out->Close();
  return 0;
}

int RunOnConsole(const std::vector<std::string>& args, Platform& platform,
                 Console& console) {
  OpenFiles files;
  RuntimeErrorStop failure(kHeapOverflow, ErrorSite::kOutOfMemory);
  try {
    console.Write(kCrLf);
    FileNameParts program;
    SplitFileName(args.empty() ? std::string() : args[0], program);
    console.Write(std::string(kBanner) + kCrLf);

    if (args.size() != 2) {
      console.Write(
          std::string("decompiles Borland helpfiles into textfiles (*.hlx)") +
          kCrLf);
      console.Write("usage: " + program.name + " [ helpfile ]" + kCrLf);
      return 0;
    }
    return Decompile(args[1], program, platform, console, files);
  } catch (const RuntimeErrorStop& e) {
    failure = e;
  } catch (const std::bad_alloc&) {
  } catch (const InterruptStop&) {
    if (files.out) files.out->FlushAfterStop();
    return kFatalStatus;
  }
  if (files.out) files.out->FlushAfterStop();
  console.Write(RuntimeErrorLine(failure).view());
  return failure.code();
}

}  // namespace

int Run(const std::vector<std::string>& args, Platform& platform) {
  try {
    Console console(platform);
    return RunOnConsole(args, platform, console);
  } catch (const std::bad_alloc&) {
    // Not even the console could be set up: the banner and the report go
    // straight out, from constants.
    RuntimeErrorLine line(
        RuntimeErrorStop(kHeapOverflow, ErrorSite::kOutOfMemory));
    platform.WriteConsole(kCrLf, 2);
    platform.WriteConsole(kBanner, sizeof kBanner - 1);
    platform.WriteConsole(kCrLf, 2);
    platform.WriteConsole(line.text, line.length);
    return kHeapOverflow;
  }
}

}  // namespace lorvane
