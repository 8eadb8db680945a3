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
  out.Line("          decompiled with " + NameAndExt(program) + " " +
           kVersion);
  out.Line("          rebuild: HL.EXE -e100 -p -i -o" + NameAndExt(help_file) +
           " " + help_file.name + ".hlx");
  out.Line(stars);
  out.Line(";CEND");
  out.LineEnd();
}

std::string RuntimeErrorLine(const RuntimeErrorStop& e) {
  std::string code = std::to_string(e.code() % 1000);
  code.insert(0, 3 - code.size(), '0');
  uint32_t site = static_cast<uint32_t>(e.site());
  return "Runtime error " + code + " at " +
         HexWord(static_cast<uint16_t>(site >> 16)) + ":" +
         HexWord(static_cast<uint16_t>(site & 0xFFFF)) + "." + kCrLf;
}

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
    console.Write(HexLong(static_cast<uint32_t>(e.position())) + "h: " +
                  e.message() + kCrLf);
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

}  // namespace

int Run(const std::vector<std::string>& args, Platform& platform) {
  Console console(platform);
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

  OpenFiles files;
  std::optional<OutputBuffer>& out = files.out;
  RuntimeErrorStop failure(0, ErrorSite::kOutOfMemory);
  try {
    return Decompile(args[1], program, platform, console, files);
  } catch (const RuntimeErrorStop& e) {
    failure = e;
  } catch (const std::bad_alloc&) {
    failure = RuntimeErrorStop(kHeapOverflow, ErrorSite::kOutOfMemory);
  } catch (const InterruptStop&) {
    if (out) out->FlushAfterStop();
    return kFatalStatus;
  }
  if (out) out->FlushAfterStop();
  console.Write(RuntimeErrorLine(failure));
  return failure.code();
}

}  // namespace lorvane
