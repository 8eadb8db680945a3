#include "memory_platform.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "io/memory_input.h"

namespace lorvane {

class MemoryInputFile : public InputFile {
 public:
  MemoryInputFile(MemoryPlatform& platform, FileIdentity identity,
                  std::string bytes)
      : platform_(platform),
        identity_(identity),
        bytes_(std::move(bytes)),
        input_(bytes_) {}

  size_t Read(uint8_t* dst, size_t size) override {
    platform_.console_at_reads.push_back(platform_.console.size());
    if (reads_++ >= platform_.reads_before_interrupt) {
      platform_.interrupted_ = true;
      throw InterruptStop();
    }
    return input_.Read(dst, std::min(size, platform_.read_chunk));
  }
  int64_t StartPosition() const override { return platform_.position_offset; }
  std::optional<FileIdentity> Identity() const override { return identity_; }
  void Close() override {}

 private:
  MemoryPlatform& platform_;
  FileIdentity identity_;
  std::string bytes_;  // a copy: the run never changes the file it reads
  MemoryInput input_;
  size_t reads_ = 0;
};

namespace {

class MemoryOutputFile : public OutputFile {
 public:
  MemoryOutputFile(std::string& bytes, size_t limit)
      : bytes_(bytes), limit_(limit) {}
  void Write(const char* data, size_t size) override {
    size_t room = limit_ - std::min(limit_, bytes_.size());
    bytes_.append(data, std::min(size, room));
    if (size > room) throw IoError(IoErrorKind::kNoSpace, IoOperation::kWrite);
  }
  void Close() override {}

 private:
  std::string& bytes_;
  size_t limit_;
};

}  // namespace

FileIdentity MemoryPlatform::IdentityOfName(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = identities_.emplace(name, identities_.size()).first;
  return FileIdentity{0, it->second};
}

std::unique_ptr<InputFile> MemoryPlatform::OpenForReading(
    const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = files.find(path);
  if (it == files.end()) {
    throw IoError(IoErrorKind::kNotFound, IoOperation::kOpenForReading);
  }
  return std::make_unique<MemoryInputFile>(*this, IdentityOfName(path),
                                           it->second);
}

std::unique_ptr<OutputFile> MemoryPlatform::CreateForWriting(
    const std::string& path) {
  std::lock_guard lock(mutex_);
  std::string& bytes = files[path];
  bytes.clear();
  return std::make_unique<MemoryOutputFile>(bytes, write_limit);
}

std::optional<FileIdentity> MemoryPlatform::IdentityOf(
    const std::string& path) {
  std::lock_guard lock(mutex_);
  if (files.find(path) == files.end()) return std::nullopt;
  return IdentityOfName(path);
}

namespace {

// The folder that holds `path`: "" for the current one.
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

PathKind MemoryPlatform::KindOf(const std::string& path, bool) {
  std::lock_guard lock(mutex_);
  if (files.count(path)) return PathKind::kFile;
  if (folders.count(path)) return PathKind::kDirectory;
  return PathKind::kNone;
}

void MemoryPlatform::ReplaceFile(const std::string& path,
                                 std::string_view bytes, bool) {
  std::lock_guard lock(mutex_);
  if (path == "-") {
    standard_output.append(bytes);
    return;
  }
  if (folders.count(path)) {
    throw IoError(IoErrorKind::kAccessDenied, IoOperation::kCreateForWriting);
  }
  if (!Parent(path).empty() && !folders.count(Parent(path))) {
    throw IoError(IoErrorKind::kPathNotFound, IoOperation::kCreateForWriting);
  }
  // Whole or not at all: a write past the limit leaves the file as it was.
  if (bytes.size() > write_limit) {
    throw IoError(IoErrorKind::kNoSpace, IoOperation::kWrite);
  }
  files[path] = std::string(bytes);
}

bool MemoryPlatform::CreateFolder(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (files.count(path) || folders.count(path)) return false;
  if (!Parent(path).empty() && !folders.count(Parent(path))) {
    throw IoError(IoErrorKind::kPathNotFound, IoOperation::kCreateForWriting);
  }
  folders.insert(path);
  return true;
}

std::vector<FolderEntry> MemoryPlatform::ListFolder(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (!folders.count(path)) {
    throw IoError(IoErrorKind::kPathNotFound, IoOperation::kOpenForReading);
  }
  std::vector<FolderEntry> entries;
  for (const auto& [name, bytes] : files) {
    if (Parent(name) == path) {
      entries.push_back({name.substr(path.size() + 1), PathKind::kFile});
    }
  }
  for (const std::string& name : folders) {
    if (Parent(name) == path) {
      entries.push_back({name.substr(path.size() + 1), PathKind::kDirectory});
    }
  }
  return entries;
}

void MemoryPlatform::Rename(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  if (auto it = files.find(from); it != files.end()) {
    if (folders.count(to)) {
      throw IoError(IoErrorKind::kAccessDenied, IoOperation::kCloseWriting);
    }
    std::string bytes = std::move(it->second);
    files.erase(it);
    files[to] = std::move(bytes);
    return;
  }
  if (!folders.count(from)) {
    throw IoError(IoErrorKind::kNotFound, IoOperation::kCloseWriting);
  }
  if (files.count(to) || (folders.count(to) && !ListFolder(to).empty())) {
    throw IoError(IoErrorKind::kAccessDenied, IoOperation::kCloseWriting);
  }
  // The folder and all below it take the new name.
  auto moved = [&](const std::string& name) {
    return name == from || name.rfind(from + "/", 0) == 0;
  };
  std::map<std::string, std::string> kept_files;
  for (auto& [name, bytes] : files) {
    kept_files[moved(name) ? to + name.substr(from.size()) : name] =
        std::move(bytes);
  }
  std::set<std::string> kept_folders;
  for (const std::string& name : folders) {
    kept_folders.insert(moved(name) ? to + name.substr(from.size()) : name);
  }
  files = std::move(kept_files);
  folders = std::move(kept_folders);
}

void MemoryPlatform::Remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (files.erase(path)) return;
  if (!folders.count(path)) {
    throw IoError(IoErrorKind::kNotFound, IoOperation::kCloseWriting);
  }
  if (!ListFolder(path).empty()) {
    throw IoError(IoErrorKind::kAccessDenied, IoOperation::kCloseWriting);
  }
  folders.erase(path);
}

}  // namespace lorvane

namespace lorvane {

std::string MemoryPlatform::CanonicalPath(const std::string& path) {
  std::filesystem::path p(path);
  if (!p.is_absolute()) p = std::filesystem::path(current_folder) / p;
  return p.lexically_normal().string();
}

}  // namespace lorvane
