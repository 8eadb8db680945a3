// A platform whose files and console live in memory: a whole run
// in-process, for the tests, the fuzzer and the benchmarks.
#ifndef LORVANE_TESTS_SUPPORT_MEMORY_PLATFORM_H_
#define LORVANE_TESTS_SUPPORT_MEMORY_PLATFORM_H_

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace lorvane {

class MemoryPlatform : public Platform {
 public:
  // The files by name; a run reads and writes them here. A name is one
  // file: no two names lead to the same one.
  std::map<std::string, std::string> files;
  // The folders by name ("site", "site/screens"); a file or folder whose
  // name has a '/' lies in the folder before it.
  std::set<std::string> folders = {"/memory"};
  // The current folder: what a program makes absolute starts there.
  std::string current_folder = "/memory";
  // What ReplaceFile wrote to standard output ("-").
  std::string standard_output;
  // Everything written to the console.
  std::string console;
  bool terminal = false;
  // Fails a write to a file open for writing once this many bytes are in
  // it.
  size_t write_limit = static_cast<size_t>(-1);
  // Stops reads after this many calls, as a keyboard interrupt would.
  size_t reads_before_interrupt = static_cast<size_t>(-1);
  // Flags the keyboard interrupt at this console write (the first is 1), as
  // a Ctrl-C pressed while the run goes on between reads.
  size_t interrupt_at_console_write = static_cast<size_t>(-1);
  // The console's size at each read of the help file: what had been shown
  // when the run might have had to wait.
  std::vector<size_t> console_at_reads;
  // Hands out at most this many bytes per read, to exercise refills.
  size_t read_chunk = static_cast<size_t>(-1);
  // The position of a help file's first byte, as if this many bytes stood
  // before it: positions past 2 GiB without a file of that size.
  int64_t position_offset = 0;
  // The processors the run may use: with more than one, large screen texts
  // are decoded on worker threads.
  unsigned processors = 1;

  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<OutputFile> CreateForWriting(
      const std::string& path) override;
  std::optional<FileIdentity> IdentityOf(const std::string& path) override;
  PathKind KindOf(const std::string& path, bool follow_links) override;
  void ReplaceFile(const std::string& path, std::string_view bytes,
                   bool flush) override;
  bool CreateFolder(const std::string& path) override;
  std::vector<FolderEntry> ListFolder(const std::string& path) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Remove(const std::string& path) override;
  std::string CurrentFolder() override { return current_folder; }
  // No links: the path made absolute and normal.
  std::string CanonicalPath(const std::string& path) override;
  void WriteConsole(const char* data, size_t size) override {
    console.append(data, size);
    if (++console_writes_ == interrupt_at_console_write) interrupted_ = true;
  }
  bool ConsoleIsTerminal() override { return terminal; }
  int64_t MonotonicMillis() override { return 0; }
  bool InterruptRequested() override { return interrupted_; }
  unsigned ProcessorCount() override { return processors; }

 private:
  friend class MemoryInputFile;
  // Each name's identity, given on first use.
  FileIdentity IdentityOfName(const std::string& name);
  std::map<std::string, uint64_t> identities_;
  // The files and folders are changed by the writer threads of a site too.
  std::recursive_mutex mutex_;
  bool interrupted_ = false;
  size_t console_writes_ = 0;
};

}  // namespace lorvane

#endif  // LORVANE_TESTS_SUPPORT_MEMORY_PLATFORM_H_
