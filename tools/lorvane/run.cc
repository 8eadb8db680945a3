#include "lorvane/run.h"

#include <new>
#include <optional>

#include "format/fatal_error.h"
#include "helpfile/decode/text_pipeline.h"
#include "helpfile/read/fatal_report.h"
#include "helpfile/read/read_help_file.h"
#include "hlx/hlx_writer.h"
#include "io/hex.h"
#include "io/output_buffer.h"
#include "lorvane/console.h"
#include "lorvane/file_names.h"
#include "lorvane/runtime_error.h"

namespace lorvane {
namespace {

constexpr char kCrLf[] = "\r\n";
constexpr char kSpinnerChars[] = "\\|/-";
constexpr int kFatalStatus = 255;

// The help file as the reader reads it. A read may wait (the help file may
// be a pipe): what the console holds back is shown first.
class ConsoleFirstInput : public InputFile {
 public:
  ConsoleFirstInput(InputFile& file, ConsoleOutput& console)
      : file_(file), console_(console) {}
  size_t Read(uint8_t* dst, size_t size) override {
    console_.Flush();
    return file_.Read(dst, size);
  }
  int64_t StartPosition() const override { return file_.StartPosition(); }
  std::optional<FileIdentity> Identity() const override {
    return file_.Identity();
  }
  void Close() override { file_.Close(); }

 private:
  InputFile& file_;
  ConsoleOutput& console_;
};

// Creates the help source file `name`, but never over the help file itself,
// whatever name or link leads to it: that is refused before anything is
// truncated.
std::unique_ptr<OutputFile> CreateSourceFile(Platform& platform,
                                             const std::string& name,
                                             const InputFile& help_file) {
  const std::optional<FileIdentity> help = help_file.Identity();
  if (help && platform.IdentityOf(name) == help) {
    throw IoError(IoErrorKind::kAccessDenied, IoOperation::kCreateForWriting);
  }
  return platform.CreateForWriting(name);
}

// "Runtime error NNN at SSSS:OOOO." and a line end, made without taking
// memory, since memory may be what ran out.
struct RuntimeErrorLine {
  explicit RuntimeErrorLine(const RuntimeError& e) {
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
  std::optional<TextPipeline> text;
  std::optional<OutputBuffer> out;
};

// The run once the help file's name is known; stops are thrown.
int Decompile(const std::string& help_path, const FileNameParts& program,
              Platform& platform, Console& console, OpenFiles& files) {
  FileNameParts help_file;
  SplitFileName(help_path, help_file);
  const std::string source_name = help_file.name + kHlxExtension;

  files.in = platform.OpenForReading(help_path);
  files.out_file = CreateSourceFile(platform, source_name, *files.in);
  InputFile* in = files.in.get();
  std::optional<OutputBuffer>& out = files.out;
  // With more than one processor, large screen texts are decoded on the
  // others while the records are read on.
  TextPipeline* text = nullptr;
  if (const unsigned processors = platform.ProcessorCount(); processors > 1) {
    text = &files.text.emplace(*files.out_file, console, processors - 1);
    out.emplace(*text);
  } else {
    out.emplace(*files.out_file);
  }
  HlxWriter writer(*out);
  writer.WriteHeaderBlock(
      {NameAndExt(help_file), help_file.name, NameAndExt(program), kVersion});
  // Written out at once, so that a failure shows before "i'm working".
  out->Flush();
  console.Write("i'm working  ");

  ConsoleFirstInput input(*in, console);
  try {
    try {
      int spinner_index = 1;
      ReadHelpFile(
          input, writer,
          [&] {
            const char turn_bytes[2] = {'\b', kSpinnerChars[spinner_index - 1]};
            const std::string_view turn(turn_bytes, 2);
            if (text != nullptr && text->active()) {
              text->Poll();
              text->WriteConsole(turn);
            } else {
              console.Write(turn);
            }
            if (++spinner_index > 4) spinner_index = 1;
            if (platform.InterruptRequested()) throw InterruptStop();
          },
          {.text = text});
      if (text != nullptr) {
        text->Settle();
        text->EndThreads();
      }
    } catch (...) {
      // A text handed over before the stop may have stopped first: then
      // that stop is the run's.
      if (text != nullptr) text->Settle();
      throw;
    }
  } catch (const FatalErrorStop& e) {
    console.Write(FatalReport(e, FatalReportForm::kConsole) + kCrLf);
    in->Close();
    out->Close();
    return kFatalStatus;
  }
  console.Write("\bdone\r\n");
  writer.EndOfHelpFile();
  in->Close();
  out->Close();
  return 0;
}

int RunOnConsole(const std::vector<std::string>& args, Platform& platform,
                 Console& console) {
  OpenFiles files;
  RuntimeError failure(kHeapOverflow, ErrorSite::kOutOfMemory);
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
  } catch (const IoError& e) {
    failure = RuntimeErrorFor(e);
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
    RuntimeErrorLine line(RuntimeError(kHeapOverflow, ErrorSite::kOutOfMemory));
    platform.WriteConsole(kCrLf, 2);
    platform.WriteConsole(kBanner, sizeof kBanner - 1);
    platform.WriteConsole(kCrLf, 2);
    platform.WriteConsole(line.text, line.length);
    return kHeapOverflow;
  }
}

}  // namespace lorvane
