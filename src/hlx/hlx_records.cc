/*
 * Turns the classified source lines, taken one at a time in source order, into the help file's
 * records. Keyword and description lines gather in the one `open` record until a line that cannot
 * join it closes it, while text and header records are made in `built` and go on at once. Both
 * ways lead through LinkPages, which works out the page links in the new layout and then has Store
 * append the record and keep the context table. Problems found while building and while linking go
 * to lists of their own, chosen through `sink`. FinishRecords must run after the last line, or the
 * record still open is never stored.
 */
#include <limits>

#include "hlx/hlx_reader_impl.h"

namespace lorvane {

// ---------------------------------------------------------------------------
// Records

void HlxReader::Impl::Number(const RawItem& item, long low, long high,
                             const char* what, long* out) {
  // A bad number is reported but does not stop the caller, so the line still takes its place: a
  // bad ;KEYWORD still counts as one keyword of its record.
  std::string problem =
      NumberProblem(item.line, item.arg, low, high, what, out);
  if (!problem.empty()) Error(item.at, std::move(problem));
}

void HlxReader::Impl::NoArgument(const RawItem& item) {
  if (!item.arg.empty()) {
    Error(item.at, Shown(item.line) + ": nothing may follow the directive");
  }
}

void HlxReader::Impl::StringValue(const RawItem& item, const char* what) {
  if (std::string problem = StringProblem(item.arg, what); !problem.empty()) {
    Error(item.at, std::move(problem));
  }
}

std::string HlxReader::Impl::FormatVersionWords() const {
  return WithBlank(hlx::kFormatVersion) + std::to_string(held);
}

void HlxReader::Impl::TakeItem(const RawItem& item) {
  CheckSlips(item);
  // Once building has stopped, the lines still go through the slip checks; only the records are
  // given up.
  if (build_stopped) return;
  sink = &build_errors;
  BuildRecords(item);
  sink = &errors;
}

// The record still open is complete.
void HlxReader::Impl::CloseOpen() {
  if (!has_open) return;
  // Cleared before the record goes on, so closing twice stores it once; callers may therefore
  // close without asking whether anything is open.
  has_open = false;
  LinkPages(open);
}

Rec& HlxReader::Impl::NewKeywords(const RawItem& item) {
  // `open` is a single buffer used again and again: without this, Reset would wipe a record that
  // has not been stored yet.
  CloseOpen();
  open.Reset(Rec::kKeywords);
  open.at = item.at;
  open.old_layout = old_layout;
  // In the new layout Link writes its own screen number over this one; it stands in the old layout
  // and after linking has stopped.
  open.screen = build_screen;
  has_open = true;
  open_part = KeywordPart::kKeywords;
  return open;
}

// The keyword record that takes a line of `part`: the open one, unless it
// has come past that part.
Rec& HlxReader::Impl::KeywordsFor(const RawItem& item, KeywordPart part) {
  // The parts are compared in the order their lines come. A second ;INDEX stays in the open
  // record, since its part is not past itself, but a ;KEYWORD after an ;INDEX finds the record
  // past the keywords and begins a new one.
  if (!keywords_open() || open_part > part) return NewKeywords(item);
  return open;
}

void HlxReader::Impl::BuildRecords(const RawItem& item) {
  if (Full()) {
    build_stopped = true;
    return;
  }
  // An engaged header_stage means header lines have begun but ;LMARGIN has not come. Any other
  // kind of line then drops the unfinished header, and the reset keeps the error from being
  // repeated at each line that follows.
  if (header_stage && item.kind != Item::kHeight && item.kind != Item::kWidth &&
      item.kind != Item::kLeftMargin && item.kind != Item::kCaseSense) {
    Error(header_at,
          "the header lines end early: ;CASESENSE (if any), ;HEIGHT, "
          ";WIDTH and ;LMARGIN come together, in this order");
    header_stage.reset();
  }
  switch (item.kind) {
    case Item::kText:
      BuildText(item);
      break;
    case Item::kKeyword:
      BuildKeyword(item);
      break;
    case Item::kKeyword4First:
    case Item::kKeyword4:
      BuildKeyword4(item);
      break;
    case Item::kScreenTag:
    case Item::kIndex:
      BuildIndexLine(item);
      break;
    case Item::kMainIndex:
      BuildMainIndex(item);
      break;
    case Item::kEndScreen:
      BuildEndScreen(item);
      break;
    case Item::kEndScreenOld:
      BuildEndScreenOld(item);
      break;
    case Item::kCaseSense:
      BuildHeaderLine(item, HeaderStage::kCaseSense);
      break;
    case Item::kHeight:
      BuildHeaderLine(item, HeaderStage::kHeight);
      break;
    case Item::kWidth:
      BuildHeaderLine(item, HeaderStage::kWidth);
      break;
    case Item::kLeftMargin:
      BuildHeaderLine(item, HeaderStage::kLeftMargin);
      break;
    case Item::kDescription:
      BuildDescription(item);
      break;
    // A comment leaves the open record open but still becomes last_item below. So ;KEYWORD lines
    // around it share a record, while ;DESCRIPTION lines around it make two, and a following
    // ;KEYWORD4 line no longer counts as continuing its run.
    case Item::kComment:
      break;
  }
  // Set even when the builder reported an error and returned early, so a ;KEYWORD4 line refused
  // only for what came before it does not cause the next one to be refused too.
  last_item = item.kind;
}

void HlxReader::Impl::FinishRecords() {
  if (!build_stopped) {
    sink = &build_errors;
    if (header_stage && !Full()) {
      Error(header_at,
            "the header lines end early: ;CASESENSE (if any), ;HEIGHT, "
            ";WIDTH and ;LMARGIN come together, in this order");
    }
    sink = &errors;
  }
  // Done even when building has stopped. Closing comes before FinishLinks because the record
  // closed here may itself be left waiting for a next page.
  CloseOpen();
  FinishLinks();
}

void HlxReader::Impl::BuildText(const RawItem& item) {
  // The open record belongs to the text before this one, and records are stored in source order,
  // so it has to go first.
  CloseOpen();
  if (old_layout && item.screen_kind == ScreenKind::kPage) {
    Error(item.at, Shown(item.line) + ": " + FormatVersionWords() +
                       " has the old keyword layout, which has no pages");
  }
  // Checked before anything is changed: a text that is too long is neither stored nor linked, and
  // build_screen keeps the number of the text before it.
  if (item.arg.size() > kMostPackedText) {
    Error(item.at, "the screen's text is " + std::to_string(item.arg.size()) +
                       " bytes long; packed, a record holds at most " +
                       std::to_string(kMostPackedText));
    return;
  }
  Rec& r = built;
  r.Reset(Rec::kText);
  r.at = item.at;
  r.screen_kind = item.screen_kind;
  r.number = item.number;
  r.text = item.arg;
  if (item.screen_kind == ScreenKind::kNoScreen) {
    // ";SCREEN noscreen" and the text record's position in the help
    // file the source came from.
    const std::string_view digits = item.line.substr(std::min(
        item.line.size(), kScreenBlank.size() + hlx::kNoScreenWord.size()));
    long at = 0;
    if (ParseNumber(digits, false, &at) &&
        at <= std::numeric_limits<int32_t>::max()) {
      r.position = static_cast<int32_t>(at);
    }
  }
  LinkPages(r);
  build_screen = item.number;
}

void HlxReader::Impl::BuildKeyword(const RawItem& item) {
  if (old_layout) {
    Error(item.at, Shown(item.line) + ": " + FormatVersionWords() +
                       " has the old keyword layout: ';KEYWORD4' lines, not "
                       "';KEYWORD'");
    return;
  }
  Rec& r = KeywordsFor(item, KeywordPart::kKeywords);
  long v = 0;
  Number(item, 0, 65535, "a keyword value", &v);
  r.keywords.push_back(static_cast<uint16_t>(v));
  // Tested after the push, so the first line past the limit is reported, and so is each one after
  // it until a new record begins.
  if (r.keywords.size() > kMostNewKeywords) {
    Error(item.at, "more than " + std::to_string(kMostNewKeywords) +
                       " ';KEYWORD' lines in a row: a keyword record holds "
                       "at most " +
                       std::to_string(kMostNewKeywords));
  }
}

void HlxReader::Impl::BuildKeyword4(const RawItem& item) {
  if (!old_layout) {
    Error(item.at, Shown(item.line) + ": " + FormatVersionWords() +
                       " has the new keyword layout: ';KEYWORD' lines, not "
                       "';KEYWORD4'");
    return;
  }
  if (item.kind == Item::kKeyword4First) {
    // The first line of a run always begins a record, even when a keyword record is open; later
    // lines may only join the run directly before them.
    NewKeywords(item);
  } else if (!keywords_open() || (last_item != Item::kKeyword4 &&
                                  last_item != Item::kKeyword4First)) {
    Error(item.at, Shown(item.line) +
                       ": the first ';KEYWORD4' line of a screen follows an "
                       "empty line");
    return;
  }
  Rec& r = open;
  long value = 0, line = 0, first = 0, last_column = 0;
  if (std::string problem = Keyword4Problem(item.line, item.arg, &value, &line,
                                            &first, &last_column);
      !problem.empty()) {
    Error(item.at, std::move(problem));
    return;
  }
  const long lm = left_margin;
  // Column plus margin must fit in a byte. With a left margin of 5, columns run from -5 (sum 0) to
  // 250 (sum 255), the bounds the message gives. The columns are kept without the margin added.
  if (first + lm < 0 || first + lm > 255 || last_column + lm < 0 ||
      last_column + lm > 255) {
    Error(item.at, Shown(item.line) +
                       ": a column is out of range: with the left margin " +
                       std::to_string(lm) + ", columns go from " +
                       std::to_string(-lm) + " to " + std::to_string(255 - lm));
  }
  r.old_keywords.push_back({static_cast<uint8_t>(line), static_cast<int>(first),
                            static_cast<int>(last_column),
                            static_cast<uint16_t>(value)});
  if (r.old_keywords.size() > kMaxOldKeywords) {
    Error(item.at, "more than " + std::to_string(kMaxOldKeywords) +
                       " ';KEYWORD4' lines in a row: a keyword record holds "
                       "at most " +
                       std::to_string(kMaxOldKeywords));
  }
}

// ;SCREENTAG and ;INDEX.
void HlxReader::Impl::BuildIndexLine(const RawItem& item) {
  const bool is_tag = item.kind == Item::kScreenTag;
  if (is_tag) {
    StringValue(item, "the screen tag");
  } else if (item.arg.size() > kMaxIndexName) {
    Error(item.at, "the index name is " + std::to_string(item.arg.size()) +
                       " characters long; at most " +
                       std::to_string(kMaxIndexName));
  }
  Rec* r = nullptr;
  if (old_layout) {
    // Kept beside the keyword record that lorvane shows without them.
    if (!keywords_open()) {
      // This record has no ;KEYWORD4 entries, and BuildEndScreenOld looks for that: an ;ENDSCREEN
      // after it gets a record of its own instead of ending this one.
      NewKeywords(item);
      open_part = KeywordPart::kEnd;
    }
    r = &open;
  } else {
    // Tags and index names share one part, so they may come in any order; after ;MAININDEX or
    // ;ENDSCREEN they begin a new record.
    r = &KeywordsFor(item, KeywordPart::kIndex);
    open_part = KeywordPart::kIndex;
  }
  if (is_tag) {
    if (r->tag_before >= 0) {
      Error(item.at,
            "a second ';SCREENTAG' line for one screen (the first is at "
            "line " +
                std::to_string(LineAt(r->tag_at)) + ")");
    }
    // The tag's place among the index names: after two ;INDEX lines it is 2. A negative value
    // means no tag yet. A second tag is reported and then replaces the first.
    r->tag_before = static_cast<int>(r->NamesBuilt());
    r->tag = item.arg;
    r->tag_at = item.at;
  } else {
    store.AddName(r, item.at, item.arg);
  }
}

void HlxReader::Impl::BuildMainIndex(const RawItem& item) {
  NoArgument(item);
  if (old_layout) {
    Error(item.at, "';MAININDEX': " + FormatVersionWords() +
                       " has the old keyword layout, which marks no main "
                       "index");
    return;
  }
  // Asks for the index part but leaves the record at the main index part, so a second ;MAININDEX
  // begins a new record.
  Rec& r = KeywordsFor(item, KeywordPart::kIndex);
  open_part = KeywordPart::kMainIndex;
  r.main_index = true;
}

void HlxReader::Impl::BuildEndScreen(const RawItem& item) {
  NoArgument(item);
  if (old_layout) {
    Error(item.at, "';ENDSCREEN': in " + FormatVersionWords() +
                       " an empty line comes before it");
    return;
  }
  // With no keyword record open, this makes an otherwise empty one, so the end of the screen is
  // recorded even without keyword lines.
  Rec& r = KeywordsFor(item, KeywordPart::kMainIndex);
  open_part = KeywordPart::kEnd;
  r.end = true;
}

// The old layout's ;ENDSCREEN, after its empty line: it ends the screen's
// keyword record, or makes one of its own.
void HlxReader::Impl::BuildEndScreenOld(const RawItem& item) {
  if (keywords_open() && !open.end && !open.old_keywords.empty()) {
    open.end = true;
  } else {
    NewKeywords(item).end = true;
  }
  open_part = KeywordPart::kEnd;
  // Closed at once, so that no later line can join a record that has ended its screen.
  CloseOpen();
}

// Header lines come together: ;CASESENSE, ;HEIGHT, ;WIDTH, ;LMARGIN.
void HlxReader::Impl::BuildHeaderLine(const RawItem& item, HeaderStage stage) {
  CloseOpen();
  if (held < kFirstReadableFormat) {
    Error(item.at, Shown(item.line) + ": " + FormatVersionWords() +
                       " has no header record (;CASESENSE, ;HEIGHT, ;WIDTH, "
                       ";LMARGIN)");
    return;
  }
  if (!header_stage) {
    // Starts from fresh fields, so that an earlier header's ;CASESENSE does not carry over into
    // this one.
    header_fields = HeaderFields{};
    header_at = item.at;
    header_stage = HeaderStage::kCaseSense;
  }
  // ;CASESENSE may be left out.
  const bool in_order = *header_stage == HeaderStage::kCaseSense
                            ? stage <= HeaderStage::kHeight
                            : stage == *header_stage;
  if (!in_order) {
    static constexpr std::string_view kNames[] = {
        hlx::kCaseSense, hlx::kHeight, hlx::kWidth, hlx::kLeftMargin};
    // The optional ;CASESENSE is never the one asked for: a header that opens with ;WIDTH is told
    // that ';HEIGHT' was expected. kDone is reset as soon as it is reached, so the index stays
    // within the four names.
    const HeaderStage expected = std::max(*header_stage, HeaderStage::kHeight);
    Error(item.at, Shown(item.line) + ": expected '" +
                       std::string(kNames[static_cast<size_t>(expected)]) +
                       "': the header lines ;CASESENSE (if any), ;HEIGHT, "
                       ";WIDTH and ;LMARGIN come together, in this order");
    header_stage.reset();
    return;
  }
  long v = 0;
  switch (stage) {
    case HeaderStage::kCaseSense:
      NoArgument(item);
      header_fields.options = kCaseSensitive;
      break;
    case HeaderStage::kHeight:
      Number(item, 0, 255, "the height", &v);
      header_fields.height = static_cast<uint8_t>(v);
      break;
    case HeaderStage::kWidth:
      Number(item, 0, 255, "the width", &v);
      header_fields.width = static_cast<uint8_t>(v);
      break;
    case HeaderStage::kLeftMargin:
      Number(item, 0, 255, "the left margin", &v);
      header_fields.left_margin = static_cast<uint8_t>(v);
      break;
    case HeaderStage::kDone:
      break;
  }
  // Counts on the stages having consecutive values in line order. A header that opens with ;HEIGHT
  // moves straight on to kWidth.
  header_stage = static_cast<HeaderStage>(static_cast<uint8_t>(stage) + 1);
  if (*header_stage == HeaderStage::kDone) {
    header_fields.layout = WrittenHeaderLayout(held);
    Rec& r = built;
    r.Reset(Rec::kHeader);
    r.at = header_at;
    r.header = header_fields;
    LinkPages(r);
    // In force for the ;KEYWORD4 column checks from here on, until another header is complete.
    left_margin = header_fields.left_margin;
    header_stage.reset();
  }
}

// Consecutive ;DESCRIPTION lines make one tag record.
void HlxReader::Impl::BuildDescription(const RawItem& item) {
  if (keywords_open()) CloseOpen();
  StringValue(item, "the description");
  // Any other kind of line in between ends the run, even one that left the description record
  // open; CloseOpen then stores that record before the new one starts.
  if (last_item != Item::kDescription || !has_open) {
    CloseOpen();
    open.Reset(Rec::kDescriptions);
    open.at = item.at;
    has_open = true;
    description_bytes = 0;
  }
  // A tag record holds at most kMaxRecordBody bytes: the descriptions after
  // the one that passes it are not kept (CheckTagRecords reports that one).
  if (description_bytes > kMaxRecordBody) return;
  description_bytes += kTagFixedSize + item.arg.size();
  open.descriptions.push_back(item.arg);
  open.description_at.push_back(item.at);
}

// New layout: each keyword record names the next page (DownContext) unless
// the screen ends with it, and names the page before it (UpContext) when it
// closes a further page. A page that follows a screen without keyword lines
// gets a keyword record that shows nothing. Each record comes here in
// order, is linked and stored; the DownContext of a keyword record whose
// next page is yet to come is filled in when it comes.
void HlxReader::Impl::LinkPages(Rec& r) {
  bool pending = false;
  if (!old_layout && !link_stopped) {
    // Saved rather than assumed: while lines are taken the sink is build_errors, but FinishRecords
    // closes the last record with it back at errors.
    std::vector<SourceError>* const saved = sink;
    sink = &link_errors;
    if (Full()) {
      link_stopped = true;
    } else {
      pending = Link(r);
    }
    sink = saved;
  }
  // Stored whether or not it was linked. Link may already have stored a linking record, which so
  // comes before `r`. The place to patch exists only once the record is appended, hence
  // link_pending is set after this.
  const RecordStore::DownWord down_word = Store(r);
  if (pending) link_pending = down_word;
}

// Links `r`, which comes next; returns whether it is a keyword record whose
// next page is yet to come.
bool HlxReader::Impl::Link(Rec& r) {
  if (r.kind == Rec::kKeywords) {
    // No page came between two keyword records, so the earlier one has no next page to name.
    if (link_pending) store.PatchDown(*link_pending, kNoScreen);
    link_pending.reset();
    // For ;SCREEN 10, ;KEYWORD, ;PAGE 11, ;KEYWORD, ;PAGE 12, ;ENDSCREEN: the first record gets
    // screen 10, up 0, and down 11 once page 11 comes; the second gets screen 11, up 10, down 12;
    // the last gets screen 12, up 11, down 0.
    r.up = link_after_page ? link_previous : 0;
    r.screen = link_screen;
    if (r.end) {
      r.down = 0;
      link_down = 0;
      return false;
    }
    // Matches no page number and is not 0 either: the next page is still owed. 0 means that no
    // page is due, and a page's own number that no keyword record has followed it yet.
    link_down = -1;
    return true;
  }
  // Header and description records leave the link state alone, so they may stand between a keyword
  // record and its next page.
  if (r.kind != Rec::kText) return false;
  if (r.screen_kind == ScreenKind::kPage) {
    if (r.number == 0) {
      Error(r.at, "';PAGE 0': a page's number is never 0");
    } else if (link_pending) {
      store.PatchDown(*link_pending, r.number);
      link_pending.reset();
    } else if (link_down != r.number) {
      // When ;SCREEN 10 is followed directly by ;PAGE 11, this stores a record with screen 10, up
      // 0 and down 11 ahead of the page's text.
      Rec link;
      link.Reset(Rec::kKeywords);
      link.at = r.at;
      link.screen = link_screen;
      link.up = link_after_page ? link_previous : 0;
      link.down = r.number;
      Store(link);
    }
    link_down = r.number;
    link_after_page = true;
  } else {
    if (link_pending || link_down != 0) {
      Error(r.at,
            "a ';SCREEN' line where a ';PAGE' must follow: the screen "
            "before it has no ';ENDSCREEN'");
    }
    link_pending.reset();
    link_down = 0;
    link_after_page = false;
  }
  // Moved on only now, because the linking record above needs the numbers as they were before this
  // text.
  link_previous = link_screen;
  link_screen = r.number;
  return false;
}

void HlxReader::Impl::FinishLinks() {
  // The last keyword record did not end its screen and no page follows, so it is filled in like
  // one that another keyword record follows.
  if (link_pending && !link_stopped) store.PatchDown(*link_pending, kNoScreen);
  link_pending.reset();
}

RecordStore::DownWord HlxReader::Impl::Store(const Rec& r) {
  const RecordStore::DownWord down_word = store.Append(r);
  switch (r.kind) {
    case Rec::kHeader:
      ++header_count;
      break;
    case Rec::kDescriptions:
      // Settled once, by whichever of the two kinds is stored first; the test asks whether it is
      // set, not what it holds. Linking records made by Link count as keyword records here.
      if (!descriptions_first) descriptions_first = true;
      break;
    case Rec::kKeywords:
      if (!descriptions_first) descriptions_first = false;
      break;
    case Rec::kText:
      if (r.screen_kind != ScreenKind::kNoScreen && r.number != kNoScreen &&
          r.number < kMaxContexts) {
        if (r.number >= contexts.size()) {
          contexts.resize(size_t{r.number} + 1, kNoTextOffset);
        }
        // The first text with a number keeps it; a later text with the same number is stored but
        // does not change the table.
        if (contexts[r.number] == kNoTextOffset) {
          // Holds the text's index for now, moved past the largest real offset so the two cannot
          // be confused: the first text gets kMaxContextOffset + 1, the second kMaxContextOffset +
          // 2.
          contexts[r.number] =
              static_cast<uint32_t>(kMaxContextOffset + 1 + text_count);
        }
        context_count = std::max(context_count, size_t{r.number} + 1);
      }
      // Counts every text, also those without a context number, and only after its index was used
      // above.
      ++text_count;
      break;
  }
  return down_word;
}

}  // namespace lorvane
