// The help-file reader on its own: the events it emits, in reading order,
// the report a stop carries, and the decoder's fast steps against its plain
// step.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/fatal_error.h"
#include "format/help_handler.h"
#include "help_file_builder.h"
#include "helpfile/decode/nibble_decoder.h"
#include "helpfile/read/fatal_report.h"
#include "helpfile/read/read_help_file.h"
#include "io/input_buffer.h"
#include "io/memory_input.h"
#include "io/output_buffer.h"
#include "test_files.h"

namespace lorvane::testing {
namespace {

// Output file kept in memory. An OutputBuffer over it hands its bytes on only when it writes out,
// so `bytes` is complete only after a Flush of that buffer.
class StringOutput : public OutputFile {
 public:
  void Write(const char* data, size_t size) override {
    bytes.append(data, size);
  }
  void Close() override {}
  std::string bytes;
};

// Writes every event as a short line, the screen text included.
class Recorder : public HelpHandler {
 public:
  Recorder() : text_(file_) {}
  // The flush has to come first: lines still held in `text_` are not yet in `file_.bytes`, and the
  // log would lack its end.
  std::string Log() {
    text_.Flush();
    return file_.bytes;
  }

  void Stamp(std::string_view s) override { Add("stamp " + std::string(s)); }
  void Signature(std::string_view s) override {
    Add("signature " + std::string(s));
  }
  void Version(uint8_t format, uint8_t version, int32_t at) override {
    Add("version " + std::to_string(format) + " " + std::to_string(version) +
        " at " + std::to_string(at));
  }
  // A header without a main index screen is logged as 9999, as the old-layout case of
  // EventsInReadingOrder expects.
  void Header(const HeaderFields& f) override {
    Add("header " + std::to_string(f.options) + " " + std::to_string(f.height) +
        "x" + std::to_string(f.width) + " margin " +
        std::to_string(f.left_margin) + " main " +
        std::to_string(f.main_index_screen.value_or(9999)));
  }
  // Logs only the character for code 1, enough to show that the table arrived: with kChars that is
  // 'a'.
  void Compression(const CompressionInfo& info) override {
    Add("compression " + std::string(1, static_cast<char>(info.CodeChar(1))));
  }
  void Contexts(std::span<const uint32_t> offsets) override {
    Add("contexts " + std::to_string(offsets.size()));
  }
  // Logged apart from ScreenOpening, so a stop between the two shows: the bad page case below ends
  // in "[text]" with no opening line.
  void TextRecord() override { Add("text"); }
  void ScreenOpening(const ScreenStart& s) override {
    Add("opening " + std::to_string(static_cast<int>(s.kind)) + " " +
        std::to_string(s.number) + " " + std::to_string(s.offset));
  }
  // Hands out the very buffer that Add writes to, so decoded text lands between the "opening" and
  // "text end" lines in the order it was produced. It carries no brackets, which tells it from the
  // events.
  OutputBuffer& ScreenText() override { return text_; }
  void ScreenTextEnd() override { Add("text end"); }
  void OldKeywordsBegin(unsigned count) override {
    Add("old keywords " + std::to_string(count));
  }
  void OldKeywordEntry(const lorvane::OldKeyword& k) override {
    Add("old keyword " + std::to_string(k.value) + " " +
        std::to_string(k.line) + "," + std::to_string(k.first_column) + "-" +
        std::to_string(k.last_column));
  }
  void PageLinks(uint16_t up, uint16_t down) override {
    Add("links " + std::to_string(up) + " " + std::to_string(down));
  }
  void Keyword(uint16_t v) override { Add("keyword " + std::to_string(v)); }
  void ScreenTag(std::string_view t) override { Add("tag " + std::string(t)); }
  void ScreenIndexName(std::string_view n) override {
    Add("index " + std::string(n));
  }
  void MainIndex() override { Add("main index"); }
  void EndScreen() override { Add("end screen"); }
  void IndexList(const std::vector<IndexEntry>& e) override {
    Add("index list " + std::to_string(e.size()));
  }
  void Description(std::string_view t) override {
    Add("description " + std::string(t));
  }
  // The count takes in descriptions too: a description and one tag log "tag list 2".
  void TagList(const std::vector<TagEntry>& e) override {
    Add("tag list " + std::to_string(e.size()));
  }
  void EndOfHelpFile() override { Add("end"); }

 private:
  void Add(const std::string& line) { text_.Line("[" + line + "]"); }

  // Must stay declared before `text_`, which is built on it: members are constructed in this order
  // and destroyed in reverse.
  StringOutput file_;
  OutputBuffer text_;
};

// Characters for codes 1 to 13, so nibble 1 decodes to 'a' and 13 to 'm'; nibble 0 is the line
// end.
constexpr char kChars[] = "abcdefghijklm";

// Reads `file` to its end or its stop; the stop's report, if any, in `stop`.
std::string ReadAll(const std::string& file, std::string* stop = nullptr) {
  MemoryInput in(file);
  Recorder recorder;
  try {
    ReadHelpFile(in, recorder);
    // Called here and not by the reader, so "[end]" in a log means that ReadHelpFile returned
    // without a stop.
    recorder.EndOfHelpFile();
  } catch (const FatalErrorStop& e) {
    // Position, message and record end, with -1 for a stop that has no record end: "17 bad record
    // 13" or "30 NC_RepChar nested -1".
    if (stop) {
      *stop = std::to_string(e.position()) + " " + std::string(e.message()) +
              " " + std::to_string(e.record_end().value_or(-1));
    }
  } catch (const IoError& e) {
    if (stop) *stop = "io " + std::to_string(static_cast<int>(e.kind()));
  }
  // Reached after a stop as well, so the events before it can still be checked.
  return recorder.Log();
}

TEST(ReaderTest, EventsInReadingOrder) {
  HelpFileBuilder b = Started();
  b.Record(kHeader, HeaderBody9(4, 0, 25, 80, 2))
      .Record(kCompression, CompressionBody(kChars))
      .Record(kTags, TagBody({{kDescriptionTag, "about"}, {0, "first tag"}}))
      .Record(kIndex, IndexBody({{0, "alpha", 0}, {3, "ine", 0}}));
  // Where the text record will start: past the context record's 3-byte head, 2-byte count and
  // single 3-byte offset. Listing that place makes the text screen 0, which the header names as
  // the main index.
  const uint32_t text_at = static_cast<uint32_t>(b.Size() + 3 + 2 + 3);
  b.Record(kContexts, ContextBody({text_at}))
      .Record(kText, Nibbles({1, 0, 13}))
      .Record(kKeywords, KeywordBody(0, 0, {5, 6}));
  // "alpine" is 3 characters taken over from "alpha" and "ine" added. Tag 0 belongs to index entry
  // 0, so it comes just before "alpha".
  EXPECT_EQ(ReadAll(b.Build()),
            "[stamp S]\r\n[signature G]\r\n[version 52 2 at 5]\r\n"
            "[header 4 25x80 margin 2 main 0]\r\n[compression a]\r\n"
            "[description about]\r\n[tag list 2]\r\n[index list 2]\r\n"
            "[contexts 1]\r\n[text]\r\n[opening 0 0 " +
                std::to_string(text_at) +
                "]\r\na\r\nm\r\n[text end]\r\n"
                "[links 0 0]\r\n[keyword 5]\r\n[keyword 6]\r\n"
                "[tag first tag]\r\n[index alpha]\r\n[index alpine]\r\n"
                "[main index]\r\n[end screen]\r\n[end]\r\n");

  // The old layout: places less the left margin, a page, a screen's end.
  HelpFileBuilder old = Started(4, 1);
  // With a left margin of 2, columns 10-17 are reported as 8-15. The first keyword record's
  // leading word is 1 and ends no screen; the second's is 0 and gives "[end screen]".
  old.Record(kHeader, HeaderBody5(0, 25, 80, 2))
      .Record(kKeywords, OldKeywordBody(1, {{3, 10, 17, 45}}))
      .Record(kKeywords, OldKeywordBody(0, {}));
  EXPECT_EQ(ReadAll(old.Build()),
            "[stamp S]\r\n[signature G]\r\n[version 4 1 at 5]\r\n"
            "[header 0 25x80 margin 2 main 9999]\r\n[old keywords 1]\r\n"
            "[old keyword 45 3,8-15]\r\n[old keywords 0]\r\n[end screen]\r\n"
            "[end]\r\n");
}

TEST(ReaderTest, AStopCarriesItsReportAfterWhatWasRead) {
  struct Case {
    const char* what;
    std::string file;
    std::string events_end;  // the last events before the stop
    std::string stop;
  };
  // The prologue takes 7 bytes and a record head 3. The tag body thus starts at 10, is announced
  // to end at 13 and is read up to 17. The page check stops after the text record's head, at 16 +
  // 3 = 19. The nested repeat stops at 30, past the two body bytes at 28 and 29. The cut at 14
  // falls inside the first 3-byte offset, which starts at 12, so no contexts event appears.
  const Case cases[] = {
      {"a record longer than its body",
       Started().RecordWithLength(kTags, 3, TagBody({{1, "tag"}})).Build(),
       "[tag list 1]\r\n", "17 bad record 13"},
      {"a page that is not the one announced",
       Started()
           .Record(kKeywords, KeywordBody(0, 3, {}))
           .Record(kText, Bytes())
           .Build(),
       "[links 0 3]\r\n[text]\r\n", "19 bad page numbering (DownContext) -1"},
      {"a nested repeat",
       Started()
           .Record(kCompression, CompressionBody(kChars))
           .Record(kText, Nibbles({1, 14, 0, 14}))
           .Build(),
       "[opening 1 65535 25]\r\na", "30 NC_RepChar nested -1"},
      {"a file that ends in a record",
       Started().Record(kContexts, ContextBody({1, 2})).Build().substr(0, 14),
       "[version 52 2 at 5]\r\n",
       "io " + std::to_string(static_cast<int>(IoErrorKind::kEndOfFile))},
  };
  for (const Case& c : cases) {
    std::string stop;
    std::string events = ReadAll(c.file, &stop);
    EXPECT_TRUE(events.ends_with(c.events_end)) << c.what << "\n" << events;
    EXPECT_EQ(stop, c.stop) << c.what;
  }
}

// The three forms of a stop's report; a bad record's positions past 2 GiB
// as the signed 32-bit values the console shows.
TEST(ReaderTest, FatalReportForms) {
  const FatalErrorStop nested(0x1E, FatalKind::kNestedRepeat);
  // As signed 32-bit values, 0x80000010 is -2147483632 and 0x7FFFFFF0 is 2147483632; the
  // hexadecimal form stays unsigned.
  const FatalErrorStop bad(0x80000010, FatalKind::kBadRecord, 0x7FFFFFF0);
  struct Case {
    // A reference, so the stops above must outlive the table.
    const FatalErrorStop& stop;
    FatalReportForm form;
    std::string report;
  };
  const Case cases[] = {
      {nested, FatalReportForm::kConsole, "0000001Eh: NC_RepChar nested"},
      {nested, FatalReportForm::kShort, "0000001Eh: NC_RepChar nested"},
      {nested, FatalReportForm::kSentence, "NC_RepChar nested at 0000001Eh"},
      {bad, FatalReportForm::kConsole,
       "-2147483632 2147483632 80000010h: bad record"},
      {bad, FatalReportForm::kShort, "80000010h: bad record"},
      {bad, FatalReportForm::kSentence,
       "bad record at 80000010h (read up to -2147483632, the record ends at "
       "2147483632)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FatalReport(c.stop, c.form), c.report);
  }
}

// Every code kind, in random order and alignment, with nested repeats now
// and then; the input handed out in small pieces, so that codes are cut.
std::string RandomBody(std::mt19937& random, size_t size, bool nested) {
  std::vector<uint8_t> nibbles;
  while (nibbles.size() < 2 * size) {
    unsigned kind = random() % 16;
    if (kind < 9) {
      nibbles.push_back(static_cast<uint8_t>(random() % 14));  // NC_LineEnd..13
    } else if (kind < 12) {
      // Below 14, so the repeated code is neither NC_RepChar nor NC_Literal; a nested repeat comes
      // only from the step at the loop's end.
      uint8_t c = static_cast<uint8_t>(random() % 14);
      nibbles.insert(nibbles.end(),
                     {NC_RepChar, static_cast<uint8_t>(random() % 16), c});
    } else if (kind < 14) {
      nibbles.insert(nibbles.end(),
                     {NC_RepChar, static_cast<uint8_t>(random() % 16),
                      NC_Literal, static_cast<uint8_t>(random() % 16),
                      static_cast<uint8_t>(random() % 2)});
    } else {
      nibbles.insert(nibbles.end(),
                     {NC_Literal, static_cast<uint8_t>(random() % 16),
                      static_cast<uint8_t>(random() % 2)});
    }
    // About one code in 500, so short bodies often hold no nested repeat even when asked for.
    if (nested && random() % 500 == 0) {
      nibbles.insert(nibbles.end(), {NC_RepChar, 1, NC_RepChar});
    }
  }
  // The last code may run past `size` bytes; the cut can then leave it unfinished at the body's
  // end, a case the decoder has to handle by reading on.
  std::string body = Nibbles(nibbles).str();
  body.resize(size);
  return body;
}

// The decoded text and how the decoding ended.
std::string Decode(const std::string& body, size_t chunk, bool plain) {
  CompressionInfo info;
  info.bytes[0] = ct_nibble;
  std::memcpy(info.bytes.data() + 2, kChars, kCodeCharCount);
  // A repeat begun in the body's last nibble takes two of these: 0xF1 gives count 1 and
  // NC_Literal, and the next byte is the character. The third is spare.
  const std::string bytes = body + "\xF1\xF1\xF1";  // bytes after the body
  MemoryInput in(bytes, chunk);
  InputBuffer buffer(in);
  StringOutput file;
  OutputBuffer out(file);
  NibbleDecoder decoder;
  decoder.set_plain_only(plain);
  std::string end;
  try {
    // The length passed is the body's alone, without the three added bytes.
    decoder.DecodeText(buffer, static_cast<int32_t>(body.size()), info, out);
    // The position is compared too, so both ways must consume the same number of bytes, not just
    // write the same text.
    end = "at " + std::to_string(buffer.Position());
  } catch (const FatalErrorStop& e) {
    end = "nested at " + std::to_string(e.position());
  }
  // Done after either ending, so text decoded before a nested repeat is part of the comparison.
  out.Flush();
  return file.bytes + "|" + end;
}

TEST(NibbleDecoderTest, FastStepsMatchThePlainStep) {
  // A fixed seed gives the same bodies on each run, so a failure can be repeated.
  std::mt19937 random(11);
  // Sizes below and above the body from which the wide table is used.
  for (size_t size : {1u, 2u, 7u, 100u, 5000u, 9000u, 70000u}) {
    for (bool nested : {false, true}) {
      const std::string body = RandomBody(random, size, nested);
      // The first size holds the largest body whole; 7 and 4096 split the longer ones, so codes
      // fall across reads.
      for (size_t chunk : {size_t{1} << 20, size_t{7}, size_t{4096}}) {
        EXPECT_EQ(Decode(body, chunk, false), Decode(body, chunk, true))
            << "size " << size << " chunk " << chunk << " nested " << nested;
      }
    }
  }
}

}  // namespace
}  // namespace lorvane::testing
