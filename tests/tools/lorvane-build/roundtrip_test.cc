// The round trip: lorvane(lorvane-build(x)) is x again, byte for byte (the
// number after "noscreen" aside), for the .hlx x of every help file that
// lorvane reads completely.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "build_support.h"
#include "help_file_builder.h"
#include "run_support.h"

namespace lorvane::testing {
namespace {

// Decompiles `help`, rebuilds its source, decompiles the rebuilt file, and
// checks that both sources agree. Returns the rebuilt help file, and the
// warnings about the source in `warnings` when that is given.
std::string ExpectRoundTrip(const std::string& help,
                            std::vector<std::string>* warnings = nullptr) {
  const RunResult first = RunInMemory(help);

  EXPECT_EQ(first.status, 0) << first.console;
  if (first.status != 0) return "";
  const BuildResult built = BuildInMemory(first.source);
  EXPECT_TRUE(built.ok) << (built.errors.empty() ? "" : built.errors[0]);
  if (!built.ok) return "";
  if (warnings != nullptr) *warnings = built.warnings;
  const RunResult second = RunInMemory(built.help_file);
  EXPECT_EQ(second.status, 0) << second.console;
  EXPECT_EQ(MaskNoScreen(second.source), MaskNoScreen(first.source));
  // The rebuilt file, decompiled and built again as lorvane-build builds
  // (the CodeChars chosen in a pass of their own, each record written as it
  // comes), gives its own bytes.
  const BuildResult again = BuildStreaming(second.source);
  EXPECT_TRUE(again.ok);
  EXPECT_TRUE(again.help_file == built.help_file)
      << "the rebuilt file built again differs";
  // A FormatVersion 2 or 3 file keeps its CodeChars in its 20-byte header,
  // and has no compression record.
  for (const std::string& header : RecordBodies(built.help_file, kHeader)) {
    if (header.size() == kHeader20Size) {
      EXPECT_EQ(RecordBodies(built.help_file, kCompression).size(), 0u);
    }
  }
  return built.help_file;
}

HelpFileContents Sample(uint8_t format_version, uint8_t version_byte) {
  HelpFileContents c;
  c.format_version = format_version;
  c.version_byte = version_byte;
  c.options = 4;
  c.left_margin = 2;
  c.main_index = 1;
  c.screens = {
      {{"  Contents\n\n  one\n  two\n"}, {1, 2}},
      {{"  Page one\n=========\n", "  Page two\x01\x01\xB0\xB0\xB0\n",
        "page three without a line end"},
       {0, 7}},
      {{""}, {}},
      {{"\n\n\nan unnumbered screen;KEYWORD 9\n;ENDSCREEN\n"}, {3}, false},
      {{"\x1A\r\x00\xFF\r\r\n;INDEX x\n"}, {}},
  };
  c.index = {{"Contents", 0}, {"Content list", 0}, {"pages", 1}, {"_under", 1},
             {"End", 6},      {"nowhere", 0xFFFF}, {"Zed", 5},   {"", 5}};
  c.tags = {{0xFFFF, "sample help"},
            {1, "contents"},
            {2, "pages"},
            {0xFFFF, "second description"}};
  return c;
}

TEST(RoundTripTest, BuilderFilesOfEveryFormatVersion) {
  const std::pair<uint8_t, uint8_t> versions[] = {{2, 1},  {3, 0},  {4, 1},
                                                  {4, 2},  {41, 0}, {5, 1},
                                                  {51, 2}, {52, 2}, {7, 9}};
  for (auto [format_version, version_byte] : versions) {
    SCOPED_TRACE(std::to_string(format_version) + "/" +
                 std::to_string(version_byte));
    ExpectRoundTrip(BuildHelpFile(Sample(format_version, version_byte)));
  }
}

TEST(RoundTripTest, SameSourceSameBytes) {
  const RunResult x = RunInMemory(BuildHelpFile(Sample(52, 2)));
  const BuildResult a = BuildInMemory(x.source), b = BuildInMemory(x.source);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.help_file, b.help_file);
}

// Random help files: every FormatVersion, pages, index names and tags,
// screens the context table does not hold, every byte value in texts, runs,
// the byte 1, empty and nearly full screens, lines that look like
// directives (but not an empty line and a ;SCREEN or ;PAGE line: such a
// text may read as two screens, see the manual page).
// LORVANE_ROUNDTRIP_CASES sets how many (300 by default).
HelpFileContents RandomContents(std::mt19937& rng) {
  auto pick = [&](unsigned n) {
    return std::uniform_int_distribution<unsigned>(0, n - 1)(rng);
  };
  static constexpr uint8_t kVersions[] = {2, 3,  4,  4,  41, 5,
                                          6, 51, 52, 52, 200};
  HelpFileContents c;
  c.format_version = kVersions[pick(sizeof kVersions)];
  c.version_byte = static_cast<uint8_t>(pick(3) == 0 ? pick(256) : 2);
  auto bytes = [&](size_t n, bool line_ends) {
    static constexpr std::string_view kLines[] = {";ENDSCREEN\n",
                                                  ";KEYWORD 5\n",
                                                  ";INDEX name\n",
                                                  ";MAININDEX\n",
                                                  "x\n;SCREEN 3\n",
                                                  "x\n;PAGE 2\n",
                                                  ";KEYWORD4 1 AT (1,2-3)\n",
                                                  ";HEIGHT 9\n",
                                                  ";COMMENT thats all, folks\n",
                                                  ";DESCRIPTION d\n"};
    std::string s;
    while (s.size() < n) {
      switch (pick(12)) {
        case 0:
          s.append(pick(20) + 1, static_cast<char>(pick(256)));
          break;
        case 1:
          // Whole lines only: a directive line cut short, with a bad value,
          // is refused at a text's end (see the manual page).
          if (line_ends) {
            const std::string_view line = kLines[pick(std::size(kLines))];
            if (s.size() + line.size() > n) return s;
            s.append(line);
          }
          break;
        case 2:
          if (line_ends) s.append(pick(4) + 1, '\n');
          break;
        case 3:
          s.push_back('\x01');
          break;
        default:
          s.push_back(static_cast<char>(pick(3) ? 'a' + pick(26) : pick(256)));
      }
    }
    s.resize(n);
    if (!line_ends) {
      // Strings of the help file: no zero byte, no line end.
      for (char& ch : s) {
        if (ch == '\0' || ch == '\n' || ch == '\r') ch = 'z';
      }
    }
    return s;
  };
  c.stamp = bytes(pick(30), false);
  c.signature = bytes(pick(15), false);
  c.options = pick(2) ? 4 : pick(65536);
  c.height = pick(256);
  c.width = pick(256);
  c.left_margin = pick(240);
  c.code_chars = bytes(13, false);
  const unsigned screens = pick(12);
  unsigned pages = 0;
  for (unsigned i = 0; i < screens; ++i) {
    ScreenContents s;
    const unsigned n = pick(4) ? 1 : 1 + pick(3);
    for (unsigned j = 0; j < n; ++j) {
      const unsigned size = pick(40) == 0  ? 0
                            : pick(6) == 0 ? pick(3000)
                                           : pick(200);
      s.pages.push_back(bytes(size, true));
    }
    if (pick(60) == 0) s.pages.back() = std::string(120000, 'e');
    for (unsigned k = pick(5); k > 0; --k) {
      s.keywords.push_back(static_cast<uint16_t>(pick(65536)));
    }
    s.in_context = pick(8) != 0;
    pages += n;
    c.screens.push_back(s);
  }
  c.main_index = pick(3) ? pick(pages + 1) : pick(65536);
  for (unsigned k = pick(12); k > 0; --k) {
    std::string name = bytes(pick(31), false);
    // Names that share 7 leading characters with the name before, the most
    // that an entry takes over, or more.
    const size_t shared = 7 + pick(4);
    if (pick(3) == 0 && !c.index.empty() &&
        c.index.back().name.size() >= shared) {
      name = c.index.back().name.substr(0, shared) +
             bytes(pick(static_cast<unsigned>(31 - shared)), false);
    }
    c.index.push_back({name, pick(6)   ? pick(pages + 1)
                             : pick(2) ? 0xFFFF
                                       : pick(65536)});
  }
  for (unsigned k = pick(6); k > 0; --k) {
    c.tags.push_back(
        {pick(4) ? pick(static_cast<unsigned>(c.index.size()) + 1) : 0xFFFF,
         bytes(pick(40), false)});
  }
  return c;
}

TEST(RoundTripTest, RandomHelpFiles) {
  const char* env = std::getenv("LORVANE_ROUNDTRIP_CASES");
  const unsigned cases =
      env != nullptr ? static_cast<unsigned>(std::atoi(env)) : 300;
  unsigned failures = 0;
  for (unsigned i = 0; i < cases && failures < 3; ++i) {
    std::mt19937 rng(i);
    const std::string help = BuildHelpFile(RandomContents(rng));
    SCOPED_TRACE("case " + std::to_string(i));
    const int before = ::testing::UnitTest::GetInstance()
                           ->current_test_info()
                           ->result()
                           ->total_part_count();
    ExpectRoundTrip(help);
    if (::testing::UnitTest::GetInstance()
            ->current_test_info()
            ->result()
            ->total_part_count() != before) {
      ++failures;
    }
  }
}

// The real help files of ../shared/corpus, when they are there.
TEST(RoundTripTest, CorpusFiles) {
  const std::filesystem::path corpus = LORVANE_CORPUS_DIR;
  if (!std::filesystem::exists(corpus))
    GTEST_SKIP() << "no corpus at " << corpus;
  int tried = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    const std::string help = ReadFile(entry.path());
    if (RunInMemory(help).status != 0) continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++tried;
    // What lorvane writes of a real help file looks like no slip.
    std::vector<std::string> warnings;
    const std::string rebuilt = ExpectRoundTrip(help, &warnings);
    EXPECT_LE(rebuilt.size(), help.size());
    EXPECT_EQ(warnings, std::vector<std::string>{});
  }
  EXPECT_GT(tried, 0);
}

}  // namespace
}  // namespace lorvane::testing
