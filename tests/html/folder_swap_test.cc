// The new folder beside DIR and its taking DIR's place: an earlier site
// replaced whole, nothing left beside it, and on a failure the earlier
// site where it was.
#include "lorvane-html/folder_swap.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "memory_platform.h"

namespace lorvane::html {
namespace {

// The in-memory platform, whose first rename to `fail_to` fails.
class FailingRenamePlatform : public MemoryPlatform {
 public:
  void Rename(const std::string& from, const std::string& to) override {
    if (!fail_to.empty() && to == fail_to) {
      fail_to.clear();
      throw IoError(IoErrorKind::kAccessDenied, IoOperation::kCloseWriting);
    }
    MemoryPlatform::Rename(from, to);
  }
  std::string fail_to;
};

// The names in /memory, and the files below it.
std::vector<std::string> Names(MemoryPlatform& p) {
  std::vector<std::string> names;
  for (const std::string& f : p.folders) names.push_back(f + "/");
  for (const auto& [name, bytes] : p.files) names.push_back(name);
  return names;
}

TEST(FolderSwapTest, ReplacesAnEarlierSiteWhole) {
  FailingRenamePlatform p;
  p.folders.insert("/memory/site");
  p.files["/memory/site/old.html"] = "old";
  {
    FolderSwap swap(p, "/memory/site", true, false);
    const std::string temp = swap.Begin();
    EXPECT_EQ(temp, "/memory/.site.partial-1");
    p.files[temp + "/index.html"] = "new";
    swap.Install(false);
  }
  EXPECT_EQ(Names(p), (std::vector<std::string>{"/memory/", "/memory/site/",
                                                "/memory/site/index.html"}));
}

TEST(FolderSwapTest, FailureLeavesTheEarlierSiteInPlace) {
  FailingRenamePlatform p;
  p.folders.insert("/memory/site");
  p.files["/memory/site/old.html"] = "old";
  p.folders.insert("/memory/.site.partial-1");  // a name in the way
  {
    FolderSwap swap(p, "/memory/site", true, false);
    const std::string temp = swap.Begin();
    EXPECT_EQ(temp, "/memory/.site.partial-2");
    p.files[temp + "/index.html"] = "new";
    // The earlier site goes aside, the new one cannot take its place: the
    // earlier one comes back.
    p.fail_to = "/memory/site";
    EXPECT_THROW(swap.Install(false), std::runtime_error);
  }
  EXPECT_EQ(Names(p), (std::vector<std::string>{
                          "/memory/", "/memory/.site.partial-1/",
                          "/memory/site/", "/memory/site/old.html"}));
}

TEST(FolderSwapTest, UnfinishedFolderIsRemoved) {
  MemoryPlatform p;
  {
    FolderSwap swap(p, "/memory/site", false, false);
    p.files[swap.Begin() + "/index.html"] = "half";
  }
  EXPECT_EQ(Names(p), std::vector<std::string>{"/memory/"});
}

}  // namespace
}  // namespace lorvane::html
