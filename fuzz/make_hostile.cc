// Writes large help files that press every table to the size the format
// allows, for the peak-memory check of hostile_memory.sh:
//
//   make_hostile COMPLETE.HLP INDEX.HLP [EMPTY.HLP]
//
// COMPLETE.HLP decompiles to its end: 16000-entry context tables again and
// again, a 65535-byte tag record of many tags, the largest index that fits
// a record, thousands of keyword records and text records of 65535 bytes.
// INDEX.HLP holds one index record of 32768 entries of 32-character names,
// longer than a record may be, so that the whole list is read before the
// framing check stops the run. EMPTY.HLP holds 300,000 empty text records
// (three bytes each), for the export's memory on screens of no size.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "format/format.h"
#include "help_file_builder.h"

namespace {

using namespace lorvane::testing;
using lorvane::kMaxContexts;
using lorvane::kMaxFollowing;
using lorvane::kMaxIndexEntries;
using lorvane::kMaxRecordBody;
using lorvane::kMaxString;
using lorvane::kMaxTakenOver;
using lorvane::kTakenOverShift;

constexpr char kCodeChars[] = " etaonisrhldu";
constexpr unsigned kScreens = 3000;
constexpr unsigned kHugeTexts = 60;

// 65535 bytes of repeats: each pair of bytes writes 18 line ends.
Bytes HugeText() {
  std::vector<uint8_t> nibbles;
  while (nibbles.size() < 2 * 65534) {
    nibbles.insert(nibbles.end(), {14, 15, 0, 0});
  }
  nibbles.push_back(1);
  nibbles.push_back(2);
  return Nibbles(nibbles);
}

std::string Complete() {
  HelpFileBuilder b;
  b.Prologue(std::string(100000, 'S'), std::string(300, 'G'), 52, 0);
  b.Record(kHeader, HeaderBody9(4, 7, 25, 80, 0));
  b.Record(kCompression, CompressionBody(kCodeChars));
  // Tags: many empty ones, then long ones, for the index entries below.
  Bytes tags;
  unsigned id = 0;
  while (tags.size() + 4 + kMaxString < kMaxRecordBody) {
    if (id % 8 == 0) {
      tags.U16(id).U8(0).Z(std::string(kMaxString, 'x'));
    } else {
      tags.U16(id).U8(0).Z("");
    }
    ++id;
  }
  b.Record(kTags, tags);
  // The most entries a record holds: 3 bytes each, names taken over.
  std::vector<IndexItem> items;
  for (unsigned i = 0; 2 + 3 * (items.size() + 1) <= kMaxRecordBody; ++i) {
    items.push_back({7, "", i % kScreens});
  }
  b.Record(kIndex, IndexBody(items));
  for (int i = 0; i < 30; ++i) {
    b.Record(kContexts, ContextBody(std::vector<uint32_t>(kMaxContexts, 1)));
  }
  // The screens, laid out once to learn their offsets.
  Bytes text = EncodeText(kCodeChars, "  a screen\n");
  std::vector<uint16_t> many(20000);
  for (size_t k = 0; k < many.size(); ++k) many[k] = static_cast<uint16_t>(k);
  std::vector<uint32_t> offsets;
  size_t at = b.Size() + 3 + 2 + 3 * kScreens;
  Bytes screens;
  const Bytes huge = HugeText();
  for (unsigned i = 0; i < kScreens; ++i) {
    offsets.push_back(static_cast<uint32_t>(at));
    const Bytes& body = i < kHugeTexts ? huge : text;
    Bytes keys =
        KeywordBody(0, 0, i % 100 == 0 ? many : std::vector<uint16_t>{1, 2});
    screens.U8(kText).U16(static_cast<unsigned>(body.size())).Append(body);
    screens.U8(kKeywords).U16(static_cast<unsigned>(keys.size())).Append(keys);
    at += 3 + body.size() + 3 + keys.size();
  }
  b.Record(kContexts, ContextBody(offsets));
  b.Raw(screens);
  return b.Build();
}

std::string LongIndex() {
  HelpFileBuilder b;
  b.Prologue("S", "G", 52, 0);
  Bytes body;
  body.U16(kMaxIndexEntries);
  for (unsigned i = 0; i < kMaxIndexEntries; ++i) {
    body.U8(kMaxTakenOver << kTakenOverShift | kMaxFollowing)
        .Str(std::string(kMaxFollowing, static_cast<char>('a' + i % 26)));
    body.U16(i);
  }
  b.RecordWithLength(kIndex, kMaxRecordBody, body);
  return b.Build();
}

std::string EmptyRecords() {
  HelpFileBuilder b;
  b.Prologue("S", "G", 52, 0);
  b.Record(kHeader, HeaderBody9(4, 7, 25, 80, 0));
  b.Record(kCompression, CompressionBody(kCodeChars));
  Bytes records;
  for (int i = 0; i < 300000; ++i) records.U8(kText).U16(0);
  b.Raw(records);
  return b.Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: make_hostile COMPLETE.HLP INDEX.HLP [EMPTY.HLP]\n");
    return 2;
  }
  std::ofstream(argv[1], std::ios::binary) << Complete();
  std::ofstream(argv[2], std::ios::binary) << LongIndex();
  if (argc == 4) std::ofstream(argv[3], std::ios::binary) << EmptyRecords();
  return 0;
}
