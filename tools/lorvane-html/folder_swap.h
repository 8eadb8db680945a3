// A folder written beside its place and put there once it is whole: the
// site, or the collection's sites and catalogue, take the place of DIR only
// when every file is written, and never half of one is left.
#ifndef LORVANE_HTML_TOOL_FOLDER_SWAP_H_
#define LORVANE_HTML_TOOL_FOLDER_SWAP_H_

#include <string>

#include "platform/platform.h"

namespace lorvane::html {

class FolderSwap {
 public:
  // `target` is DIR, absolute and without a trailing separator;
  // `target_exists` and `target_empty` say what it was when the run began.
  FolderSwap(Platform& platform, std::string target, bool target_exists,
             bool target_empty)
      : platform_(platform),
        target_(std::move(target)),
        exists_(target_exists),
        empty_(target_empty) {}
  // Removes the new folder when it did not take DIR's place.
  ~FolderSwap() { Discard(); }
  FolderSwap(const FolderSwap&) = delete;
  FolderSwap& operator=(const FolderSwap&) = delete;

  // Makes the new folder beside DIR, ".NAME.partial-N", and returns its
  // path. Throws SiteFailure.
  const std::string& Begin();
  // Puts the new folder in DIR's place: an empty DIR is removed first, an
  // earlier site is moved aside (".NAME.old-N") and removed once the new
  // one is in place. With `sync` the file system is flushed first, once
  // for all the files. Throws SiteFailure.
  void Install(bool sync);
  // Removes the new folder and all it holds, unless it is in place.
  void Discard();

 private:
  // A new folder beside DIR: ".NAME.KIND-N", the first N whose name is free
  // (a file of that name is passed over, not replaced).
  std::string MakeSibling(const std::string& kind);

  Platform& platform_;
  std::string target_;
  bool exists_;
  bool empty_;
  std::string temp_;  // the new folder while it is not in place
};

}  // namespace lorvane::html

#endif  // LORVANE_HTML_TOOL_FOLDER_SWAP_H_
