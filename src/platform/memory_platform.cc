#include "platform/memory_platform.h"

#include <algorithm>
#include <cstring>

#include "helpfile/stops.h"

namespace lorvane {

class MemoryInputFile : public InputFile {
 public:
  MemoryInputFile(MemoryPlatform& platform, std::string name, std::string bytes)
      : platform_(platform), name_(std::move(name)), bytes_(std::move(bytes)) {}

  size_t Read(uint8_t* dst, size_t size) override {
    platform_.console_at_reads.push_back(platform_.console.size());
    if (reads_++ >= platform_.reads_before_interrupt) {
      platform_.interrupted_ = true;
      throw InterruptStop();
    }
    size_t n = std::min({size, bytes_.size() - at_, platform_.read_chunk});
    std::memcpy(dst, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  int64_t StartPosition() const override { return platform_.position_offset; }
  bool IsSameFileAs(const std::string& path) const override {
    return path == name_;
  }
  void Close() override {}

 private:
  MemoryPlatform& platform_;
  std::string name_;
  std::string bytes_;  // a copy: the run never changes the help file
  size_t at_ = 0;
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
    if (size > room) {
      throw RuntimeErrorStop(kDiskWriteError, ErrorSite::kWriteSourceFile);
    }
  }
  void Close() override {}

 private:
  std::string& bytes_;
  size_t limit_;
};

}  // namespace

std::unique_ptr<InputFile> MemoryPlatform::OpenHelpFile(
    const std::string& path) {
  auto it = files.find(path);
  if (it == files.end()) {
    throw RuntimeErrorStop(kFileNotFound, ErrorSite::kOpenHelpFile);
  }
  return std::make_unique<MemoryInputFile>(*this, path, it->second);
}

std::unique_ptr<OutputFile> MemoryPlatform::CreateSourceFile(
    const std::string& name, const InputFile& help_file) {
  if (help_file.IsSameFileAs(name)) {
    throw RuntimeErrorStop(kAccessDenied, ErrorSite::kCreateSourceFile);
  }
  std::string& bytes = files[name];
  bytes.clear();
  return std::make_unique<MemoryOutputFile>(bytes, write_limit);
}

}  // namespace lorvane
