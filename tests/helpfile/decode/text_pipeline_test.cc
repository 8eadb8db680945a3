// Screen texts decoded on worker threads: a run on several processors ends
// exactly as a run on one, to the byte of the console and the help source
// file, whichever text or record stops it and however the reads are split.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "format/format.h"
#include "help_file_builder.h"
#include "lorvane/run.h"
#include "memory_platform.h"

namespace lorvane::testing {
namespace {

constexpr char kChars[] = " etaonisrhldu";

// Codes of every kind, in random order, ending exactly at the body's end.
std::vector<uint8_t> RandomCodes(std::mt19937& random, size_t size) {
  std::vector<uint8_t> nibbles;
  const size_t want = 2 * size;
  while (nibbles.size() + 5 <= want) {
    const unsigned kind = random() % 16;
    if (kind < 10) {
      nibbles.push_back(static_cast<uint8_t>(random() % 14));
    } else if (kind < 13) {
      nibbles.insert(nibbles.end(),
                     {NC_RepChar, static_cast<uint8_t>(random() % 16),
                      static_cast<uint8_t>(random() % 14)});
    } else if (kind < 14) {
      nibbles.insert(nibbles.end(),
                     {NC_RepChar, static_cast<uint8_t>(random() % 16),
                      NC_Literal, static_cast<uint8_t>(random() % 16),
                      static_cast<uint8_t>(random() % 16)});
    } else {
      nibbles.insert(nibbles.end(),
                     {NC_Literal, static_cast<uint8_t>(random() % 16),
                      static_cast<uint8_t>(random() % 16)});
    }
  }
  while (nibbles.size() < want)
    nibbles.push_back(static_cast<uint8_t>(1 + random() % 13));
  return nibbles;
}

// How a text record of the file breaks, if one does.
enum class Fault {
  kNone,
  kNested,         // a nested repeat somewhere in a body
  kRunsPast,       // a last code that takes a byte after its body
  kRunsPastEnd,    // the same in the file's last body, at the file's end
  kRunsTwoPast,    // a last code that takes two bytes after its body
  kCutBody,        // the file ends inside a body
  kBadPageLater,   // a page check fails after a text that stops
  kBadRecordSoon,  // a record of no type with a body, before texts decoded
  kHugeTexts,      // bodies of the longest repeats, which write the most
  kHugeNested,     // the same with a nested repeat near the end of one
};

// Text records of many sizes (most of them large enough to be handed
// over), each with its keyword record; `fault` breaks one of them, whose
// number is left in `broken_at`.
std::string RandomFile(uint32_t seed, Fault fault, size_t* broken_at) {
  std::mt19937 random(seed);
  HelpFileBuilder b;
  b.Prologue("S", "G", 52, 2)
      .Record(kHeader, HeaderBody9(0, 0, 25, 80, 0))
      .Record(kCompression, CompressionBody(kChars));
  const size_t texts = 20 + random() % 40;
  const size_t broken = random() % texts;
  *broken_at = broken;
  for (size_t t = 0; t < texts; ++t) {
    const unsigned pick = random() % 8;
    const size_t size = pick == 0   ? 1 + random() % 127
                        : pick == 1 ? 20000 + random() % 45536
                                    : 128 + random() % 3000;
    std::vector<uint8_t> codes = RandomCodes(random, size);
    if ((fault == Fault::kHugeTexts || fault == Fault::kHugeNested) &&
        t % 3 == 0) {
      // Repeats of 17 line ends, 34 bytes for 3 nibbles.
      codes.clear();
      while (codes.size() + 3 <= 2 * size) {
        codes.insert(codes.end(), {NC_RepChar, 15, NC_LineEnd});
      }
      while (codes.size() < 2 * size) codes.push_back(NC_LineEnd);
      if (fault == Fault::kHugeNested && t == broken - broken % 3) {
        codes[codes.size() - 7] = NC_RepChar;
        codes[codes.size() - 6] = 1;
        codes[codes.size() - 5] = NC_RepChar;
      }
    }
    if (t == broken) {
      if (fault == Fault::kNested) {
        const size_t at = random() % (codes.size() - 3);
        codes[at] = NC_RepChar;
        codes[at + 1] = 3;
        codes[at + 2] = NC_RepChar;
      } else if (fault == Fault::kRunsPast || fault == Fault::kRunsPastEnd) {
        codes.back() = random() % 2 ? NC_Literal : NC_RepChar;
      }
    }
    if (t == broken && fault == Fault::kRunsPastEnd) {
      b.Record(kText, Nibbles(codes));
      break;
    }
    if (t == broken && fault == Fault::kCutBody) {
      std::string whole =
          HelpFileBuilder(b).Record(kText, Nibbles(codes)).Build();
      return whole.substr(0, whole.size() - 1 - random() % (size - 1 + 1));
    }
    if (t == broken && fault == Fault::kBadRecordSoon) {
      b.Record(200, Bytes().U8(1));
    }
    if (t == broken && fault == Fault::kRunsTwoPast) {
      // A repeat begun in the last high half, of a literal byte: its count
      // and code in the type byte of the record after, whose high half is
      // 15, and its byte after that.
      codes.back() = NC_RepChar;
      b.Record(kText, Nibbles(codes)).Record(0xF3, Bytes());
    } else {
      b.Record(kText, Nibbles(codes));
    }
    const bool bad_page = fault == Fault::kBadPageLater && t == broken + 2;
    b.Record(kKeywords, KeywordBody(0, bad_page ? 7 : 0, {1, 2}));
    if (fault == Fault::kBadPageLater && t == broken) {
      // The text before the failing page check stops first.
      std::string nested = Nibbles({1, NC_RepChar, 0, NC_RepChar}).str();
      b.Record(kText, Bytes().Str(nested + std::string(300, '\x11')));
    }
  }
  return b.Build();
}

struct Outcome {
  int status;
  std::string console, source;
};

Outcome RunOn(const std::string& file, unsigned processors, size_t chunk,
              size_t write_limit = static_cast<size_t>(-1)) {
  MemoryPlatform platform;
  platform.files["HELP.HLP"] = file;
  platform.processors = processors;
  platform.read_chunk = chunk;
  platform.write_limit = write_limit;
  Outcome o;
  o.status = Run({"lorvane", "HELP.HLP"}, platform);
  o.console = platform.console;
  o.source = platform.files["help.hlx"];
  return o;
}

TEST(TextPipelineTest, SameRunOnAnyNumberOfProcessors) {
  const std::vector<std::pair<Fault, const char*>> faults = {
      {Fault::kNone, "none"},
      {Fault::kNested, "nested repeat"},
      {Fault::kRunsPast, "last code runs past its body"},
      {Fault::kRunsPastEnd, "last code runs past the file's end"},
      {Fault::kRunsTwoPast, "last code runs two bytes past its body"},
      {Fault::kCutBody, "file ends in a body"},
      {Fault::kBadPageLater, "page check after a text that stops"},
      {Fault::kBadRecordSoon, "bad record before the texts are decoded"},
      {Fault::kHugeTexts, "texts that outgrow a batch"},
      {Fault::kHugeNested, "a nested repeat in a text that outgrows a batch"},
  };
  for (const auto& [fault, what] : faults) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      size_t broken = 0;
      const std::string file = RandomFile(seed, fault, &broken);
      const Outcome one = RunOn(file, 1, static_cast<size_t>(-1));
      if (fault == Fault::kNone) {
        EXPECT_EQ(one.status, 0);
      }
      for (unsigned processors : {2u, 5u}) {
        for (size_t chunk :
             {static_cast<size_t>(-1), size_t{65536}, size_t{1001}}) {
          const Outcome many = RunOn(file, processors, chunk);
          const std::string where = std::string(what) + ", seed " +
                                    std::to_string(seed) + ", processors " +
                                    std::to_string(processors) + ", chunk " +
                                    std::to_string(chunk);
          EXPECT_EQ(many.status, one.status) << where;
          EXPECT_EQ(many.console, one.console) << where;
          EXPECT_TRUE(many.source == one.source) << where;
        }
      }
    }
  }
}

// A full disk: the help source file holds the same bytes up to the point
// where the write failed, and the run reports the same error.
TEST(TextPipelineTest, FailedWriteKeepsTheSameBytes) {
  size_t broken = 0;
  const std::string file = RandomFile(3, Fault::kNone, &broken);
  const size_t whole = RunOn(file, 1, static_cast<size_t>(-1)).source.size();
  for (size_t limit : {size_t{5000}, whole / 2, whole - 10}) {
    const Outcome one = RunOn(file, 1, static_cast<size_t>(-1), limit);
    const Outcome many = RunOn(file, 4, static_cast<size_t>(-1), limit);
    EXPECT_EQ(many.status, one.status) << limit;
    EXPECT_TRUE(many.source == one.source) << limit;
    EXPECT_TRUE(many.console.ends_with(
        one.console.substr(one.console.rfind("Runtime error"))))
        << limit;
  }
}

// An interrupt stops the run after a record, with every text before it
// written: what a run on one processor stopped at that record leaves. (The
// console bytes of texts in flight are written together, so the interrupt
// lands after a record that the count of console writes does not tell.)
TEST(TextPipelineTest, InterruptWritesEveryTextBeforeIt) {
  // Texts of a batch each, so that their console bytes come in many writes.
  std::mt19937 random(5);
  HelpFileBuilder b;
  b.Prologue("S", "G", 52, 2).Record(kCompression, CompressionBody(kChars));
  for (int t = 0; t < 24; ++t) {
    b.Record(kText, Nibbles(RandomCodes(random, 40000)))
        .Record(kKeywords, KeywordBody(0, 0, {1}));
  }
  const std::string file = b.Build();
  const std::string start = "i'm working  ";
  size_t stopped_with_texts = 0;
  for (size_t at = 4; at <= 40; at += 3) {
    MemoryPlatform platform;
    platform.files["HELP.HLP"] = file;
    platform.processors = 4;
    platform.terminal = true;
    platform.interrupt_at_console_write = at;
    if (lorvane::Run({"lorvane", "HELP.HLP"}, platform) != 255) continue;
    // The records it read: one turn of the indicator each.
    const std::string& console = platform.console;
    const size_t turns =
        (console.size() - console.find(start) - start.size()) / 2;
    if (turns > 3) ++stopped_with_texts;
    MemoryPlatform alone;
    alone.files["HELP.HLP"] = file;
    alone.terminal = true;
    // The console writes before the first record: the empty line, the
    // banner and "i'm working".
    alone.interrupt_at_console_write = 3 + turns;
    EXPECT_EQ(lorvane::Run({"lorvane", "HELP.HLP"}, alone), 255);
    EXPECT_EQ(console, alone.console) << at;
    EXPECT_TRUE(platform.files["help.hlx"] == alone.files["help.hlx"]) << at;
  }
  EXPECT_GT(stopped_with_texts, 0u);
}

}  // namespace
}  // namespace lorvane::testing
