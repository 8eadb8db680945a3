// The native platform's file written in pieces: put in place whole by
// Finish, with the mode of the file it replaces and through a link to it,
// and nothing at all when it goes without Finish.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "run_support.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

size_t Entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(ReplacingFileTest, WholeAtFinishOrNotAtAll) {
  testing::TempDir dir;
  const fs::path old_file = dir.Write("out.json", "old");
  ASSERT_EQ(chmod(old_file.c_str(), 0640), 0);
  fs::create_symlink("out.json", dir.path() / "link");
  std::unique_ptr<Platform> platform = MakeNativePlatform();

  for (const std::string name : {"out.json", "link"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir.path() / name).string();
    {
      std::unique_ptr<ReplacingFile> file = platform->BeginReplace(path, true);
      file->Write("half ");
      // Gone without Finish: the old file as it was, no temporary left.
    }
    EXPECT_EQ(testing::ReadFile(old_file), "old");
    EXPECT_EQ(Entries(dir.path()), 2u);

    std::unique_ptr<ReplacingFile> file = platform->BeginReplace(path, true);
    file->Write("new ");
    EXPECT_EQ(testing::ReadFile(old_file), "old");
    file->Write(std::string(1 << 20, 'x'));
    file->Finish();
    EXPECT_EQ(testing::ReadFile(old_file), "new " + std::string(1 << 20, 'x'));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));
    struct stat st;
    ASSERT_EQ(stat(old_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Entries(dir.path()), 2u);
    std::ofstream(old_file, std::ios::binary) << "old";
  }
}

}  // namespace
}  // namespace lorvane
