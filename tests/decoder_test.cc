#include <gtest/gtest.h>

#include <random>

#include "driver/run.h"
#include "help_file_builder.h"
#include "io/hex.h"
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
  b.Record(5, CompressionBody(kChars)).Record(2, body);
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
  };
  for (const Case& c : cases) {
    RunResult r = RunInMemory(TextFile(c.body));
    EXPECT_EQ(r.status, 0) << c.what << r.console;
    EXPECT_EQ(Decoded(r), c.text) << c.what;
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
  b.Record(5, CompressionBody(kChars))
      .Record(2, Bytes().U8(0xF1))
      .Raw(Bytes().U8(0x34).U8(0x21));
  RunResult r = RunInMemory(b.Build());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console, ConsoleStart() + "\b\\30 29 0000001Eh: bad record\r\n");
  EXPECT_EQ(Decoded(r), "x\x34");
}

TEST(DecoderTest, WithoutCompressionInfoCodesWriteZeroBytes) {
  RunResult r = RunInMemory(Started().Record(2, Nibbles({1, 13})).Build());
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
  // Nibble values weighted so that repeats, literals and the dropped byte 1
  // all come often; now and then a nested repeat.
  auto nibble = [&]() -> uint8_t {
    unsigned r = static_cast<unsigned>(rng() % 100);
    if (r < 55) return static_cast<uint8_t>(1 + rng() % 13);
    if (r < 65) return 0;
    if (r < 80) return 15;
    return 14;
  };
  for (int round = 0; round < 300; ++round) {
    const size_t length = round % 10 == 0 ? 8192 + rng() % 30000 : rng() % 600;
    std::string body;
    for (size_t i = 0; i < length; ++i) {
      uint8_t low = nibble(), high = nibble();
      if (rng() % 8 != 0 && (low == 14 || high == 14)) {
        // Keep most repeats well-formed: their code nibble is not 14.
        if (high == 14) high = static_cast<uint8_t>(1 + rng() % 13);
      }
      body += static_cast<char>(low | high << 4);
    }
    // Bytes after the body: a run past it reads them.
    std::string after;
    for (int i = 0; i < 8; ++i) after += static_cast<char>(rng() % 256);
    HelpFileBuilder b = Started();
    b.Record(5, CompressionBody(kChars)).Record(2, Bytes().Str(body));
    const std::string file = b.Build() + after;
    const size_t body_start = b.Build().size() - length;
    const Reference want = ReferenceDecode(body + after, length);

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
}

}  // namespace
}  // namespace lorvane::testing
