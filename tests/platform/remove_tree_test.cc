// The native platform's RemoveTree on a folder of more entries than it
// removes at a time, with a folder inside: all of it goes.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "run_support.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

TEST(RemoveTreeTest, RemovesLargeFoldersWhole) {
  testing::TempDir dir;
  const fs::path site = dir.path() / "site";
  fs::create_directories(site / "inner");
  for (int i = 0; i < 2500; ++i) {
    std::ofstream(site / ("page-" + std::to_string(i) + ".html")) << i;
  }
  for (int i = 0; i < 1100; ++i) {
    std::ofstream(site / "inner" / (std::to_string(i) + ".js")) << i;
  }
  std::unique_ptr<Platform> platform = MakeNativePlatform();
  std::size_t seen = 0;
  platform->VisitFolder(site.string(),
                        [&](const FolderEntry&) { return ++seen < 10; });
  EXPECT_EQ(seen, 10u);
  platform->RemoveTree(site.string());
  EXPECT_FALSE(fs::exists(site));
}

}  // namespace
}  // namespace lorvane
