/*
 * Builds a folder under a hidden name beside its target and swaps it in by renaming. Begin comes
 * first, then the caller fills the folder, then Install; temp_ holds the path in between, and
 * while it is set Discard removes that folder.
 */
#include "lorvane-html/folder_swap.h"

#include <cerrno>
#include <cstring>

#include "lorvane-html/directory_output.h"

namespace lorvane::html {
namespace {

// "cannot rename A to B: REASON" and the like.
[[noreturn]] void Fail(const std::string& what, const IoError& e) {
  throw SiteFailure(what + ": " + SystemMessage(e));
}

}  // namespace

std::string FolderSwap::MakeSibling(const std::string& kind) {
  const size_t slash = target_.find_last_of("/\\");
  const std::string parent = target_.substr(0, slash + 1);
  // For "/srv/docs" and "partial" the first candidate is "/srv/.docs.partial-1"; sharing the
  // parent lets Install rename instead of copy.
  const std::string base =
      parent + "." + target_.substr(slash + 1) + "." + kind + "-";
  for (int n = 1;; ++n) {
    std::string candidate = base + std::to_string(n);
    try {
      if (platform_.CreateFolder(candidate)) return candidate;
    } catch (const IoError& e) {
      Fail("cannot create " + candidate, e);
    }
  }
}

const std::string& FolderSwap::Begin() {
  temp_ = MakeSibling("partial");
  return temp_;
}

void FolderSwap::Install(bool sync) {
  if (sync && !platform_.FlushFileSystem(temp_)) {
    throw SiteFailure("cannot flush " + temp_ + " to the disk (" +
                      std::strerror(errno) + ")");
  }
  std::string old;
  try {
    if (exists_ && empty_) {
      platform_.Remove(target_);
    } else if (exists_) {
      old = MakeSibling("old");
      // MakeSibling created this folder only to claim a free name; it goes so that the target can
      // be renamed to it.
      platform_.Remove(old);
      platform_.Rename(target_, old);
    }
  } catch (const IoError& e) {
    Fail("cannot move " + target_ + " aside", e);
  }
  try {
    platform_.Rename(temp_, target_);
  } catch (const IoError& e) {
    // The earlier site goes back to its place rather than stay hidden.
    if (!old.empty()) {
      try {
        platform_.Rename(old, target_);
      } catch (const IoError&) {
      }
    }
    Fail("cannot rename " + temp_ + " to " + target_, e);
  }
  // From here Discard, which the destructor also calls, has nothing to remove.
  temp_.clear();
  if (!old.empty()) platform_.RemoveTree(old);
}

void FolderSwap::Discard() {
  if (temp_.empty()) return;
  platform_.RemoveTree(temp_);
  temp_.clear();
}

}  // namespace lorvane::html
