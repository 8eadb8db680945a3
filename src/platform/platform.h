// What a program needs of the operating system: files and folders, the
// console, a clock and the keyboard interrupt. Each operating system
// implements it in its own file; nothing else knows the operating system
// (tests/support/memory_platform.h keeps all of it in memory). Failures are
// IoErrors, which each program maps to its own report.
#ifndef LORVANE_PLATFORM_PLATFORM_H_
#define LORVANE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/io.h"

namespace lorvane {

// What a path names, as the system's file status tells it.
enum class PathKind : uint8_t {
  kNone,       // nothing, or nothing that can be examined
  kFile,       // a regular file
  kDirectory,  // a folder
  kLink,       // a symbolic link (only where links are not followed)
  kOther,      // a device, a FIFO, a socket
};

// One entry of a folder.
struct FolderEntry {
  std::string name;  // without the folder
  PathKind kind;     // the entry itself: a link is kLink
};

// A file that Platform::BeginReplace writes.
class ReplacingFile {
 public:
  virtual ~ReplacingFile() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Puts the file in place; nothing may be written after.
  virtual void Finish() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Opens an existing plain file for reading, by the path's bytes as given.
  // Throws IoError: kOpenForReading, or kCheckOpened when the file opened
  // but cannot be examined or is a directory (kAccessDenied).
  virtual std::unique_ptr<InputFile> OpenForReading(
      const std::string& path) = 0;

  // Creates `path` (or truncates it) for writing. Throws IoError
  // (kCreateForWriting).
  virtual std::unique_ptr<OutputFile> CreateForWriting(
      const std::string& path) = 0;

  // The identity of the file that `path` leads to, following links; none
  // when there is no such file or it cannot be examined.
  virtual std::optional<FileIdentity> IdentityOf(const std::string& path) = 0;

  // What `path` names: through symbolic links, or with `follow_links`
  // false the link itself. A trailing separator is the system's to judge
  // ("file/" is nothing).
  virtual PathKind KindOf(const std::string& path,
                          bool follow_links = true) = 0;

  // Reads all of `path`, at most `limit` bytes: none when it holds more.
  // Throws IoError as OpenForReading and Read do (a folder is
  // kAccessDenied). Where the system lets a file be kept from writers, this
  // one is not (a source that an editor holds open is read as it stands).
  virtual std::optional<std::string> ReadWholeFile(const std::string& path,
                                                   size_t limit = SIZE_MAX) {
    return ReadAll(*OpenForReading(path), limit);
  }

  // Writes `bytes` to `path` whole or not at all, by what `path` is:
  // - a regular file, or nothing: a new temporary file beside it is
  //   written, flushed to the disk and renamed to `path`, and the folder
  //   flushed; a replaced file keeps its mode (and its owner where the
  //   user may give it), a new one takes the umask's. On any failure, and
  //   on a signal that ends the process meanwhile, the temporary file is
  //   removed and an existing file left as it was. A file the user may not
  //   write is refused;
  // - a symbolic link: the file it leads to, as above;
  // - a device, a FIFO, standard output ("-" or "/dev/stdout"): written
  //   directly, with no temporary file;
  // - a folder: refused (kAccessDenied).
  // Throws IoError; one that comes after the rename (the folder's flush)
  // leaves the new file in place.
  // Without `flush` the file and its folder are not flushed to the disk:
  // for a file that is made again from its input at will.
  virtual void ReplaceFile(const std::string& path, std::string_view bytes,
                           bool flush) = 0;

  // ReplaceFile in pieces, for an output too large to hold whole: the same
  // rules, the bytes handed over by Write and the file put in place by
  // Finish. One destroyed without Finish (a failure, an exception, an
  // interrupt) leaves nothing: its temporary file removed, an existing file
  // as it was (a device or standard output keeps what it was sent). One at
  // a time. Throws IoError as ReplaceFile does. By default the bytes are
  // gathered and given to ReplaceFile at Finish.
  virtual std::unique_ptr<ReplacingFile> BeginReplace(const std::string& path,
                                                      bool flush);

  // Creates the folder `path`: true, or false when something of that name
  // exists. Throws IoError (kCreateForWriting) on any other failure.
  virtual bool CreateFolder(const std::string& path) = 0;
  // The entries of the folder `path`, but "." and "..", in no order.
  // Throws IoError (kOpenForReading, kRead).
  virtual std::vector<FolderEntry> ListFolder(const std::string& path) = 0;
  // Calls `visit` with each entry of the folder `path` as ListFolder gives
  // them, until it returns false, with no list of them kept. Throws IoError
  // as ListFolder does. By default over ListFolder.
  virtual void VisitFolder(
      const std::string& path,
      const std::function<bool(const FolderEntry&)>& visit);
  // Renames `from` to `to`, replacing an empty folder or a file there.
  // Throws IoError (kCloseWriting).
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // Removes the file, the link or the empty folder `path`. Throws IoError
  // (kCloseWriting).
  virtual void Remove(const std::string& path) = 0;
  // Reads `file` to its end, at most `limit` bytes: none when it holds more.
  // Closes it.
  static std::optional<std::string> ReadAll(InputFile& file, size_t limit);

  // The current folder, absolute: relative paths start there.
  virtual std::string CurrentFolder() = 0;
  // `path` absolute, its links resolved as far as it exists and the rest
  // made normal ("a/./b/../c" is "a/c"); empty when that fails.
  virtual std::string CanonicalPath(const std::string& path) = 0;
  // Removes `path` and, when it is a folder (not a link to one), all that
  // it holds; as much as it can, without a report. A folder's entries are
  // removed as they are listed, with no list of a large one kept.
  void RemoveTree(const std::string& path);

  // Writes to standard output, all of it; failures are not reported.
  virtual void WriteConsole(const char* data, size_t size) = 0;
  virtual bool ConsoleIsTerminal() = 0;

  // Milliseconds from some fixed point; only differences are used.
  virtual int64_t MonotonicMillis() = 0;

  // True once the keyboard interrupt was pressed.
  virtual bool InterruptRequested() = 0;

  // Flushes to the disk what was written on the file system that holds
  // `path`. False, with errno set, when that fails.
  virtual bool FlushFileSystem(const std::string& path) {
    (void)path;
    return true;
  }

  // The processors that this process may run on, at least 1 (1 where a
  // limit on its address space leaves no room for threads).
  virtual unsigned ProcessorCount() { return 1; }

  // The path of the program's own file, where the platform knows it better
  // than `argv0`, the name that the command line gave.
  virtual std::string ProgramPath(const std::string& argv0) { return argv0; }
};

// A platform that hands every call on to another one: the base of one that
// changes a few of them (a file read from memory, an interrupt on cue).
class ForwardingPlatform : public Platform {
 public:
  explicit ForwardingPlatform(Platform& base) : base_(base) {}
  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override {
    return base_.OpenForReading(path);
  }
  std::unique_ptr<OutputFile> CreateForWriting(
      const std::string& path) override {
    return base_.CreateForWriting(path);
  }
  std::optional<FileIdentity> IdentityOf(const std::string& path) override {
    return base_.IdentityOf(path);
  }
  PathKind KindOf(const std::string& path, bool follow_links) override {
    return base_.KindOf(path, follow_links);
  }
  std::optional<std::string> ReadWholeFile(const std::string& path,
                                           size_t limit) override {
    return base_.ReadWholeFile(path, limit);
  }
  void ReplaceFile(const std::string& path, std::string_view bytes,
                   bool flush) override {
    base_.ReplaceFile(path, bytes, flush);
  }
  std::unique_ptr<ReplacingFile> BeginReplace(const std::string& path,
                                              bool flush) override {
    return base_.BeginReplace(path, flush);
  }
  bool CreateFolder(const std::string& path) override {
    return base_.CreateFolder(path);
  }
  std::vector<FolderEntry> ListFolder(const std::string& path) override {
    return base_.ListFolder(path);
  }
  void VisitFolder(
      const std::string& path,
      const std::function<bool(const FolderEntry&)>& visit) override {
    base_.VisitFolder(path, visit);
  }
  void Rename(const std::string& from, const std::string& to) override {
    base_.Rename(from, to);
  }
  void Remove(const std::string& path) override { base_.Remove(path); }
  std::string CurrentFolder() override { return base_.CurrentFolder(); }
  std::string CanonicalPath(const std::string& path) override {
    return base_.CanonicalPath(path);
  }
  void WriteConsole(const char* data, size_t size) override {
    base_.WriteConsole(data, size);
  }
  bool ConsoleIsTerminal() override { return base_.ConsoleIsTerminal(); }
  int64_t MonotonicMillis() override { return base_.MonotonicMillis(); }
  bool InterruptRequested() override { return base_.InterruptRequested(); }
  bool FlushFileSystem(const std::string& path) override {
    return base_.FlushFileSystem(path);
  }
  unsigned ProcessorCount() override { return base_.ProcessorCount(); }
  std::string ProgramPath(const std::string& argv0) override {
    return base_.ProgramPath(argv0);
  }

 private:
  Platform& base_;
};

// How a native platform takes the keyboard interrupt.
enum class Interrupts {
  // A handler asks for it (InterruptRequested), and a file operation that
  // notices it throws InterruptStop.
  kAsked,
  // No handler: Ctrl-C ends the process by the signal, as any ending
  // signal, once ReplaceFile has removed its temporary file.
  kEndTheProcess,
};

// `folder` and `name` joined by the system's separator ('\\' on Windows, '/'
// elsewhere), none added after one that ends `folder` or to an empty
// `name`: "books/x" of "books" or "books/" and "x".
std::string JoinPath(const std::string& folder, const std::string& name);

// Asks the system to back the memory [data, data + size), a buffer about
// to be filled, with large pages where it can: the faults of its first
// writes are then few. A hint only; it changes nothing but the time.
void AdviseLargePages(void* data, size_t size);

// The platform the program runs on.
std::unique_ptr<Platform> MakeNativePlatform(
    Interrupts interrupts = Interrupts::kAsked);

// The calls that make a file that ReplaceFile wrote last, in the order it
// makes them: the file flushed, renamed into place, its folder flushed.
// Tests replace them to see that order.
struct LastingCalls {
  bool (*sync_file)(intptr_t handle);
  bool (*rename)(const std::string& from, const std::string& to);
  bool (*sync_directory)(const std::string& directory);
};
LastingCalls& Lasting();

// For a program that cleans up what it has begun to write: the other
// signals whose default ends the process from outside (SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGALRM and the like) ask for the interrupt as Ctrl-C
// does, each one ignored on entry left ignored. Nothing on Windows, whose
// console events other than Ctrl-C and Ctrl-Break end the process.
void AskInterruptOnEndingSignals();

// True when the process was started without standard output (descriptor 1
// closed) and the platform has put /dev/null in its place: a program whose
// product goes to standard output fails then, as its write there would
// have, instead of losing the product. False on Windows.
bool StartedWithoutStandardOutput();

}  // namespace lorvane

#endif  // LORVANE_PLATFORM_PLATFORM_H_
