// Writes the fuzzer's seed corpus: small help files that together hold
// every record type in every layout that FormatVersion chooses, a few that
// end in each fatal report, and a few cut short.
//
//   make_fuzz_seeds DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/format.h"
#include "help_file_builder.h"

namespace {

using namespace lorvane::testing;

constexpr char kCodeChars[] = " etaonisrhldu";

HelpFileContents Screens(uint8_t format_version, uint8_t version_byte) {
  HelpFileContents contents;
  contents.format_version = format_version;
  contents.version_byte = version_byte;
  contents.options = 4;
  contents.left_margin = 1;
  contents.main_index = 1;
  contents.screens = {
      {{"  Contents\n\n  one\n  two\n"}, {1, 2}},
      {{"  Page one\n=========\n", "  Page two\x01\xB0\xB0\xB0\n"}, {0}},
      {{"\n\n\nthe end"}, {}},
  };
  contents.index = {
      {"Contents", 0}, {"Content list", 0}, {"Pages", 1}, {"End", 3}};
  contents.tags = {
      {lorvane::kDescriptionTag, "seed help"}, {1, "contents"}, {2, "pages"}};
  return contents;
}

// Format 4 with another version byte: the 5-byte header record and the
// old keyword layout.
std::string Format4() {
  HelpFileBuilder b;
  b.Prologue("STAMP", "SIG", 4, 1);
  b.Record(kHeader, HeaderBody5(4, 25, 80, 2));
  b.Record(kCompression, CompressionBody(kCodeChars));
  Bytes text = EncodeText(kCodeChars, "  a screen\n  of text\n");
  Bytes keys = OldKeywordBody(0, {{1, 3, 9, 7}, {2, 1, 0, 8}});
  size_t first = b.Size() + 3 + 2 + 3 * 2;
  size_t second = first + 3 + text.size() + 3 + keys.size();
  b.Record(kContexts, ContextBody({static_cast<uint32_t>(first),
                                   static_cast<uint32_t>(second)}));
  for (int i = 0; i < 2; ++i) {
    b.Record(kText, text);
    b.Record(kKeywords, keys);
  }
  return b.Build();
}

// Every nibble code and repeat kind, a record of an unknown type with an
// empty body and the other lists, in one small file.
std::string Mixed() {
  HelpFileBuilder b;
  b.Prologue("", "", 52, 0);
  b.Record(kHeader, HeaderBody9(0, 0, 25, 80, 0));
  b.Record(kCompression, CompressionBody(kCodeChars));
  b.Record(
      kTags,
      TagBody({{lorvane::kDescriptionTag, ""}, {0, "t0"}, {0, "t0 again"}}));
  b.Record(kIndex, IndexBody({{0, "alpha", 0}, {3, "ha", 0}, {7, "", 9}}));
  b.Record(9, Bytes());
  b.Record(kText, Nibbles({1,  2, 14, 3, 1,  0, 15, 1,  4,  0,   14,
                           15, 0, 14, 0, 15, 1, 0,  13, 15, 0x0, 0x1}));
  b.Record(kKeywords, KeywordBody(0, 0, {3, 4, 65535}));
  b.Record(kIndex, IndexBody(40000, {}));
  b.Record(kContexts, ContextBody({}));
  return b.Build();
}

struct Seed {
  std::string name;
  std::string bytes;
};

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  for (auto [fv, vb] : std::vector<std::pair<uint8_t, uint8_t>>{{2, 0},
                                                                {3, 1},
                                                                {4, 2},
                                                                {41, 0},
                                                                {5, 0},
                                                                {51, 0},
                                                                {52, 2},
                                                                {6, 0},
                                                                {200, 2}}) {
    seeds.push_back({"screens-" + std::to_string(fv) + "-" + std::to_string(vb),
                     BuildHelpFile(Screens(fv, vb))});
  }
  seeds.push_back({"format-4", Format4()});
  seeds.push_back({"mixed", Mixed()});

  // One per fatal report.
  auto prologue = [](uint8_t fv) {
    HelpFileBuilder b;
    b.Prologue("S", "G", fv, 0);
    return b;
  };
  seeds.push_back({"fatal-stamp", Bytes().Z("S").U8(27).Z("G").str()});
  seeds.push_back(
      {"fatal-record", prologue(52).Record(9, Bytes().U8(1)).Build()});
  seeds.push_back(
      {"fatal-old-format",
       prologue(1).Record(kHeader, HeaderBody5(0, 1, 1, 0)).Build()});
  seeds.push_back(
      {"fatal-comptype",
       prologue(52).Record(kCompression, CompressionBody("", 3)).Build()});
  seeds.push_back({"fatal-contexts",
                   prologue(52).Record(kContexts, Bytes().U16(16001)).Build()});
  seeds.push_back(
      {"fatal-down-context", prologue(52)
                                 .Record(kKeywords, KeywordBody(0, 5, {}))
                                 .Record(kText, Bytes())
                                 .Build()});
  seeds.push_back(
      {"fatal-up-context",
       prologue(52).Record(kKeywords, KeywordBody(3, 0, {})).Build()});
  seeds.push_back(
      {"fatal-nested",
       prologue(52).Record(kText, Nibbles({14, 0, 14, 0})).Build()});

  // Cut short: in the prologue, in a record header, inside a body.
  std::string whole = BuildHelpFile(Screens(52, 0));
  seeds.push_back({"short-prologue", whole.substr(0, 10)});
  seeds.push_back({"short-header", whole.substr(0, whole.size() / 2)});
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const Seed& seed : Seeds()) {
    std::ofstream out(dir / seed.name, std::ios::binary);
    out << seed.bytes;
    if (!out) return 1;
  }
  return 0;
}
