#include "build_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "helpfile/write/help_file_writer.h"
#include "hlx/hlx_reader.h"
#include "run_support.h"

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
  for (const SourceError& w : reader.warnings()) {
    result.warnings.push_back(std::to_string(w.line) + ": " + w.message);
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

BuildResult BuildStreaming(std::string_view given, unsigned threads) {
  BuildResult result;
  HlxReader reader;
  const auto held = std::make_shared<const std::string>(given);
  const std::string_view source = threads > 0 ? *held : given;
  if (threads > 0) reader.set_source_owner(held);
  CodeCharCounter counter;
  counter.set_threads(threads);
  if (!reader.Read(source, counter)) {
    for (const SourceError& e : reader.errors()) {
      result.errors.push_back(std::to_string(e.line) + ": " + e.message);
    }
    return result;
  }
  HelpFileWriter writer(counter.Choose());
  writer.set_threads(threads);
  reader.Replay(writer);
  for (const HelpFileWriter::TextError& e : writer.errors()) {
    result.errors.push_back(std::to_string(reader.TextLine(e.text_record)) +
                            ": " + e.message);
  }
  result.ok = result.errors.empty();
  result.help_file = writer.TakeHelpFile();
  return result;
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

namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

BuildBinary::BuildBinary(const std::filesystem::path& dir,
                         const std::vector<std::string>& args,
                         const BuildChild& child) {
  const std::string tag =
      std::to_string(getpid()) + "." + dir.filename().string();
  out_ = dir.parent_path() / (".build-out." + tag);
  err_ = dir.parent_path() / (".build-err." + tag);
  if (!child.stdout_path.empty() || child.stdout_fd >= 0 ||
      child.stdout_closed) {
    out_.clear();
  }
  std::vector<std::string> argv_strings = {LORVANE_BUILD_BINARY};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  const bool unprivileged = child.unprivileged && geteuid() == 0;
  const std::string binary = unprivileged
                                 ? UnprivilegedCopy(LORVANE_BUILD_BINARY)
                                 : std::string(LORVANE_BUILD_BINARY);
  const std::string out =
      child.stdout_path.empty() ? out_.string() : child.stdout_path;
  const std::string err = err_.string();
  pid_ = fork();
  if (pid_ != 0) return;
  auto to = [](const std::string& path, int fd, int flags) {
    const int f = open(path.c_str(), flags, 0644);
    if (f < 0 || dup2(f, fd) < 0) _exit(126);
    close(f);
  };
  to("/dev/null", 0, O_RDONLY);
  if (child.stdout_closed) {
    close(1);
  } else if (child.stdout_fd >= 0) {
    if (dup2(child.stdout_fd, 1) < 0) _exit(126);
  } else {
    to(out, 1, O_WRONLY | O_CREAT | O_TRUNC);
  }
  to(err, 2, O_WRONLY | O_CREAT | O_TRUNC);
  auto limit = [](int resource, uint64_t value) {
    const rlimit r{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    if (setrlimit(resource, &r) != 0) _exit(126);
  };
  if (child.file_size) limit(RLIMIT_FSIZE, *child.file_size);
  if (child.address_space) limit(RLIMIT_AS, *child.address_space);
  signal(SIGINT, child.interrupt_ignored ? SIG_IGN : SIG_DFL);
  signal(SIGHUP, child.hangup_ignored ? SIG_IGN : SIG_DFL);
  if (chdir(dir.c_str()) != 0) _exit(126);
  if (unprivileged) {
    const int program = open(binary.c_str(), O_RDONLY | O_CLOEXEC);
    if (program < 0 || !BecomeNobody()) _exit(126);
    fexecve(program, argv.data(), environ);
    _exit(127);
  }
  execv(argv[0], argv.data());
  _exit(127);
}

BuildBinary::~BuildBinary() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  if (!out_.empty()) std::filesystem::remove(out_, ignored);
  std::filesystem::remove(err_, ignored);
}

BuildBinaryRun BuildBinary::Wait() {
  BuildBinaryRun run;
  int status = 0;
  if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
    run.status =
        WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  pid_ = -1;
  if (!out_.empty()) run.out = Slurp(out_);
  run.err = Slurp(err_);
  return run;
}

}  // namespace lorvane::testing
