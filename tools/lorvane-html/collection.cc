#include "lorvane-html/collection.h"

#include <algorithm>
#include <set>

#include "lorvane-html/html_run.h"
#include "lorvane-html/site_target.h"

namespace lorvane::html {
namespace {

// Path order with case ignored (ASCII letters), then by the bytes.
bool PathLess(const std::string& a, const std::string& b) {
  auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(fold(a[i]));
    const unsigned char y = static_cast<unsigned char>(fold(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The files in the folder `here`, whose path in the collection is
// `relative` (empty for the collection itself).
void FindFilesIn(Platform& platform, const std::string& here,
                 const std::string& relative, const std::string& target_real,
                 std::vector<Member>& files) {
  std::vector<FolderEntry> entries;
  try {
    entries = platform.ListFolder(here);
  } catch (const IoError& e) {
    if (relative.empty()) throw;
    Member m;
    m.path = here;
    m.name = relative + "/";
    m.failed = true;
    m.entry.file = m.name;
    m.entry.report = "cannot read the folder (" + Describe(e) + ")";
    files.push_back(std::move(m));
    return;
  }
  for (const FolderEntry& e : entries) {
    const std::string path = JoinPath(here, e.name);
    const std::string name =
        relative.empty() ? e.name : relative + "/" + e.name;
    // A link is followed to a file, never to a folder.
    const PathKind kind =
        e.kind == PathKind::kLink ? platform.KindOf(path) : e.kind;
    if (kind == PathKind::kDirectory) {
      if (e.kind == PathKind::kLink ||
          platform.CanonicalPath(path) == target_real ||
          IsOwnSite(platform, path)) {
        continue;
      }
      FindFilesIn(platform, path, name, target_real, files);
      continue;
    }
    // A link that leads nowhere is a member that cannot be read (its row
    // says so), as an unreadable file is; devices and FIFOs are passed over.
    if (kind != PathKind::kFile &&
        (e.kind != PathKind::kLink || kind != PathKind::kNone)) {
      continue;
    }
    Member m;
    m.path = path;
    m.name = name;
    files.push_back(std::move(m));
  }
}

}  // namespace

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<Member> FindFiles(Platform& platform, const std::string& folder,
                              const std::string& target) {
  std::vector<Member> files;
  FindFilesIn(platform, folder, "", platform.CanonicalPath(target), files);
  std::sort(files.begin(), files.end(), [](const Member& a, const Member& b) {
    return PathLess(a.name, b.name);
  });
  return files;
}

void NameSites(std::vector<Member>& members) {
  std::set<std::string> used;
  for (Member& m : members) {
    if (!m.help) continue;
    const std::string base = DefaultSiteDirectory(BaseName(m.path));
    std::string name = base;
    for (int n = 2; used.count(name); ++n) {
      name = base + "-" + std::to_string(n);
    }
    used.insert(name);
    m.entry.site = name;
  }
}

}  // namespace lorvane::html
