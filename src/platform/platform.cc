// What every platform does the same way, over its own operations.
#include "platform/platform.h"

#include <utility>

namespace lorvane {

std::optional<std::string> Platform::ReadAll(InputFile& file, size_t limit) {
  std::string bytes;
  if (const std::optional<uint64_t> size = file.SizeHint();
      size && *size > 0 && *size <= limit) {
    bytes.reserve(static_cast<size_t>(*size));
    AdviseLargePages(bytes.data(), bytes.capacity());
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

void Platform::VisitFolder(
    const std::string& path,
    const std::function<bool(const FolderEntry&)>& visit) {
  for (const FolderEntry& e : ListFolder(path)) {
    if (!visit(e)) return;
  }
}

namespace {

// Removes `path` and all that it holds, as much as it can: true when it is
// gone. A folder's entries go a batch at a time as they are listed, so that
// no list of a large one is kept; a listing after one that removed anything
// takes what is left.
bool RemoveAll(Platform& platform, const std::string& path) {
  constexpr size_t kBatch = 1024;
  try {
    if (platform.KindOf(path, false) == PathKind::kDirectory) {
      for (;;) {
        size_t removed = 0;
        std::vector<std::string> batch;
        auto remove_batch = [&] {
          for (const std::string& name : batch) {
            if (RemoveAll(platform, JoinPath(path, name))) ++removed;
          }
          batch.clear();
        };
        platform.VisitFolder(path, [&](const FolderEntry& e) {
          batch.push_back(e.name);
          if (batch.size() == kBatch) remove_batch();
          return true;
        });
        remove_batch();
        if (removed == 0) break;
      }
    }
    platform.Remove(path);
    return true;
  } catch (const IoError&) {
    // What cannot be removed stays.
    return false;
  }
}

}  // namespace

void Platform::RemoveTree(const std::string& path) { RemoveAll(*this, path); }

}  // namespace lorvane
