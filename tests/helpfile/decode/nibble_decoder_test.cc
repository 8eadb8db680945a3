#include <gtest/gtest.h>

#include <random>

#include "help_file_builder.h"
#include "io/hex.h"
#include "lorvane/run.h"
#include "memory_platform.h"
#include "run_support.h"
#include "test_files.h"

namespace lorvane::testing {
namespace {

// CodeChars: code 1 is x, 2 is y, 3 is A ... so that every code shows.
const char kChars[] = "xyABCDEFGHIJK";

// A file with a compression record and one text record of `body`; the text
// record starts at position 25.
std::string TextFile(const Bytes& body) {
  HelpFileBuilder b = Started();
  b.Record(kCompression, CompressionBody(kChars)).Record(kText, body);
  return b.Build();
}

// The decoded text of a text record, after its opening line.
std::string Decoded(const RunResult& r) {
  const std::string opening = "\r\n\r\n;SCREEN noscreen25\r\n";
  std::string body = Body(r, PrologueLines52().size());
  EXPECT_TRUE(body.starts_with(opening)) << body;
  body = body.substr(std::min(body.size(), opening.size()));
  if (body.ends_with(kClosing)) body.resize(body.size() - strlen(kClosing));
  return body;
}

TEST(DecoderTest, DecodesEveryKindOfCode) {
  struct Case {
    const char* what;
    Bytes body;
    std::string text;
  };
  const Case cases[] = {
      {"worked example", Bytes().U8(0x21).U8(0x3E).U8(0x01).U8(0x1F).U8(0x04),
       "xyxxxxx\r\nA\r\n"},
      {"low half first", Bytes().U8(0x5A), "HC"},
      {"repeat of 2", Nibbles({14, 0, 2, 1}), "yyx"},
      {"repeat of 17", Nibbles({14, 15, 1, 2}), std::string(17, 'x') + "y"},
      {"repeated line ends", Nibbles({14, 3, 0, 1}), "\r\n\r\n\r\n\r\n\r\nx"},
      {"repeated literal", Nibbles({14, 1, 15, 10, 4, 0}), "JJJ\r\n"},
      {"lone byte 1 dropped", Nibbles({1, 15, 1, 0, 2, 0}), "xy\r\n"},
      {"repeated byte 1 kept", Nibbles({14, 0, 15, 1, 0, 0}), "\x01\x01\r\n"},
      {"literal bytes untranslated",
       Nibbles({15, 0, 0, 15, 10, 0, 15, 13, 0, 15, 10, 1, 0, 0}),
       std::string("\0\n\r\x1A", 4) + "\r\n\r\n"},
      {"empty body", Bytes(), ""},
      // The last high half is decoded after the loop.
      {"single byte 01", Bytes().U8(0x01), "x\r\n"},
      {"single byte 10", Bytes().U8(0x10), "\r\nx"},
      // A literal begun in the high half of the byte before uses both
      // halves of the last byte: nothing is left to decode.
      {"both halves of last byte", Nibbles({1, 15, 1, 4}), "xA"},
      {"lone bytes 1 in a row", Nibbles({15, 1, 0, 15, 1, 0, 15, 1, 0, 2}),
       "y"},
      {"lone byte 1 after a character", Nibbles({2, 15, 1, 0, 1, 15, 1, 0}),
       "yx"},
      {"lone byte 1 between repeats",
       Nibbles({14, 0, 15, 1, 0, 15, 1, 0, 14, 1, 1}), "\x01\x01xxx\r\n"},
  };
  // Each case three ways: as the whole body; with reads of one byte, so
  // that every code is decoded one nibble at a time; and in the middle of
  // a large body of "xy" bytes, which goes through the wide table, at each
  // of the three nibble alignments of its groups.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = RunInMemory(TextFile(c.body));
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(Decoded(r), c.text);

    MemoryPlatform platform;
    platform.read_chunk = 1;
    platform.files["HELP.HLP"] = TextFile(c.body);
    EXPECT_EQ(lorvane::Run({"lorvane", "HELP.HLP"}, platform), 0);
    RunResult one_byte;
    one_byte.source = platform.files["help.hlx"];
    EXPECT_EQ(Decoded(one_byte), c.text) << "reads of one byte";

    for (size_t filler : {4098u, 4099u, 4100u}) {
      const std::string xy(filler, '\x21');
      std::string around;
      for (size_t i = 0; i < filler; ++i) around += "xy";
      RunResult large =
          RunInMemory(TextFile(Bytes().Str(xy).Append(c.body).Str(xy)));
      EXPECT_EQ(large.status, 0) << large.console;
      EXPECT_EQ(Decoded(large), around + c.text + around)
          << "in a large body after " << filler << " bytes";
    }
  }
}

TEST(DecoderTest, NestedRepeatStopsAfterTheByteThatHoldsIt) {
  // The text record's body starts at 28; the nested code 14 is in the high
  // half of its second byte, whatever the count nibble.
  for (uint8_t count : {uint8_t{0}, uint8_t{9}, uint8_t{15}}) {
    RunResult r = RunInMemory(TextFile(Nibbles({1, 14, count, 14, 1, 1})));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.console,
              ConsoleStart() + "\b\\0000001Eh: NC_RepChar nested\r\n");
    EXPECT_EQ(Decoded(r), "x");
  }
}

TEST(DecoderTest, CodeRunningPastTheBodyEndsTheRecord) {
  // The literal begun in the body's last high half takes the next byte of
  // the file; its byte is written, no further code is decoded, and the
  // framing check reports the record one byte long.
  HelpFileBuilder b = Started();
  b.Record(kCompression, CompressionBody(kChars))
      .Record(kText, Bytes().U8(0xF1))
      .Raw(Bytes().U8(0x34).U8(0x21));
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console, ConsoleStart() + "\b\\30 29 0000001Eh: bad record\r\n");
  EXPECT_EQ(Decoded(r), "x\x34");
}

TEST(DecoderTest, WithoutCompressionInfoCodesWriteZeroBytes) {
  RunResult r = RunInMemory(Started().Record(kText, Nibbles({1, 13})).Build());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.source.find(std::string("\r\n;SCREEN noscreen7\r\n\0\0", 23) +
                          kClosing),
            std::string::npos);
}

TEST(DecoderTest, LongTextsRoundTripThroughTheBuilder) {
  // Large bodies cross the input and output buffers' edges.
  std::string text;
  for (int i = 0; text.size() < 50000; ++i) {
    text += "Line " + std::to_string(i) + ": the quick brown fox ";
    text += std::string(static_cast<size_t>(i % 20), i % 3 ? '-' : '\n');
    text += static_cast<char>(128 + i % 128);
  }
  Bytes body = EncodeText(kChars, text);
  ASSERT_LE(body.size(), 65535u);
  RunResult r = RunInMemory(TextFile(body));
  EXPECT_EQ(r.status, 0);
  std::string expected;
  for (char c : text)
    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(Decoded(r), expected);
}

// The decoding rules, code by code, as a reference for the decoder: the
// text a body decodes to, and whether its last code ran past the body (then
// the record is one or more bytes too long) or a repeat was nested.
struct Reference {
  std::string text;
  size_t consumed = 0;  // bytes read from body and what follows
  bool nested = false;
};

Reference ReferenceDecode(const std::string& bytes, size_t body_length) {
  Reference r;
  bool need = true;
  uint8_t held = 0;
  long left = static_cast<long>(body_length);
  auto next = [&]() -> uint8_t {
    if (!need) {
      need = true;
      return held;
    }
    uint8_t b = static_cast<uint8_t>(bytes.at(r.consumed++));
    --left;
    held = static_cast<uint8_t>(b >> 4);
    need = false;
    return b & 15;
  };
  auto put = [&](uint8_t code) {
    r.text +=
        code == 0 ? std::string("\r\n") : std::string(1, kChars[code - 1]);
  };
  auto step = [&]() {
    uint8_t n = next();
    if (n < 14) {
      put(n);
    } else if (n == 14) {
      int times = next() + 2;
      uint8_t c = next();
      if (c == 14) {
        r.nested = true;
        return;
      }
      uint8_t b = 0;
      if (c == 15) {
        b = next();
        b = static_cast<uint8_t>(b | next() << 4);
      }
      for (int i = 0; i < times; ++i) {
        if (c == 15) {
          r.text += static_cast<char>(b);
        } else {
          put(c);
        }
      }
    } else {
      uint8_t b = next();
      b = static_cast<uint8_t>(b | next() << 4);
      if (b != 1) r.text += static_cast<char>(b);
    }
  };
  while (left > 0 && !r.nested) step();
  if (!r.nested && !need && left == 0) step();
  return r;
}

TEST(DecoderTest, MatchesTheCodeByCodeRulesOnRandomBodies) {
  std::mt19937 rng(1222);
  auto pick = [&](unsigned n) { return static_cast<uint8_t>(rng() % n); };
  // A literal byte, the byte 1 in about one case of five.
  auto literal = [&](std::vector<uint8_t>& nibbles) {
    const uint8_t b = pick(5) == 0 ? 1 : pick(256);
    nibbles.push_back(b & 15);
    nibbles.push_back(static_cast<uint8_t>(b >> 4));
  };
  // Bodies built from codes: characters, line ends, literals and repeats
  // whose code is never 14, so that nearly every byte is decoded; in a few
  // rounds a nested repeat late in the body.
  size_t body_bytes = 0, decoded_bytes = 0;
  for (int round = 0; round < 300; ++round) {
    const size_t length = round % 10 == 0 ? 8192 + rng() % 30000 : rng() % 600;
    std::vector<uint8_t> nibbles;
    bool nest = round % 25 == 7;
    while (nibbles.size() < 2 * length) {
      if (nest && nibbles.size() >= 2 * length * 9 / 10) {
        nibbles.insert(nibbles.end(), {14, pick(16), 14});
        nest = false;
        continue;
      }
      const unsigned r = pick(100);
      if (r < 55) {
        nibbles.push_back(static_cast<uint8_t>(1 + pick(13)));
      } else if (r < 65) {
        nibbles.push_back(0);
      } else if (r < 80) {
        nibbles.push_back(15);
        literal(nibbles);
      } else {
        nibbles.push_back(14);
        nibbles.push_back(pick(16));
        const unsigned c = pick(15);  // 0 to 13, or 14 for a literal
        if (c == 14) {
          nibbles.push_back(15);
          literal(nibbles);
        } else {
          nibbles.push_back(static_cast<uint8_t>(c));
        }
      }
    }
    // Cut to `length` bytes: the last code may run past the body into the
    // bytes after it.
    std::string body = Nibbles(nibbles).str().substr(0, length);
    std::string after;
    for (int i = 0; i < 8; ++i) after += static_cast<char>(rng() % 256);
    HelpFileBuilder b = Started();
    b.Record(kCompression, CompressionBody(kChars))
        .Record(kText, Bytes().Str(body));
    const std::string file = b.Build() + after;
    const size_t body_start = b.Build().size() - length;
    const Reference want = ReferenceDecode(body + after, length);
    body_bytes += length;
    decoded_bytes += std::min(want.consumed, length);

    const size_t chunks[] = {1, 3, 4096, static_cast<size_t>(-1)};
    const size_t chunk = chunks[round % 4];
    MemoryPlatform platform;
    platform.read_chunk = chunk;
    platform.files["HELP.HLP"] = file;
    int status = lorvane::Run({"lorvane", "HELP.HLP"}, platform);
    std::string source = platform.files["help.hlx"];
    const std::string opening = ";SCREEN noscreen25\r\n";
    size_t text_at = source.find(opening) + opening.size();
    std::string got = source.substr(text_at);
    SCOPED_TRACE("round " + std::to_string(round) + ", body " +
                 std::to_string(length) + ", chunk " + std::to_string(chunk));
    if (want.nested) {
      EXPECT_EQ(status, 255);
      EXPECT_TRUE(platform.console.ends_with(
          HexLong(static_cast<uint32_t>(body_start + want.consumed)) +
          "h: NC_RepChar nested\r\n"));
      EXPECT_EQ(got, want.text);
    } else if (want.consumed > length) {
      // The framing check reports the record that ran long.
      EXPECT_EQ(status, 255);
      EXPECT_TRUE(platform.console.ends_with(
          std::to_string(body_start + want.consumed) + " " +
          std::to_string(body_start + length) + " " +
          HexLong(static_cast<uint32_t>(body_start + want.consumed)) +
          "h: bad record\r\n"))
          << platform.console.substr(platform.console.size() - 60);
      EXPECT_EQ(got, want.text);
    } else {
      // The bytes after the body are read as a record of a random type:
      // whatever that gives, the text comes first.
      EXPECT_EQ(got.substr(0, want.text.size()), want.text);
    }
  }
  // The bodies test the decoder only where they are decoded.
  EXPECT_GT(decoded_bytes, body_bytes / 10 * 9);
}

}  // namespace
}  // namespace lorvane::testing
