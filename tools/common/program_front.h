// What the programs lorvane-html and lorvane-export (and lorvane-build's
// standard streams) have in common before and after their work: the
// options scanned in their four spellings, the code page named by
// --encoding, the one input, --help and --version, the messages prefixed by
// the program's name, and standard output and standard error as a process
// writes them.
#ifndef LORVANE_TOOLS_COMMON_PROGRAM_FRONT_H_
#define LORVANE_TOOLS_COMMON_PROGRAM_FRONT_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/code_page.h"

namespace lorvane::front {

// The version that --version shows.
std::string_view Version();

// "PROGRAM: NAME: MESSAGE\n", or "PROGRAM: MESSAGE\n" when `name` is empty.
std::string Prefixed(std::string_view program, std::string_view name,
                     std::string_view message);

// How a usage error names an option given twice.
enum class TwiceNaming {
  // As the user spelt it ("-o" or "--output"), found before its value.
  kAsSpelt,
  // By its long name, found once the value is taken.
  kLongName,
};

// Walks a command line (args[0] the program): the operands are gathered,
// "--" ends the options, and each option is offered to the caller in turn.
class OptionScanner {
 public:
  OptionScanner(const std::vector<std::string>& args, TwiceNaming naming)
      : args_(args), naming_(naming) {}

  // Moves to the next option; false at the end of the command line or at
  // the first usage error.
  bool Next();
  // The option at hand.
  const std::string& option() const { return args_[at_]; }
  // True when the option at hand is the one with a value named
  // `short_name` ("-o", or empty for none) or `long_name` ("--output"), in
  // any of "-o VALUE", "-oVALUE", "--output VALUE" and "--output=VALUE";
  // the value goes into `into`. One given twice, or without its value, is
  // a usage error.
  bool Value(std::string_view short_name, std::string_view long_name,
             std::optional<std::string>& into);
  // True when the option at hand is one of the two spellings of a flag.
  bool Is(std::string_view a, std::string_view b = {}) const {
    return option() == a || (!b.empty() && option() == b);
  }
  // True when the option at hand is --help (-h) or --version, which it
  // sets.
  bool HelpOrVersion(bool& help, bool& version);
  // "unknown option '-x'".
  void Unknown() { error_ = "unknown option '" + option() + "'"; }

  const std::vector<std::string>& operands() const { return operands_; }
  // The usage error, empty while there is none.
  const std::string& error() const { return error_; }

 private:
  const std::vector<std::string>& args_;
  TwiceNaming naming_;
  size_t at_ = 0;
  bool options_end_ = false;
  std::vector<std::string> operands_;
  std::string error_;
};

// Reads --encoding's value: "auto" sets `automatic`, a code page's name
// (in any case) sets `page`. The usage error, or empty.
std::string ParseEncoding(const std::optional<std::string>& value,
                          bool& automatic, CodePage& page);

// Takes the one operand into `input`. The usage error, or empty.
std::string TakeInput(const std::vector<std::string>& operands,
                      std::string& input);

// What a program's --help, --version and usage errors print.
struct ProgramText {
  std::string_view program;  // "lorvane-html"
  std::string_view usage;    // the usage lines
  std::string_view help;     // what follows them under --help
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The start of a run once its options are read: a usage error is told on
// `err` with the usage (status 2), --help and --version printed on `out`
// (status 0). Nothing (the run goes on) otherwise.
std::optional<int> Front(const ProgramText& text,
                         const std::string& usage_error, bool help,
                         bool version,
                         const std::function<void(std::string_view)>& out,
                         const std::function<void(std::string_view)>& err);

// Standard output of a process whose writes must arrive: a full disk or a
// closed pipe there is a failure, not a success. Finish tells it.
class StandardOutput {
 public:
  // Writes all of `s`, unless an earlier write failed.
  void Write(std::string_view s);
  // Flushes; after a failure, tells it on standard error as
  // "PROGRAM: standard output: REASON" and returns `failed_status` where
  // `status` was 0. Otherwise returns `status`.
  int Finish(std::string_view program, int status, int failed_status);

 private:
  bool failed_ = false;
  int error_ = 0;
};

// Writes all of `s` to standard error. One that is non-blocking and whose
// reader is slow is waited for, so that no line is lost.
void WriteStandardError(std::string_view s);

// True when standard error is a terminal.
bool StandardErrorIsTerminal();

}  // namespace lorvane::front

#endif  // LORVANE_TOOLS_COMMON_PROGRAM_FRONT_H_
