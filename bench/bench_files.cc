#include "bench_files.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "format/format.h"
#include "help_file_builder.h"

namespace lorvane::bench {
namespace {

using testing::Bytes;
using testing::HelpFileBuilder;

constexpr uint8_t kLineEndCode = NC_LineEnd;
constexpr uint8_t kSpaceCode = NC_FirstChar;  // kCodeChars[0]
constexpr uint8_t kRepeatCode = NC_RepChar;
constexpr uint8_t kLiteralCode = NC_Literal;
constexpr size_t kMaxBody = kMaxRecordBody;

// A small, fixed pseudo-random sequence, so that every run writes the same
// files.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint32_t state_;
};

constexpr std::array<std::string_view, 48> kWords = {
    "the",    "of",     "and",    "to",      "in",      "is",     "you",
    "that",   "it",     "for",    "on",      "are",     "with",   "as",
    "this",   "be",     "at",     "or",      "file",    "text",   "line",
    "press",  "key",    "screen", "help",    "window",  "cursor", "menu",
    "select", "option", "editor", "command", "program", "value",  "number",
    "string", "record", "index",  "topic",   "See",     "Enter",  "Esc",
    "Tab",    "Use",    "The",    "To",      "If",      "When"};

// The codes of one character: a character code when it has one, else a
// literal byte.
void AppendChar(char c, std::vector<uint8_t>& codes) {
  std::string_view chars(kCodeChars);
  size_t at = chars.find(c);
  if (at != std::string_view::npos) {
    codes.push_back(static_cast<uint8_t>(at + 1));
    return;
  }
  uint8_t b = static_cast<uint8_t>(c);
  codes.insert(codes.end(), {kLiteralCode, static_cast<uint8_t>(b & 15),
                             static_cast<uint8_t>(b >> 4)});
}

// One line of text (or a few blank lines, or a rule), ended.
void AppendLine(Random& random, std::vector<uint8_t>& codes) {
  uint32_t kind = random.Below(16);
  if (kind == 0) {
    // Blank lines: a repeated line end.
    codes.insert(
        codes.end(),
        {kRepeatCode, static_cast<uint8_t>(random.Below(3)), kLineEndCode});
    return;
  }
  if (kind == 1) {
    // A rule of box-drawing characters: repeated literal bytes.
    constexpr uint8_t kRule = 0xC4;
    codes.insert(codes.end(), {kRepeatCode, 1, kSpaceCode});
    for (int i = 0; i < 4; ++i) {
      codes.insert(codes.end(),
                   {kRepeatCode, 15, kLiteralCode, kRule & 15, kRule >> 4});
    }
    codes.push_back(kLineEndCode);
    return;
  }
  if (kind < 6) {
    // Indentation: a repeated blank.
    codes.insert(
        codes.end(),
        {kRepeatCode, static_cast<uint8_t>(random.Below(6)), kSpaceCode});
  }
  size_t width = 0;
  size_t limit = 50 + random.Below(26);
  while (width < limit) {
    std::string_view word =
        kWords[random.Below(static_cast<uint32_t>(kWords.size()))];
    for (char c : word) AppendChar(c, codes);
    width += word.size();
    uint32_t after = random.Below(24);
    if (after == 0) {
      // Two blanks after a full stop.
      AppendChar('.', codes);
      codes.insert(codes.end(), {kRepeatCode, 0, kSpaceCode});
      width += 3;
    } else if (after == 1) {
      AppendChar(',', codes);
      codes.push_back(kSpaceCode);
      width += 2;
    } else if (after == 2) {
      // The literal byte 1, which writes nothing.
      codes.insert(codes.end(), {kLiteralCode, 1, 0});
      codes.push_back(kSpaceCode);
      width += 1;
    } else {
      codes.push_back(kSpaceCode);
      width += 1;
    }
  }
  codes.push_back(kLineEndCode);
}

// Collects small pieces and hands them to the sink in large ones.
class ChunkedSink {
 public:
  explicit ChunkedSink(const Sink& sink) : sink_(sink) {}
  ~ChunkedSink() { Flush(); }
  void Add(const std::string& bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= kChunk) Flush();
  }
  void Flush() {
    if (!buffer_.empty()) sink_(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr size_t kChunk = 1 << 20;
  const Sink& sink_;
  std::string buffer_;
};

// Record bytes on their own, ready to hand to a sink.
std::string RecordBytes(uint8_t type, const Bytes& body) {
  return HelpFileBuilder().Record(type, body).Build();
}

// The prologue and the header and compression records.
HelpFileBuilder FileStart() {
  HelpFileBuilder b;
  b.Prologue("TURBO PASCAL HELP FILE.", "$*$* &&&&$*$", 52, 2);
  b.Record(testing::kHeader, testing::HeaderBody9(0, 0, 25, 80, 0));
  b.Record(testing::kCompression, testing::CompressionBody(kCodeChars));
  return b;
}

}  // namespace

std::string TextBody(size_t size, uint32_t seed) {
  Random random(seed);
  const size_t nibbles = 2 * size;
  std::vector<uint8_t> codes;
  codes.reserve(nibbles);
  std::vector<uint8_t> line;
  for (;;) {
    line.clear();
    AppendLine(random, line);
    if (codes.size() + line.size() > nibbles) break;
    codes.insert(codes.end(), line.begin(), line.end());
  }
  // Fill the rest with words of one-nibble codes, so that the last code
  // ends in the body's last byte.
  constexpr std::string_view kFill = "see the list\n";
  for (size_t i = 0; codes.size() < nibbles; ++i) {
    char c = kFill[i % kFill.size()];
    codes.push_back(c == '\n' ? kLineEndCode
                              : static_cast<uint8_t>(
                                    std::string_view(kCodeChars).find(c) + 1));
  }
  return testing::Nibbles(codes).str();
}

void WriteTextHeavy(uint64_t target_bytes, const Sink& sink) {
  constexpr int kDistinctBodies = 16;
  std::vector<std::string> texts;
  for (int i = 0; i < kDistinctBodies; ++i) {
    texts.push_back(
        RecordBytes(testing::kText, Bytes().Str(TextBody(kMaxBody, 7 + i))));
  }
  const std::string keywords =
      RecordBytes(testing::kKeywords, testing::KeywordBody(0, 0, {1, 2, 3}));
  const uint64_t stride = texts[0].size() + keywords.size();

  HelpFileBuilder start = FileStart();
  const uint64_t before_context = start.Size();
  const uint64_t pairs = std::max<uint64_t>(
      1, (target_bytes - std::min(target_bytes, before_context)) / stride + 1);
  // Context offsets are 24 bits wide: screens beyond 16 MiB stay out.
  std::vector<uint32_t> offsets;
  size_t count = std::min<uint64_t>(pairs, kMaxContexts);
  for (;; --count) {
    uint64_t first = before_context + 3 + 2 + 3 * count;
    if (count == 0 || first + (count - 1) * stride < (1u << 24)) {
      for (size_t i = 0; i < count; ++i) {
        offsets.push_back(static_cast<uint32_t>(first + i * stride));
      }
      break;
    }
  }
  start.Record(testing::kContexts, testing::ContextBody(offsets));
  sink(start.Build());
  ChunkedSink out(sink);
  for (uint64_t i = 0; i < pairs; ++i) {
    out.Add(texts[i % kDistinctBodies]);
    out.Add(keywords);
  }
}

void WriteRepeatHeavy(uint64_t target_bytes, const Sink& sink) {
  // Repeats of 17 line ends: 34 bytes for every 3 nibbles.
  std::vector<uint8_t> codes;
  while (codes.size() + 3 <= 2 * kMaxBody) {
    codes.insert(codes.end(), {kRepeatCode, 15, kLineEndCode});
  }
  while (codes.size() < 2 * kMaxBody) codes.push_back(kSpaceCode);
  const std::string text = RecordBytes(testing::kText, testing::Nibbles(codes));
  const std::string keywords =
      RecordBytes(testing::kKeywords, testing::KeywordBody(0, 0, {1}));
  sink(FileStart().Build());
  ChunkedSink out(sink);
  for (uint64_t written = 0; written < target_bytes;
       written += text.size() + keywords.size()) {
    out.Add(text);
    out.Add(keywords);
  }
}

void WriteTinyRecords(uint64_t record_count, const Sink& sink) {
  sink(FileStart().Build());
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < 8; ++i) {
    texts.push_back(
        RecordBytes(testing::kText, Bytes().Str(TextBody(4 + i, i))));
  }
  std::vector<std::string> keywords;
  for (uint16_t n = 0; n < 4; ++n) {
    std::vector<uint16_t> values(n, static_cast<uint16_t>(100 + n));
    keywords.push_back(
        RecordBytes(testing::kKeywords, testing::KeywordBody(0, 0, values)));
  }
  ChunkedSink out(sink);
  for (uint64_t i = 0; i < record_count; ++i) {
    switch (i % 4) {
      case 0:
      case 2:
        out.Add(RecordBytes(static_cast<uint8_t>(7 + (i / 4) % 249), Bytes()));
        break;
      case 1:
        out.Add(texts[(i / 4) % texts.size()]);
        break;
      default:
        out.Add(keywords[(i / 4) % keywords.size()]);
        break;
    }
  }
}

namespace {

// Every name of the worst case is this word: the first entry spells it, the
// others take it over whole, so that each entry is 3 bytes.
constexpr std::string_view kIndexName = "topic";

}  // namespace

size_t WorstCaseIndexEntries() {
  size_t first = 1 + kIndexName.size() + 2;
  return 1 + (kMaxBody - 2 - first) / 3;
}

void WriteKeywordWorstCase(uint64_t keyword_records, bool matching,
                           const Sink& sink) {
  HelpFileBuilder b = FileStart();
  constexpr unsigned kScreen = 0;
  const unsigned index_screen = matching ? kScreen : kScreen + 1;
  std::vector<testing::IndexItem> items;
  items.push_back({0, std::string(kIndexName), index_screen});
  const unsigned taken = static_cast<unsigned>(kIndexName.size());
  while (items.size() < WorstCaseIndexEntries()) {
    items.push_back({taken, "", index_screen});
  }
  b.Record(testing::kIndex, testing::IndexBody(items));
  // Tags for entries 0 to 15999, the one of entry 0 last in the file.
  std::vector<testing::Tag> tags;
  for (unsigned id = kWorstCaseTags; id-- > 0;) {
    tags.push_back({id, id == 0 ? "worst case" : ""});
  }
  b.Record(testing::kTags, testing::TagBody(tags));
  const std::string text =
      RecordBytes(testing::kText, Bytes().Str(TextBody(64, 1)));
  b.Record(testing::kContexts,
           testing::ContextBody({static_cast<uint32_t>(b.Size() + 3 + 2 + 3)}));
  b.Raw(Bytes().Str(text));
  sink(b.Build());
  const std::string keywords =
      RecordBytes(testing::kKeywords, testing::KeywordBody(0, 0, {42}));
  ChunkedSink out(sink);
  for (uint64_t i = 0; i < keyword_records; ++i) out.Add(keywords);
}

}  // namespace lorvane::bench

namespace lorvane::bench {

void WriteRealistic(uint64_t target_bytes, const Sink& sink) {
  Random random(2024);
  auto word = [&]() {
    return std::string(kWords[random.Below(kWords.size())]);
  };
  testing::HelpFileContents c;
  c.format_version = 52;
  c.version_byte = 2;
  c.main_index = 0;
  c.tags = {{kDescriptionTag, "Realistic benchmark help"}};
  // About 0.75 help-file bytes per byte of text.
  const uint64_t text_bytes = target_bytes * 4 / 3;
  uint64_t written = 0;
  unsigned number = 0;
  while (written < text_bytes && number + 3 < kMaxContexts) {
    testing::ScreenContents screen;
    const unsigned pages = random.Below(8) == 0 ? 2 : 1;
    for (unsigned p = 0; p < pages; ++p) {
      std::string text = " " + word() + " " + word() + "\n";
      text += " " + std::string(30, '\xC4') + "\n";
      const unsigned lines = 12 + random.Below(24);
      for (unsigned l = 0; l < lines; ++l) {
        std::string line;
        if (random.Below(7) == 0) {
          line = "\n";
        } else {
          // Words up to a width of 60 to 74, never past the screen's 80
          // (the link marks take no room).
          size_t width = 0;
          while (width < 60 + random.Below(15)) {
            std::string next = word() + (random.Below(12) == 0 ? ", " : " ");
            if (width + next.size() > 80) break;
            width += next.size();
            // A link, as shown; the keywords that the links take are
            // given on the screen's last page, so only it has links.
            if (random.Below(80) == 0 && p + 1 == pages) {
              next = "\x02" + next.substr(0, next.find_first_of(", ")) +
                     "\x02" + next.substr(next.find_first_of(", "));
            }
            line += next;
          }
          line.back() = '\n';
        }
        text += line;
      }
      if (random.Below(5) == 0) text += "\n  See also:\n    " + word() + "\n";
      written += text.size();
      screen.pages.push_back(std::move(text));
    }
    // A keyword for each link, as the links of a real file have: they take
    // the keywords in order.
    const std::string& last = screen.pages.back();
    for (auto k = std::count(last.begin(), last.end(), '\x02') / 2; k > 0;
         --k) {
      screen.keywords.push_back(static_cast<uint16_t>(random.Below(3000)));
    }
    std::string name = word();
    name[0] = static_cast<char>(name[0] - 32);
    c.index.push_back({name + " " + word(), number});
    if (random.Below(3) == 0) c.index.push_back({word(), number});
    number += pages;
    c.screens.push_back(std::move(screen));
  }
  std::stable_sort(c.index.begin(), c.index.end(),
                   [](const testing::IndexName& a,
                      const testing::IndexName& b) { return a.name < b.name; });
  sink(testing::BuildHelpFile(c));
}

}  // namespace lorvane::bench
