// The platform layer over Win32 handles. Files and standard output are
// written through WriteFile, so bytes go out as they are (a line end stays
// CR LF); file names are the argument's bytes, given to the ANSI API.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h maps this name to its A or W form; here it is the platform's.
#undef WriteConsole

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"

// The arguments reach main as the command line gives them: the run-time
// start-up code must not expand wildcards in them.
extern "C" {
int _dowildcard = 0;
}

namespace lorvane {
namespace {

// Set by the console's control handler, which runs on a thread of its own.
std::atomic<bool> g_interrupted{false};
// The thread of the run, whose blocked file operation the handler cancels.
HANDLE g_run_thread = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    g_interrupted.store(true);
    // A read that waits (a pipe, a slow network share) ends at once, as it
    // does on a signal elsewhere; the run then sees the flag.
    if (g_run_thread != nullptr) CancelSynchronousIo(g_run_thread);
    return TRUE;
  }
  return FALSE;  // closing the console, logging off: the system's default
}

IoError KindedErrorOf(DWORD err, IoOperation operation);

// The failure that a system error code stands for, with the code.
IoError ErrorOf(DWORD err, IoOperation operation) {
  return KindedErrorOf(err, operation).set_system_error(static_cast<int>(err));
}

IoError KindedErrorOf(DWORD err, IoOperation operation) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
      return {IoErrorKind::kNotFound, operation};
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return {IoErrorKind::kPathNotFound, operation};
    case ERROR_TOO_MANY_OPEN_FILES:
      return {IoErrorKind::kTooManyOpenFiles, operation};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return {IoErrorKind::kAccessDenied, operation};
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return {IoErrorKind::kNoSpace, operation};
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return {IoErrorKind::kOutOfMemory, operation};
    default:
      break;
  }
  // The system's device errors, write protection to general failure, keep
  // their order.
  if (err >= ERROR_WRITE_PROTECT && err <= ERROR_GEN_FAILURE) {
    return {IoErrorKind::kDevice, operation,
            static_cast<uint8_t>(IoError::kWriteProtected +
                                 (err - ERROR_WRITE_PROTECT))};
  }
  return {IoErrorKind::kDevice, operation};
}

void CheckInterrupt() {
  if (g_interrupted.load()) throw InterruptStop();
}

// A failed operation; one that the interrupt cancelled is the interrupt.
[[noreturn]] void Fail(DWORD err, IoOperation operation) {
  CheckInterrupt();
  throw ErrorOf(err, operation);
}

// What names a file on Windows: its volume and its index there.
std::optional<FileIdentity> IdentityOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

// One Win32 call moves at most this many bytes.
constexpr size_t kMaxTransfer = 1u << 30;

// An open handle, closed when it goes unless Close did.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  // Closes it; a failure is `operation`'s.
  void Close(IoOperation operation) {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) Fail(GetLastError(), operation);
  }

 private:
  HANDLE h_;
};

class WindowsInputFile : public InputFile {
 public:
  WindowsInputFile(HANDLE h, std::optional<FileIdentity> id) : h_(h), id_(id) {}

  size_t Read(uint8_t* dst, size_t size) override {
    CheckInterrupt();
    DWORD n = 0;
    if (!ReadFile(h_.get(), dst,
                  static_cast<DWORD>(std::min(size, kMaxTransfer)), &n,
                  nullptr)) {
      DWORD err = GetLastError();
      // The end of the file, or of a pipe whose writer has gone.
      if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return 0;
      Fail(err, IoOperation::kRead);
    }
    return n;
  }

  std::optional<FileIdentity> Identity() const override { return id_; }

  void Close() override { h_.Close(IoOperation::kCloseReading); }

 private:
  Handle h_;
  std::optional<FileIdentity> id_;
};

class WindowsOutputFile : public OutputFile {
 public:
  explicit WindowsOutputFile(HANDLE h) : h_(h) {}

  void Write(const char* data, size_t size) override {
    while (size > 0) {
      DWORD n = 0;
      if (!WriteFile(h_.get(), data,
                     static_cast<DWORD>(std::min(size, kMaxTransfer)), &n,
                     nullptr)) {
        Fail(GetLastError(), IoOperation::kWrite);
      }
      if (n == 0) {
        throw IoError(IoErrorKind::kNoSpace, IoOperation::kWrite);
      }
      data += n;
      size -= n;
    }
  }

  void Close() override { h_.Close(IoOperation::kCloseWriting); }

 private:
  Handle h_;
};

class WindowsPlatform : public Platform {
 public:
  explicit WindowsPlatform(Interrupts interrupts) {
    if (interrupts == Interrupts::kAsked) {
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(),
                      GetCurrentProcess(), &g_run_thread, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
      SetConsoleCtrlHandler(OnControl, TRUE);
    }
    stdout_ = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    // A pipe, a file or the null device has no console mode.
    terminal_ = stdout_ != nullptr && stdout_ != INVALID_HANDLE_VALUE &&
                GetConsoleMode(stdout_, &mode) != 0;
  }

  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override {
    // Shared for reading only: while the help file is open, nothing (this
    // run included) can open it for writing.
    return Open(path, FILE_SHARE_READ);
  }

  std::optional<std::string> ReadWholeFile(const std::string& path,
                                           size_t limit) override {
    // Read at once, as it stands: a writer may hold it open meanwhile.
    return ReadAll(*Open(path, FILE_SHARE_READ | FILE_SHARE_WRITE), limit);
  }

  std::unique_ptr<OutputFile> CreateForWriting(
      const std::string& name) override {
    CheckInterrupt();
    HANDLE h =
        CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      Fail(GetLastError(), IoOperation::kCreateForWriting);
    }
    return std::make_unique<WindowsOutputFile>(h);
  }

  std::optional<FileIdentity> IdentityOf(const std::string& path) override {
    // Attributes only: this open neither conflicts with a handle the run
    // holds nor changes the file.
    HANDLE h = CreateFileA(
        path.c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<FileIdentity> id = IdentityOfHandle(h);
    CloseHandle(h);
    return id;
  }

  PathKind KindOf(const std::string& path, bool follow_links) override {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (!follow_links && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return PathKind::kLink;
      }
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return PathKind::kDirectory;
      }
    }
    // A device (NUL, CON) has no attributes of its own: its handle's type
    // tells it.
    HANDLE h = CreateFileA(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      return attributes != INVALID_FILE_ATTRIBUTES ? PathKind::kFile
                                                   : PathKind::kNone;
    }
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE ? PathKind::kOther
                                                            : PathKind::kFile;
  }

  void ReplaceFile(const std::string& path, std::string_view bytes,
                   bool flush) override;
  std::unique_ptr<ReplacingFile> BeginReplace(const std::string& path,
                                              bool flush) override;

  bool CreateFolder(const std::string& path) override {
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    const DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return false;
    Fail(err, IoOperation::kCreateForWriting);
  }

  std::vector<FolderEntry> ListFolder(const std::string& path) override {
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
      Fail(GetLastError(), IoOperation::kOpenForReading);
    }
    std::vector<FolderEntry> entries;
    do {
      const std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      const DWORD a = data.dwFileAttributes;
      entries.push_back(
          {name, (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PathKind::kLink
                 : (a & FILE_ATTRIBUTE_DIRECTORY) != 0   ? PathKind::kDirectory
                                                         : PathKind::kFile});
    } while (FindNextFileA(h, &data));
    const DWORD err = GetLastError();
    FindClose(h);
    if (err != ERROR_NO_MORE_FILES) Fail(err, IoOperation::kRead);
    return entries;
  }

  void Rename(const std::string& from, const std::string& to) override {
    // An empty folder in the way is removed first, as a rename elsewhere
    // replaces it.
    const DWORD attributes = GetFileAttributesA(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      RemoveDirectoryA(to.c_str());
    }
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      Fail(GetLastError(), IoOperation::kCloseWriting);
    }
  }

  void Remove(const std::string& path) override {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES &&
                        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!(folder ? RemoveDirectoryA(path.c_str())
                 : DeleteFileA(path.c_str()))) {
      Fail(GetLastError(), IoOperation::kCloseWriting);
    }
  }

  std::string CanonicalPath(const std::string& path) override {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::string() : p.string();
  }

  std::string CurrentFolder() override {
    const DWORD n = GetCurrentDirectoryA(0, nullptr);
    std::string path(n, '\0');
    const DWORD got = GetCurrentDirectoryA(n, path.data());
    if (got == 0 || got >= n) return ".";
    path.resize(got);
    return path;
  }

  void WriteConsole(const char* data, size_t size) override {
    if (stdout_ == nullptr || stdout_ == INVALID_HANDLE_VALUE) return;
    while (size > 0) {
      DWORD n = 0;
      if (!WriteFile(stdout_, data,
                     static_cast<DWORD>(std::min(size, kMaxTransfer)), &n,
                     nullptr) ||
          n == 0) {
        return;
      }
      data += n;
      size -= n;
    }
  }

  bool ConsoleIsTerminal() override { return terminal_; }

  int64_t MonotonicMillis() override {
    return static_cast<int64_t>(GetTickCount64());
  }

  bool InterruptRequested() override { return g_interrupted.load(); }

  unsigned ProcessorCount() override {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask,
                                &system_mask)) {
      return 1;
    }
    unsigned count = 0;
    for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
    return std::max(count, 1u);
  }

  // A command line may name the program without its directory or its
  // ".exe"; the module's own file name has both.
  std::string ProgramPath(const std::string& argv0) override {
    std::string path(MAX_PATH, '\0');
    for (;;) {
      DWORD n = GetModuleFileNameA(nullptr, path.data(),
                                   static_cast<DWORD>(path.size()));
      if (n == 0) return argv0;
      if (n < path.size()) {
        path.resize(n);
        return path;
      }
      path.resize(path.size() * 2);
    }
  }

 private:
  std::unique_ptr<InputFile> Open(const std::string& path, DWORD share) {
    CheckInterrupt();
    HANDLE h =
        CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      // A directory is refused as not a plain file: the check that follows
      // the open, not the open, is the place of failure.
      DWORD attributes = GetFileAttributesA(path.c_str());
      if (err == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CheckInterrupt();
        throw IoError(IoErrorKind::kAccessDenied, IoOperation::kCheckOpened)
            .set_system_error(ERROR_ACCESS_DENIED);
      }
      Fail(err, IoOperation::kOpenForReading);
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(h);
      throw IoError(IoErrorKind::kAccessDenied, IoOperation::kCheckOpened)
          .set_system_error(ERROR_ACCESS_DENIED);
    }
    return std::make_unique<WindowsInputFile>(h, IdentityOfHandle(h));
  }

  HANDLE stdout_ = INVALID_HANDLE_VALUE;
  bool terminal_ = false;
};

bool WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min(bytes.size(), kMaxTransfer));
    if (!WriteFile(h, bytes.data(), want, &n, nullptr)) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

[[noreturn]] void FailWith(DWORD err, IoOperation operation) {
  throw ErrorOf(err, operation);
}

// The file that ReplaceFile and BeginReplace write: standard output and
// devices directly, anything else as a temporary file beside it that
// Finish renames into place.
class WindowsReplacingFile : public ReplacingFile {
 public:
  WindowsReplacingFile(const std::string& path, bool flush);
  ~WindowsReplacingFile() override { Abandon(); }
  WindowsReplacingFile(const WindowsReplacingFile&) = delete;
  WindowsReplacingFile& operator=(const WindowsReplacingFile&) = delete;
  void Write(std::string_view bytes) override;
  void Finish() override;

 private:
  // Closes the handle (not standard output's) and removes the temporary
  // file.
  void Abandon() {
    if (h_ != INVALID_HANDLE_VALUE && !standard_output_) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    if (!temp_.empty()) DeleteFileA(temp_.c_str());
    temp_.clear();
  }
  // Abandons the file and throws the failure `err` of `operation`.
  [[noreturn]] void Fail(DWORD err, IoOperation operation) {
    Abandon();
    FailWith(err, operation);
  }

  std::string path_;
  bool flush_;
  bool standard_output_ = false;
  HANDLE h_ = INVALID_HANDLE_VALUE;
  std::string dir_;
  std::string temp_;  // the temporary file while it exists
};

WindowsReplacingFile::WindowsReplacingFile(const std::string& path, bool flush)
    : path_(path), flush_(flush) {
  // Standard output and devices (NUL, CON) are written directly.
  if (path == "-" || path == "/dev/stdout") {
    standard_output_ = true;
    h_ = GetStdHandle(STD_OUTPUT_HANDLE);
    return;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(probe);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
      h_ = probe;
      return;
    }
    CloseHandle(probe);
  } else if (exists && GetLastError() == ERROR_ACCESS_DENIED) {
    // A read-only file, a folder, or one that its owner keeps from the
    // user.
    FailWith(ERROR_ACCESS_DENIED, IoOperation::kCreateForWriting);
  }
  const size_t slash = path.find_last_of("/\\:");
  dir_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string temp;
  for (unsigned attempt = 0; h_ == INVALID_HANDLE_VALUE; ++attempt) {
    temp = dir_ + ".lorvane-build-" + std::to_string(GetCurrentProcessId()) +
           "-" + std::to_string(attempt);
    h_ = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h_ == INVALID_HANDLE_VALUE &&
        (GetLastError() != ERROR_FILE_EXISTS || attempt > 1000)) {
      FailWith(GetLastError(), IoOperation::kCreateForWriting);
    }
  }
  temp_ = temp;
}

void WindowsReplacingFile::Write(std::string_view bytes) {
  if (h_ == INVALID_HANDLE_VALUE) {
    FailWith(ERROR_INVALID_HANDLE, IoOperation::kWrite);
  }
  if (!WriteAll(h_, bytes)) Fail(GetLastError(), IoOperation::kWrite);
}

void WindowsReplacingFile::Finish() {
  if (h_ == INVALID_HANDLE_VALUE) {
    FailWith(ERROR_INVALID_HANDLE, IoOperation::kWrite);
  }
  if (temp_.empty()) {
    // Written directly: a device's handle is closed.
    if (!standard_output_) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return;
  }
  if (flush_ && !Lasting().sync_file(reinterpret_cast<intptr_t>(h_))) {
    Fail(GetLastError(), IoOperation::kWrite);
  }
  const HANDLE h = h_;
  h_ = INVALID_HANDLE_VALUE;
  if (!CloseHandle(h)) Fail(GetLastError(), IoOperation::kCloseWriting);
  if (!Lasting().rename(temp_, path_)) {
    Fail(GetLastError(), IoOperation::kCloseWriting);
  }
  temp_.clear();
  if (flush_) Lasting().sync_directory(dir_);
}

void WindowsPlatform::ReplaceFile(const std::string& path,
                                  std::string_view bytes, bool flush) {
  WindowsReplacingFile file(path, flush);
  file.Write(bytes);
  file.Finish();
}

std::unique_ptr<ReplacingFile> WindowsPlatform::BeginReplace(
    const std::string& path, bool flush) {
  return std::make_unique<WindowsReplacingFile>(path, flush);
}

}  // namespace

LastingCalls& Lasting() {
  static LastingCalls calls = {
      [](intptr_t handle) {
        return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
      },
      // The rename returns once it is on the disk.
      [](const std::string& from, const std::string& to) {
        return MoveFileExA(
                   from.c_str(), to.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      },
      [](const std::string&) { return true; },
  };
  return calls;
}

void AskInterruptOnEndingSignals() {}

bool StartedWithoutStandardOutput() { return false; }

void AdviseLargePages(void* /*data*/, size_t /*size*/) {}

std::unique_ptr<Platform> MakeNativePlatform(Interrupts interrupts) {
  return std::make_unique<WindowsPlatform>(interrupts);
}

}  // namespace lorvane
