#include "memory_platform.h"

#include <algorithm>
#include <cstring>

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
  auto it = identities_.emplace(name, identities_.size()).first;
  return FileIdentity{0, it->second};
}

std::unique_ptr<InputFile> MemoryPlatform::OpenForReading(
    const std::string& path) {
  auto it = files.find(path);
  if (it == files.end()) {
    throw IoError(IoErrorKind::kNotFound, IoOperation::kOpenForReading);
  }
  return std::make_unique<MemoryInputFile>(*this, IdentityOfName(path),
                                           it->second);
}

std::unique_ptr<OutputFile> MemoryPlatform::CreateForWriting(
    const std::string& path) {
  std::string& bytes = files[path];
  bytes.clear();
  return std::make_unique<MemoryOutputFile>(bytes, write_limit);
}

std::optional<FileIdentity> MemoryPlatform::IdentityOf(
    const std::string& path) {
  if (files.find(path) == files.end()) return std::nullopt;
  return IdentityOfName(path);
}

}  // namespace lorvane
