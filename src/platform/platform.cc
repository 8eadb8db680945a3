// What every platform does the same way, over its own operations.
#include "platform/platform.h"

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
