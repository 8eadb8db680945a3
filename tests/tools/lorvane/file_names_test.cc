/*
 * Checks that SplitFileName fills a caller's FileNameParts with lowered, length-limited fields,
 * that NameAndExt joins two of those fields again, and that LowerCaseChar changes only a fixed set
 * of bytes.
 */
#include "lorvane/file_names.h"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

struct SplitCase {
  std::string path, directory, name, extension;
};

TEST(SplitFileNameTest, SplitsIntoShortFields) {
  // The directory runs through the last separator or drive colon, so the dot in DOCS.OLD starts no
  // extension. The extension starts at the first dot after that and holds four characters at most,
  // dot included; without a dot it is still ".".
  const SplitCase cases[] = {
      {"C:\\DOCS\\MANUAL.HLP", "c:\\docs\\", "manual", ".hlp"},
      {"MANUAL.HLP", "", "manual", ".hlp"},
      {"A:HELP", "a:", "help", "."},
      {"C:\\DOCS\\", "c:\\docs\\", "", "."},
      {"A:", "a:", "", "."},
      {"DOCS.OLD\\HELP", "docs.old\\", "help", "."},
      {"A.B.C", "", "a", ".b.c"},
      {"MANUAL.HLPX", "", "manual", ".hlp"},
      {"VERYLONGNAME.HLP", "", "verylong", ".hlp"},
      {".HLP", "", "", ".hlp"},
      {"", "", "", "."},
      // The slash ends a directory too, so paths of this platform work.
      {"docs/manual.hlp", "docs/", "manual", ".hlp"},
      {"/usr/bin/lorvane", "/usr/bin/", "lorvane", "."},
      {"x/y\\Z.TPH", "x/y\\", "z", ".tph"},
      // Only A-Z and the three umlauts are lowered.
      {"\x8E\x99\x9A\x80.HLP", "", "\x84\x94\x81\x80", ".hlp"},
  };
  for (const SplitCase& c : cases) {
    FileNameParts parts;
    SplitFileName(c.path, parts);
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

TEST(SplitFileNameTest, LongPartsKeepTheirFirstCharacters) {
  FileNameParts parts;
  std::string dir(70, 'D');
  SplitFileName(dir + "\\NAME.EXT", parts);
  // The limit of 67 counts the separator too: of 70 letters and a backslash, the last three
  // letters and the backslash are dropped.
  EXPECT_EQ(parts.directory, std::string(67, 'd'));
  EXPECT_EQ(parts.name, "name");

  // A long path is not cut: its extension far behind is still found.
  std::string long_name(100, 'a');
  SplitFileName(long_name + ".hlp", parts);
  EXPECT_EQ(parts.name, "aaaaaaaa");
  EXPECT_EQ(parts.extension, ".hlp");
  EXPECT_EQ(parts.path.size(), 104u);
}

TEST(SplitFileNameTest, NameAndExtJoinsTheFields) {
  FileNameParts parts;
  SplitFileName("C:\\BIN\\TOOL.EXE", parts);
  EXPECT_EQ(NameAndExt(parts), "tool.exe");
  SplitFileName("HELP", parts);
  EXPECT_EQ(NameAndExt(parts), "help.");
  // Reusing parts shows that a split replaces old fields: "help" must not survive a path with no
  // name.
  SplitFileName("C:\\DOCS\\", parts);
  EXPECT_EQ(NameAndExt(parts), ".");
}

TEST(LowerCaseCharTest, LowersOnlyTheListedBytes) {
  int changed = 0;
  // An int counter, because a uint8_t would wrap at 255 and never end the loop.
  for (int c = 0; c < 256; ++c) {
    uint8_t lower = LowerCaseChar(static_cast<uint8_t>(c));
    if (lower != c) ++changed;
  }
  // 26 letters plus the three umlauts 142, 153 and 154 (0x8E, 0x99, 0x9A).
  EXPECT_EQ(changed, 29);
  EXPECT_EQ(LowerCaseChar('A'), 'a');
  EXPECT_EQ(LowerCaseChar('Z'), 'z');
  EXPECT_EQ(LowerCaseChar(142), 132);
  EXPECT_EQ(LowerCaseChar(153), 148);
  EXPECT_EQ(LowerCaseChar(154), 129);
  EXPECT_EQ(LowerCaseChar(128), 128);
  EXPECT_EQ(LowerCaseChar(165), 165);
}

}  // namespace
}  // namespace lorvane
