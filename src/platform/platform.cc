// What every platform does the same way, over its own operations.
#include "platform/platform.h"

#include <utility>

namespace lorvane {

std::optional<std::string> Platform::ReadAll(InputFile& file, size_t limit) {
  std::string bytes;
  if (const std::optional<uint64_t> size = file.SizeHint();
      size && *size > 0 && *size <= limit) {
    bytes.reserve(static_cast<size_t>(*size));
  }
  uint8_t buffer[1 << 16];
  for (;;) {
    const size_t n = file.Read(buffer, sizeof buffer);
    if (n == 0) break;
    if (n > limit - bytes.size()) return std::nullopt;
    bytes.append(reinterpret_cast<const char*>(buffer), n);
  }
  file.Close();
  return bytes;
}

namespace {

// BeginReplace's file where a platform writes only whole files.
class GatheredFile : public ReplacingFile {
 public:
  GatheredFile(Platform& platform, std::string path, bool flush)
      : platform_(platform), path_(std::move(path)), flush_(flush) {}
  void Write(std::string_view bytes) override { bytes_ += bytes; }
  void Finish() override { platform_.ReplaceFile(path_, bytes_, flush_); }

 private:
  Platform& platform_;
  std::string path_;
  bool flush_;
  std::string bytes_;
};

}  // namespace

std::unique_ptr<ReplacingFile> Platform::BeginReplace(const std::string& path,
                                                      bool flush) {
  return std::make_unique<GatheredFile>(*this, path, flush);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (name.empty() || folder.empty()) return folder + name;
#ifdef _WIN32
  const char last = folder.back();
  if (last == '\\' || last == '/' || last == ':') return folder + name;
  return folder + '\\' + name;
#else
  if (folder.back() == '/') return folder + name;
  return folder + '/' + name;
#endif
}

void Platform::RemoveTree(const std::string& path) {
  try {
    if (KindOf(path, false) == PathKind::kDirectory) {
      for (const FolderEntry& e : ListFolder(path)) {
        RemoveTree(JoinPath(path, e.name));
      }
    }
    Remove(path);
  } catch (const IoError&) {
    // What cannot be removed stays.
  }
}

}  // namespace lorvane
