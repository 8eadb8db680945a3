// The help source reader on its own: small sources and the events a handler
// saw, one line per event, or the errors instead of any event.
#include "hlx/hlx_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "io/io.h"
#include "io/output_buffer.h"

namespace lorvane {
namespace {

// A line end as the source has it, CR LF; a line end of a text as "\n".
std::string Crlf(std::string_view s) {
  // Takes text with bare \n line ends; a \r already before a \n would be doubled. A lone \r passes
  // through unchanged, which the warnings test relies on.
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Escaped(std::string_view s) {
  // Turns a CR LF pair into a backslash and an n, so that a text of many lines stays on one
  // transcript line. A CR or LF on its own is copied as it is and so still shows up in a
  // comparison.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.substr(i, 2) == "\r\n") {
      out += "\\n";
      // Steps over the LF of the pair, which would otherwise be copied as well.
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Writes each event as a line. Texts are shown with their line ends as \n;
// a context entry that leads to a text as the text's ordinal (t0, t1, ...),
// one that leads nowhere as '-'.
class Transcript : public HelpHandler {
 public:
  // What goes into buffer_ arrives in file_.bytes once flushed. file_ is declared before buffer_,
  // so it is built first and destroyed last.
  Transcript() : buffer_(file_) {}
  std::string lines;
  std::vector<std::string> texts;

  void Header(const HeaderFields& f) override {
    Add("Header" + std::to_string(HeaderSize(f.layout)) + " height " +
        std::to_string(f.height) + " width " + std::to_string(f.width) +
        " margin " + std::to_string(f.left_margin) +
        (f.options & kCaseSensitive ? " casesense" : "") +
        (f.main_index_screen ? " main " + std::to_string(*f.main_index_screen)
                             : ""));
  }
  void Compression(const CompressionInfo&) override { Add("Compression"); }
  // The place in the span is the screen number: "Contexts - t0" means that screen 0 has no text
  // and screen 1 has the first one.
  void Contexts(std::span<const uint32_t> offsets) override {
    std::string s = "Contexts";
    for (uint32_t o : offsets) {
      // A replay has no real file positions yet, so an entry that leads to a text holds
      // kMaxContextOffset + 1 + ordinal. Taking the base off again gives the ordinal:
      // kMaxContextOffset + 1 becomes t0, kMaxContextOffset + 3 becomes t2.
      s += o == kNoTextOffset
               ? " -"
               : " t" + std::to_string(o - kMaxContextOffset - 1);
    }
    Add(s);
  }
  // Adds no line of its own; it sets the flag that ScreenOpening checks and ScreenTextEnd clears,
  // so a second screen without its own TextRecord call fails the test.
  void TextRecord() override { in_record_ = true; }
  void ScreenOpening(const ScreenStart& start) override {
    EXPECT_TRUE(in_record_) << "ScreenOpening without TextRecord";
    switch (start.kind) {
      case ScreenKind::kScreen:
        Add("Screen " + std::to_string(start.number));
        break;
      case ScreenKind::kPage:
        Add("Page " + std::to_string(start.number));
        break;
      case ScreenKind::kNoScreen:
        Add("NoScreen at " + std::to_string(start.offset));
        break;
    }
  }
  // The caller writes the screen's text into this buffer between ScreenOpening and ScreenTextEnd.
  OutputBuffer& ScreenText() override { return buffer_; }
  void ScreenTextEnd() override {
    // Must come before file_.bytes is read, or the part of the text still in the buffer would be
    // missing here and turn up in the next screen's text.
    buffer_.Flush();
    Add("Text \"" + Escaped(file_.bytes) + "\"");
    // Kept with its CR LF line ends, not escaped, because Read compares it with the texts handed
    // to an observer.
    texts.push_back(file_.bytes);
    // file_ serves one screen after another, so it has to be empty before the next text.
    file_.bytes.clear();
    in_record_ = false;
  }
  void OldKeywordsBegin(unsigned count) override {
    Add("OldKeywords " + std::to_string(count));
  }
  void OldKeywordEntry(const OldKeyword& k) override {
    Add("OldKeyword line " + std::to_string(k.line) + " columns " +
        std::to_string(k.first_column) + "-" + std::to_string(k.last_column) +
        " to " + std::to_string(k.value));
  }
  void PageLinks(uint16_t up, uint16_t down) override {
    Add("PageLinks up " + std::to_string(up) + " down " + std::to_string(down));
  }
  void Keyword(uint16_t value) override {
    Add("Keyword " + std::to_string(value));
  }
  void ScreenTag(std::string_view text) override {
    Add("ScreenTag " + std::string(text));
  }
  void ScreenIndexName(std::string_view name) override {
    Add("IndexName " + std::string(name));
  }
  void MainIndex() override { Add("MainIndex"); }
  void EndScreen() override { Add("EndScreen"); }
  void IndexList(const std::vector<IndexEntry>& entries) override {
    std::string s = "IndexList";
    for (const IndexEntry& e : entries) {
      s += " " + e.name + ":" + std::to_string(e.screen);
    }
    Add(s);
  }
  void Description(std::string_view text) override {
    Add("Description " + std::string(text));
  }
  void TagList(const std::vector<TagEntry>& entries) override {
    std::string s = "TagList";
    for (const TagEntry& t : entries) {
      // Description tags are shown as d, other tags by their number. In the index case of the
      // Events test the tag "first" gets 2: the merged list is apple 0, Banana 1, Zebra 2, and
      // Zebra is the name that follows the tag in the source.
      s.append(" ")
          .append(t.id == kDescriptionTag ? "d" : std::to_string(t.id))
          .append(":")
          .append(t.text);
    }
    Add(s);
  }
  void EndOfHelpFile() override { Add("End"); }

 private:
  // Collects the flushed bytes in memory. Writes append, so a text that arrives in several pieces
  // still comes out whole.
  class StringFile : public OutputFile {
   public:
    void Write(const char* data, size_t size) override {
      bytes.append(data, size);
    }
    void Close() override {}
    std::string bytes;
  };
  void Add(const std::string& line) { lines += line + "\n"; }
  StringFile file_;
  OutputBuffer buffer_;
  bool in_record_ = false;
};

// The texts a reading hands on before its events.
class TextList : public HlxReader::TextObserver {
 public:
  // Drops what an earlier start handed on, so the list holds the texts of the latest one.
  void Begin() override { texts.clear(); }
  void Texts(std::span<const std::string_view> batch) override {
    // Copies the views into strings of the list's own, so the comparison after the reading does
    // not depend on how long the batch's memory lives. Batches are appended as they come and must
    // therefore arrive in the order of the texts.
    texts.insert(texts.end(), batch.begin(), batch.end());
  }
  std::vector<std::string> texts;
};

// The events of `body` after a prologue of `format_version`, or its errors
// as "error LINE: message". A reading that hands on its texts, on threads
// beside it or not, reads the same and hands on the texts of the events.
std::string Read(std::string_view body, int format_version = 52) {
  const std::string source =
      Crlf(";STAMP S\n;SIGNATURE G\n;VERSION 2\n;COMMENT FormatVersion " +
           std::to_string(format_version) + "\n" + std::string(body) +
           "\n;COMMENT thats all, folks\n");
  HlxReader reader;
  Transcript t;
  // The plain reading sets the standard: its result, its events and its texts are what the
  // readings with an observer are compared with below.
  const bool read = reader.Read(source, t);
  for (const unsigned beside : {0U, 1U, 2U}) {
    HlxReader counting;
    TextList list;
    // The result must agree for sources with errors too. The comparison of events and texts below
    // is made only after a success.
    EXPECT_EQ(counting.Read(source, list, beside), read);
    if (read) {
      Transcript again;
      // Reading with an observer hands on the texts alone; the events come from Replay, which goes
      // to a fresh Transcript so that its lines can be compared as a whole.
      counting.Replay(again);
      EXPECT_EQ(again.lines, t.lines);
      EXPECT_EQ(list.texts, t.texts);
    }
  }
  if (!read) {
    // A source with an error may give no event at all, even for the good screens before it, so the
    // reader has to finish checking before it calls the handler.
    EXPECT_EQ(t.lines, "") << "events handed on before an error";
    std::string errors;
    for (const SourceError& e : reader.errors()) {
      errors += "error " + std::to_string(e.line) + ": " + e.message + "\n";
    }
    return errors;
  }
  return t.lines;
}

TEST(HlxReaderTest, Prologue) {
  HlxReader reader;
  // Transcript does not override these three calls, so the prologue leaves no trace in the
  // expected events of the other tests. They are gathered in `seen`, apart from `lines`.
  struct Prologue : Transcript {
    void Stamp(std::string_view s) override {
      seen += "Stamp " + std::string(s);
    }
    void Signature(std::string_view s) override {
      seen += " Signature " + std::string(s);
    }
    void Version(uint8_t f, uint8_t v, int32_t at) override {
      seen += " Version " + std::to_string(f) + " " + std::to_string(v) +
              " at " + std::to_string(at);
    }
    std::string seen;
  } t;
  ASSERT_TRUE(reader.Read(
      Crlf(";STAMP HELP\n;SIGNATURE $*$*\n;VERSION 2\n;COMMENT FormatVersion "
           "52 (TP70)\n;COMMENT patched\n\n;COMMENT thats all, folks\n"),
      t));
  // 11 is the position of the FormatVersion byte in the help file: HELP, its 0 and byte 26 take 6
  // bytes, $*$* and its 0 take 5.
  EXPECT_EQ(t.seen, "Stamp HELP Signature $*$* Version 52 2 at 11");
  // The further ;COMMENT line gives no event, and a source without any screen still gets its
  // compression record.
  EXPECT_EQ(t.lines, "Compression\nEnd\n");
}

// `events` holds what Read returns: the transcript, or the "error LINE: message" lines if the
// source is refused.
struct Case {
  const char* what;
  int format_version;
  const char* body;
  const char* events;
};

TEST(HlxReaderTest, Events) {
  const Case kCases[] = {
      {"a screen: the records the readers expect before it, its text, its "
       "keyword record",
       52,
       ";HEIGHT 25\n;WIDTH 80\n;LMARGIN 1\n\n\n"
       ";SCREEN 1\nHello\n  world\n;KEYWORD 0\n;ENDSCREEN\n",
       "Header9 height 25 width 80 margin 1 main 0\n"
       "Compression\n"
       "Contexts - t0\n"
       "Screen 1\n"
       "Text \"Hello\\n  world\\n\"\n"
       "PageLinks up 0 down 0\n"
       "Keyword 0\n"
       "EndScreen\n"
       "End\n"},
      {"pages: each keyword record names the next page and the one before; a "
       "page without keyword lines before it gets a record of its own",
       52,
       "\n\n;SCREEN 1\none\n;KEYWORD 7\n\n\n;PAGE 2\ntwo\n\n\n;PAGE 3\n"
       "three\n;ENDSCREEN\n",
       "Compression\n"
       "Contexts - t0 t1 t2\n"
       "Screen 1\n"
       "Text \"one\\n\"\n"
       "PageLinks up 0 down 2\n"
       "Keyword 7\n"
       "Page 2\n"
       "Text \"two\\n\"\n"
       "PageLinks up 1 down 3\n"
       "Page 3\n"
       "Text \"three\\n\"\n"
       "PageLinks up 2 down 0\n"
       "EndScreen\n"
       "End\n"},
      {"the main index is screen 0 before any header: another screen's text "
       "takes in what would be its records",
       52, "\n\n;SCREEN 0\none\n;KEYWORD 7\n\n\n;PAGE 1\ntwo\n;ENDSCREEN\n",
       "Compression\n"
       "Contexts t0\n"
       "Screen 0\n"
       "Text \"one\\n;KEYWORD 7\\n\\n\\n;PAGE 1\\ntwo\\n;ENDSCREEN\\n\"\n"
       "End\n"},
      {"the index: one list for all screens, each screen's names merged in "
       "their order; each screen's names and tag with its keyword record; the "
       "main index",
       52,
       "\n\n;SCREEN 0\nContents\n;INDEX apple\n;SCREENTAG first\n;INDEX Zebra\n"
       ";MAININDEX\n;ENDSCREEN\n\n\n;SCREEN 1\nMore\n;INDEX Banana\n"
       ";ENDSCREEN\n",
       "Compression\n"
       "Contexts t0 t1\n"
       "IndexList apple:0 Banana:1 Zebra:0\n"
       "TagList 2:first\n"
       "Screen 0\n"
       "Text \"Contents\\n\"\n"
       "PageLinks up 0 down 0\n"
       "IndexName apple\n"
       "ScreenTag first\n"
       "IndexName Zebra\n"
       "MainIndex\n"
       "EndScreen\n"
       "Screen 1\n"
       "Text \"More\\n\"\n"
       "PageLinks up 0 down 0\n"
       "IndexName Banana\n"
       "EndScreen\n"
       "End\n"},
      {"descriptions where the source has them, here before any other "
       "record; their tag record carries the screen tags",
       52,
       ";DESCRIPTION about\n;DESCRIPTION more\n\n\n"
       ";SCREEN 1\nx\n;SCREENTAG t\n;INDEX a\n;ENDSCREEN\n",
       "Description about\n"
       "Description more\n"
       "TagList d:about d:more 0:t\n"
       "Compression\n"
       "Contexts - t0\n"
       "IndexList a:1\n"
       "Screen 1\n"
       "Text \"x\\n\"\n"
       "PageLinks up 0 down 0\n"
       "ScreenTag t\n"
       "IndexName a\n"
       "EndScreen\n"
       "End\n"},
      {"unnumbered screens, their positions from the opening line", 52,
       "\n\n;SCREEN noscreen1234\nx\n;ENDSCREEN\n\n\n;SCREEN noscreen\n\n"
       ";ENDSCREEN\n",
       "Compression\n"
       "NoScreen at 1234\n"
       "Text \"x\\n\"\n"
       "PageLinks up 0 down 0\n"
       "EndScreen\n"
       "NoScreen at 0\n"
       "Text \"\\n\"\n"
       "PageLinks up 0 down 0\n"
       "EndScreen\n"
       "End\n"},
      {"a line that looks like a directive stays text unless the rest reads "
       "as records",
       52, "\n\n;SCREEN 1\n;KEYWORD 5\ntext\n;KEYWORD 1\n;ENDSCREEN\n",
       "Compression\n"
       "Contexts - t0\n"
       "Screen 1\n"
       "Text \";KEYWORD 5\\ntext\\n\"\n"
       "PageLinks up 0 down 0\n"
       "Keyword 1\n"
       "EndScreen\n"
       "End\n"},
      {"the old keyword layout: places on the screen, the shown columns less "
       "the left margin, the screen's end after an empty line",
       4,
       ";HEIGHT 25\n;WIDTH 80\n;LMARGIN 2\n\n\n"
       ";SCREEN 2\nsee more\n\n;KEYWORD4 101 AT (1,2-5)\n"
       ";KEYWORD4 102 AT (1,-1-0)\n\n;ENDSCREEN\n",
       "Header9 height 25 width 80 margin 2 main 2\n"
       "Compression\n"
       "Contexts - - t0\n"
       "Screen 2\n"
       "Text \"see more\\n\"\n"
       "OldKeywords 2\n"
       "OldKeyword line 1 columns 2-5 to 101\n"
       "OldKeyword line 1 columns -1-0 to 102\n"
       "EndScreen\n"
       "End\n"},
      {"formats 2 and 3: the header carries the compression", 3,
       ";CASESENSE\n;HEIGHT 20\n;WIDTH 60\n;LMARGIN 0\n\n\n"
       ";SCREEN 0\nx\n\n;ENDSCREEN\n",
       "Header20 height 20 width 60 margin 0 casesense\n"
       "Contexts t0\n"
       "Screen 0\n"
       "Text \"x\\n\"\n"
       "OldKeywords 0\n"
       "EndScreen\n"
       "End\n"},
      {"errors instead of events: the records' own, at their lines", 52,
       "\n\n;PAGE 0\ntwo\n;ENDSCREEN\n",
       "error 7: ';PAGE 0': a page's number is never 0\n"},
      {"where a page cannot come, its opening line is text", 52,
       "\n\n;SCREEN 1\none\n;KEYWORD 1\n\n\n;PAGE 0\ntwo\n;ENDSCREEN\n",
       "Compression\n"
       "Contexts - t0\n"
       "Screen 1\n"
       "Text \"one\\n;KEYWORD 1\\n\\n\\n;PAGE 0\\ntwo\\n\"\n"
       "PageLinks up 0 down 0\n"
       "EndScreen\n"
       "End\n"},
      {"errors instead of events: a directive line with a bad value right "
       "before the records, read as text, is most likely a slip",
       52, "\n\n;SCREEN 1\ntext\n;ENDSCREEN x\n;KEYWORD 1\n;ENDSCREEN\n",
       "error 9: ';ENDSCREEN x': nothing may follow the directive\n"},
      {"errors instead of events: the main index of each header record, "
       "which the records before the first screen (of screen 65535) can "
       "break: the disagreeing ;MAININDEX first, then each header's main "
       "index that one of its records does not show",
       52,
       ";MAININDEX\n;ENDSCREEN\n;HEIGHT 25\n;WIDTH 80\n;LMARGIN 0\n"
       ";MAININDEX\n;ENDSCREEN\n;KEYWORD 1\n;ENDSCREEN\n;HEIGHT 25\n"
       ";WIDTH 80\n;LMARGIN 0\n;KEYWORD 1\n;ENDSCREEN\n;MAININDEX\n"
       ";ENDSCREEN\n\n\n;SCREEN 1\nx\n;ENDSCREEN\n",
       "error 5: ';MAININDEX' for screen 65535 before any header lines: "
       "without a header record the main index is screen 0\n"
       "error 12: screen 65535 is the main index (';MAININDEX' at line 10) but "
       "has no ';MAININDEX' line here\n"
       "error 17: screen 65535 is the main index (';MAININDEX' at line 19) but "
       "has no ';MAININDEX' line here\n"},
      {"errors instead of events: a header cut short", 52,
       ";HEIGHT 25\n;WIDTH 80\n\n\n;SCREEN 0\nx\n;ENDSCREEN\n",
       "error 5: the header lines end early: ;CASESENSE (if any), ;HEIGHT, "
       ";WIDTH and ;LMARGIN come together, in this order\n"},
  };
  for (const Case& c : kCases) {
    // Read also repeats the source with an observer and 0, 1 and 2 threads beside, so each row
    // covers those paths too.
    EXPECT_EQ(Read(c.body, c.format_version), c.events) << c.what;
  }
}

// The warnings of a reading whose texts' lines are checked on a thread
// beside it are those of a reading without: the same lines and words in the
// same order, the first 50 of them and the count of the rest. The checks of
// the reading's own thread (a screen's opening line, a page's links) and of
// the texts' lines (a lone CR, a line like a directive, one wider than the
// ;WIDTH of its header) take turns from screen to screen.
TEST(HlxReaderTest, WarningsOnThreadsAsWithout) {
  // 3 and 12 screens stay below the limit of 50 warnings, 60 go past it. With 60 screens the loop
  // plants 20 short openings, 30 lone CRs, 12 ;INDX lines and 10 lines over the width: 72 before
  // any link is counted.
  for (const int screens : {3, 12, 60}) {
    SCOPED_TRACE(screens);
    std::string body = ";HEIGHT 25\n;WIDTH 80\n;LMARGIN 0\n";
    for (int i = 0; i < screens; ++i) {
      // From the middle on the width is 120, so the lines of 100 characters are too wide in the
      // first half and fit in the second. A check that used the wrong header's width would change
      // the warnings.
      if (i == screens / 2) body += ";HEIGHT 25\n;WIDTH 120\n;LMARGIN 0\n";
      // One empty line instead of two before the opening line of every third screen.
      body += i % 3 == 1 ? "\n" : "\n\n";
      body += ";SCREEN " + std::to_string(i) + "\n";
      // Two marked links on every fourth screen and none on the others, against a single ;KEYWORD
      // line on each.
      body += i % 4 == 0 ? "see \x02one\x02 and \x02two\x02\n" : "text\n";
      if (i % 2 == 1) body += "a\rb\n";
      if (i % 5 == 2) body += ";INDX x\n";
      if (i % 3 == 0) body += std::string(100, 'w') + "\n";
      body += ";KEYWORD 1\n;ENDSCREEN\n";
    }
    const std::string source =
        Crlf(";STAMP S\n;SIGNATURE G\n;VERSION 2\n;COMMENT FormatVersion 52\n" +
             body + "\n\n;COMMENT thats all, folks\n");
    // Puts line numbers, messages and the count of the rest into one string, so a single
    // comparison also catches a changed order or a wrong count.
    auto shown = [](const HlxReader& r) {
      std::string s;
      for (const SourceError& w : r.warnings()) {
        s += std::to_string(w.line) + ": " + w.message + "\n";
      }
      return s + std::to_string(r.more_warnings()) + " more\n";
    };
    HlxReader plain;
    ASSERT_TRUE(plain.Read(source));
    if (screens == 60) {
      // Makes sure the largest source really overflows the list; otherwise the count of the rest
      // would be compared as 0 with 0.
      EXPECT_GT(plain.more_warnings(), 0U);
    }
    // With 0 the observer is used but no thread is added, which tells a fault of the observer path
    // from one of the threads.
    for (const unsigned beside : {0U, 1U, 2U}) {
      HlxReader threaded;
      TextList list;
      ASSERT_TRUE(threaded.Read(source, list, beside));
      EXPECT_EQ(shown(threaded), shown(plain)) << beside << " beside";
    }
  }
}

// Index lines that do not fit a screen (all unnumbered texts show the same
// names) stay its text, however many the reading must refuse before it gives
// up on them: the screen after them is still a screen of its own.
TEST(HlxReaderTest, ManyRefusedRecordLinesKeepTheNextScreen) {
  // The expected events are the same for a few lines and for hundreds; only the length of the
  // second text differs.
  for (int lines : {3, 64, 65, 300}) {
    std::string names;
    for (int i = 0; i < lines; ++i) {
      names += ";INDEX n" + std::to_string(i) + "\n";
    }
    // The first unnumbered screen shows the name a, the second n0, n1 and so on. As they disagree,
    // the second screen's ;INDEX lines become text, and its ;ENDSCREEN line with them.
    const std::string events = Read(
        "\n\n;SCREEN noscreen\none\n;INDEX a\n;ENDSCREEN\n\n\n"
        ";SCREEN noscreen\ntwo\n" +
        names + ";ENDSCREEN\n\n\n;SCREEN 1\nthree\n;ENDSCREEN\n");
    // Written the way Escaped shows a text: a backslash and an n for each line end.
    std::string shown;  // the names as the text shows them
    for (char c : names)
      shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    // No PageLinks or EndScreen line may stand between the second text and "Screen 1", since that
    // screen's record lines were all taken as text. A refused source would return error lines,
    // which do not contain this part either.
    EXPECT_NE(events.find("Text \"two\\n" + shown +
                          ";ENDSCREEN\\n\"\n"
                          "Screen 1\n"
                          "Text \"three\\n\"\n"),
              std::string::npos)
        << lines << " lines:\n"
        << events;
  }
}

}  // namespace
}  // namespace lorvane
