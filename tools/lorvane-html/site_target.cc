#include "lorvane-html/site_target.h"

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "common/program_front.h"

namespace lorvane::html {
namespace {

namespace fs = std::filesystem;

std::string Prefixed(std::string_view name, std::string_view message) {
  return front::Prefixed("lorvane-html", name, message);
}

// True when `inner` is `outer` or lies inside it (both made absolute and
// normal, their links resolved).
bool IsWithin(Platform& platform, const std::string& inner,
              const std::string& outer) {
  const fs::path a = platform.CanonicalPath(inner);
  const fs::path b = platform.CanonicalPath(outer);
  if (a.empty() || b.empty()) return false;
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// The first file under `dir` that no site holds (a site holds only pages,
// scripts and style sheets), as a path relative to `dir` ("sub/photo.jpg");
// empty when there is none. A folder that cannot be read counts as holding
// such a file; a link (to a folder too) is a file.
std::string FileNoSiteHolds(Platform& platform, const std::string& dir,
                            const std::string& relative) {
  // The entries one at a time: a large site is never listed whole.
  std::string found;
  try {
    platform.VisitFolder(JoinPath(dir, relative), [&](const FolderEntry& e) {
      std::string name = relative.empty() ? e.name : JoinPath(relative, e.name);
      if (e.kind == PathKind::kDirectory) {
        found = FileNoSiteHolds(platform, dir, name);
        return found.empty();
      }
      const size_t dot = e.name.rfind('.');
      std::string ext = dot == std::string::npos || dot == 0
                            ? std::string()
                            : e.name.substr(dot);
      for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      if (ext != ".html" && ext != ".js" && ext != ".css") {
        found = std::move(name);
        return false;
      }
      return true;
    });
  } catch (const IoError&) {
    return "a folder that cannot be read";
  }
  return found;
}

}  // namespace

bool IsOwnSite(Platform& platform, const std::string& dir) {
  std::string head;
  try {
    std::unique_ptr<InputFile> in =
        platform.OpenForReading(JoinPath(dir, "index.html"));
    head.resize(1024);
    size_t got = 0;
    while (got < head.size()) {
      const size_t n = in->Read(reinterpret_cast<uint8_t*>(head.data()) + got,
                                head.size() - got);
      if (n == 0) break;
      got += n;
    }
    head.resize(got);
  } catch (const IoError&) {
    return false;
  }
  return head.find("<meta name=\"generator\" content=\"lorvane-html\">") !=
         std::string::npos;
}

std::string CheckTarget(Platform& platform, const std::string& dir_name,
                        bool force, const std::string& input, Target& t) {
  // DIR as an absolute path without a trailing separator, so that its
  // sibling is beside it ("site/" and "site/." are "site").
  fs::path dir = fs::path(dir_name);
  if (!dir.is_absolute()) dir = fs::path(platform.CurrentFolder()) / dir;
  dir = dir.lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();
  if (dir == dir.root_path()) {
    return Prefixed(dir_name, "is the root directory; it is not replaced");
  }
  t.dir = dir.string();
  // The site is made beside DIR, in DIR's folder, which must be there: said
  // of DIR, not of the temporary folder that could not be made.
  const std::string parent = dir.parent_path().string();
  if (const PathKind up = platform.KindOf(parent); up != PathKind::kDirectory) {
    return Prefixed(dir_name,
                    up == PathKind::kNone
                        ? "its folder " + parent + " does not exist"
                        : "its folder " + parent + " is not a directory");
  }
  const PathKind kind = platform.KindOf(t.dir, false);
  t.exists = kind != PathKind::kNone;
  if (kind == PathKind::kLink) {
    // The site takes DIR's place by a rename, which would replace the link
    // itself, not what it leads to.
    return Prefixed(dir_name,
                    "is a symbolic link; it is not replaced (name the "
                    "directory it leads to)");
  }
  if (t.exists && kind != PathKind::kDirectory) {
    return Prefixed(dir_name, "exists and is not a directory");
  }
  if (t.exists) {
    try {
      t.empty = true;
      platform.VisitFolder(t.dir, [&](const FolderEntry&) {
        t.empty = false;
        return false;
      });
    } catch (const IoError&) {
      t.empty = false;
    }
  }
  if (t.exists && !t.empty) {
    if (!force) {
      return Prefixed(dir_name,
                      "exists and is not empty (--force replaces it)");
    }
    if (IsWithin(platform, platform.CurrentFolder(), t.dir) ||
        IsWithin(platform, input, t.dir)) {
      return Prefixed(dir_name,
                      "holds the current directory or the input; it is "
                      "not replaced");
    }
    // Only an earlier site is replaced: a DIR that holds anything else
    // (a thesis, a photo) would lose it. A DIR inside a folder that is the
    // input is left out of the export, so its files would be lost unread.
    std::string foreign = FileNoSiteHolds(platform, t.dir, "");
    if (!foreign.empty()) {
      return Prefixed(dir_name, std::string(IsWithin(platform, t.dir, input)
                                                ? "lies in the input folder "
                                                  "and holds "
                                                : "holds ") +
                                    foreign +
                                    ", which is no file of a site; it is not "
                                    "replaced");
    }
    // Pages, scripts and style sheets of the user's own (a website of
    // theirs) are no site of ours either: ours names lorvane-html in its
    // index.html.
    if (!IsOwnSite(platform, t.dir)) {
      return Prefixed(dir_name,
                      "holds no site that lorvane-html wrote (its index.html "
                      "does not name lorvane-html); it is not replaced");
    }
  }
  return "";
}

}  // namespace lorvane::html
