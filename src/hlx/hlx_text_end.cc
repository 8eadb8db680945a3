#include "hlx/hlx_reader_impl.h"

namespace lorvane {

// One line of a chain of record lines at *p: a record line (kRecord: `item`
// is its item and *p the position after it), the opening of the next screen
// or the closing line (kOpening, kClosingLine: the chain ends there), or
// anything else (kOther: the chain fails there). `checks` gives the line
// before; `verify` checks the values of the lines, which a second reading
// of a chain that was taken does not need.
HlxReader::Impl::ChainLine HlxReader::Impl::ReadChainLine(
    size_t* p, bool strict, const ChainChecks& checks, bool verify,
    RawItem* item) {
  const std::string_view rest = src.substr(*p);
  // The closing line, an opening and the old layout's lines below begin
  // with a line end; a directive line with ';'.
  const bool line_end = rest.starts_with('\r');
  // The closing line may lack its line end (an editor that strips the
  // last one) or be followed by empty lines and a DOS end-of-file byte
  // (editors that add them); lorvane writes it with its line end alone.
  if (line_end && IsClosing(rest)) return ChainLine::kClosingLine;
  if (line_end &&
      (rest.starts_with(kScreenOpening) || rest.starts_with(kPageOpening))) {
    return ChainLine::kOpening;
  }
  size_t next = 0;
  if (line_end && old_layout && rest.starts_with(kOldEndScreen)) {
    *item = {Item::kEndScreenOld, *p + 2, rest.substr(2, 10), {}};
    *p += kOldEndScreen.size();
    return ChainLine::kRecord;
  }
  const bool old_opening =
      line_end && old_layout && rest.starts_with(kOldKeywordsOpening);
  const size_t line_at = old_opening ? *p + 2 : *p;
  const std::string_view line = LineFrom(line_at, &next);
  if (next == std::string_view::npos || !line.starts_with(';')) {
    return ChainLine::kOther;
  }
  const Directive* found = nullptr;
  for (const Directive& d : kDirectives) {
    if (line.starts_with(d.word) &&
        (line.size() == d.word.size() || line[d.word.size()] == ' ')) {
      found = &d;
      break;
    }
  }
  if (found == nullptr) return ChainLine::kOther;
  if (strict && !old_opening &&
      (found->item == Item::kComment ||
       (old_layout ? found->item == Item::kKeyword ||
                         found->item == Item::kMainIndex ||
                         found->item == Item::kEndScreen ||
                         ((found->item == Item::kIndex ||
                           found->item == Item::kScreenTag) &&
                          !checks.AfterKeywords())
                   : found->item == Item::kKeyword4))) {
    // Lines that lorvane does not write here; in the old layout ;INDEX and
    // ;SCREENTAG lines follow the screen's ;KEYWORD4 or ;ENDSCREEN lines.
    return ChainLine::kOther;
  }
  item->kind = old_opening ? Item::kKeyword4First : found->item;
  item->at = line_at;
  item->line = line;
  item->arg = line.substr(std::min(line.size(), found->word.size() + 1));
  // A line that lorvane could not have written is text; so is a name or
  // tag that holds a directive line glued to it: the end of a text.
  if (verify && strict &&
      (!ArgumentProblem(item->kind, line, item->arg).empty() ||
       HoldsDirective(item->kind, item->arg))) {
    return ChainLine::kOther;
  }
  *p = next;
  return ChainLine::kRecord;
}

// Reads the lines of records from `p` on, as long as they are lines of
// records: up to the opening of the next screen (kNextText, `at` is where
// its ;SCREEN or ;PAGE line begins) or the closing line at the end of the
// source (kEnd). Whatever else comes makes it fail (kFail), and every
// position it passed is remembered: a later try from there fails at once.
// `strict` takes only the lines that lorvane writes in this FormatVersion;
// otherwise the other layout's are taken too, to be refused with their line.
// No line is kept: the checks are made as the lines are read, and a chain
// that is taken is read again by TakeChain.
HlxReader::Impl::ChainEnd HlxReader::Impl::Chain(size_t p, size_t* at,
                                                 bool strict) {
  const size_t start = p;
  chain_items.clear();
  chain_lines = 0;
  ChainChecks checks;
  checks.segment = main_segment;
  if (!old_layout) known_main.emplace(0, 0);
  for (;;) {
    if (p >= src.size() || failed[p]) break;
    RawItem item;
    const ChainLine line = ReadChainLine(&p, strict, checks, true, &item);
    if (line == ChainLine::kRecord) {
      AddToChecks(checks, item);
      if (chain_items.size() < kKeptChainItems) chain_items.push_back(item);
      ++chain_lines;
      continue;
    }
    if (line == ChainLine::kOther) break;
    const bool closing = line == ChainLine::kClosingLine;
    const bool taken = (!strict || checks.LinesFit()) &&
                       (closing ? TakeClosing(checks, strict)
                                : TakeOpening(checks, p + 4, strict));
    if (!taken) {
      // The lines read, but not as records here: what a text may hold.
      // The opening or closing line itself stays open: a chain that
      // begins right there (an empty one) may still end the text, else
      // the next screen would be taken into this text.
      if (++refused_chains > kRefusedChainsPerText) {
        MarkFailed(start, p, strict, /*with_end=*/false);
      }
      chain_failed_at = p;
      return ChainEnd::kFail;
    }
    chain_start = start;
    chain_end = p;
    *at = closing ? p : p + 4;
    return closing ? ChainEnd::kEnd : ChainEnd::kNextText;
  }
  chain_failed_at = p;
  MarkFailed(start, p, strict, /*with_end=*/true);
  return ChainEnd::kFail;
}

// Every position that the chain from `start` passed before `end` (and `end`
// itself, if `with_end` and it was read there), as Chain read them: a later
// try from there fails at once.
void HlxReader::Impl::MarkFailed(size_t start, size_t end, bool strict,
                                 bool with_end) {
  ChainChecks checks;
  for (size_t p = start; p < src.size() && !failed[p];) {
    if (p >= end) {
      failed[p] = with_end;
      break;
    }
    failed[p] = true;
    RawItem item;
    if (ReadChainLine(&p, strict, checks, false, &item) != ChainLine::kRecord) {
      break;
    }
    checks.last = item.kind;
  }
}

// The lines of the chain that was taken last, handed on as Chain kept them
// or, from a chain too long to keep, read again.
void HlxReader::Impl::TakeChain(bool strict) {
  if (chain_lines == chain_items.size()) {
    // As Chain read them.
    for (const RawItem& item : chain_items) TakeItem(item);
    return;
  }
  ChainChecks checks;
  for (size_t p = chain_start; p < chain_end;) {
    RawItem item;
    if (ReadChainLine(&p, strict, checks, false, &item) != ChainLine::kRecord) {
      break;
    }
    checks.last = item.kind;
    TakeItem(item);
  }
}

// A line of a chain as it is read: the order of the lines (LinesFit), and
// in the new layout the index part (IndexPartFits) and the main index
// (MainFits) of the keyword records they make up, split as BuildRecords
// splits them.
void HlxReader::Impl::AddToChecks(ChainChecks& c, const RawItem& item) const {
  const Item kind = item.kind;
  const Item before = c.last.value_or(Item::kText);
  const std::optional<HeaderStage> stage = StageOf(kind);
  // Header lines together and in order (a header begins with ;CASESENSE or
  // ;HEIGHT), a ;SCREENTAG line before an ;INDEX line, a ;KEYWORD4 line
  // after the one before it.
  if (c.expected != HeaderStage::kDone
          ? stage != c.expected
          : stage && *stage > HeaderStage::kHeight) {
    c.in_order = false;
  }
  c.expected = !stage || *stage == HeaderStage::kLeftMargin ? HeaderStage::kDone
                                                            : NextStage(*stage);
  if (before == Item::kScreenTag && kind != Item::kIndex) c.in_order = false;
  if (kind == Item::kKeyword4 && before != Item::kKeyword4 &&
      before != Item::kKeyword4First) {
    c.in_order = false;
  }
  c.last = kind;
  if (old_layout) return;

  const std::optional<KeywordPart> item_part = PartOf(kind);
  if (kind == Item::kComment) return;
  // The index part: one and the same ;SCREENTAG and ;INDEX lines in every
  // keyword record while one header record is in force.
  if (c.part_ok) {
    if (!item_part) {
      if (!c.CloseIndexRecord()) {
        c.part_ok = false;
      } else if (stage) {
        // A header record may name another main-index screen.
        if (c.have_first) c.part_shown = std::move(c.first);
        c.have_first = false;
        c.first.clear();
      }
    } else if ((c.in_record && !BeginsRecord(c.part, *item_part)) ||
               c.CloseIndexRecord()) {
      c.in_record = true;
      c.part = *item_part;
      c.last_ends = c.part == KeywordPart::kEnd;
      if (c.part == KeywordPart::kIndex) {
        if (kind == Item::kScreenTag) c.current.AddTag();
        c.current.Add(item.arg, src);
      } else if (c.part == KeywordPart::kMainIndex) {
        c.current.AddMainIndex();
      }
    } else {
      c.part_ok = false;
    }
  }
  // The main index.
  if (!item_part) {
    CloseMainRecord(c);
    if (kind == Item::kLeftMargin) ++c.segment;
    return;
  }
  if (!c.main_in_record || BeginsRecord(c.main_part, *item_part)) {
    CloseMainRecord(c);
  }
  c.main_in_record = true;
  c.main_part = *item_part;
  if (kind == Item::kMainIndex) c.shows = true;
}

bool IndexPart::operator==(const IndexPart& o) const {
  if (count_ != o.count_) return false;
  const auto get = [](const uint8_t*& p) {
    size_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
      const uint8_t b = *p++;
      v |= static_cast<size_t>(b & 0x7F) << shift;
      if (b < 0x80) return v;
    }
  };
  const auto step = [](size_t z) {
    return static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
  };
  const uint8_t *a = bytes_.data(), *b = o.bytes_.data();
  int64_t at_a = 0, at_b = 0;
  for (size_t i = 0; i < count_; ++i) {
    const size_t kind = get(a);
    if (kind != get(b)) return false;
    if (kind < 2) continue;
    at_a += step(get(a));
    at_b += step(get(b));
    if (std::string_view(base_ + at_a, kind - 2) !=
        std::string_view(o.base_ + at_b, kind - 2)) {
      return false;
    }
  }
  return true;
}

bool ChainChecks::CloseIndexRecord() {
  if (!in_record) return true;
  in_record = false;
  if (!have_first) {
    have_first = true;
    first.swap(current);
    current.clear();
    return true;
  }
  const bool same = first == current;
  current.clear();
  return same;
}

// Whether the new-layout keyword records of the chain show one and the same
// ;SCREENTAG and ;INDEX lines, and all or none ;MAININDEX while one header
// record is in force. `last_ends`: whether the last keyword record ends the
// screen (nullopt: there is none); `part`: the lines they show.
bool HlxReader::Impl::IndexPartFits(ChainChecks& c,
                                    std::optional<bool>* last_ends,
                                    IndexPart* part) {
  bool ok = c.part_ok && c.CloseIndexRecord();
  if (ok && c.have_first) c.part_shown = std::move(c.first);
  *last_ends = c.last_ends;
  *part = std::move(c.part_shown);
  return ok;
}

// A keyword record of the chain is complete: whether it shows ;MAININDEX as
// the main index in force tells.
void HlxReader::Impl::CloseMainRecord(ChainChecks& c) const {
  if (!c.main_in_record) return;
  c.main_in_record = false;
  auto known = known_main.find(c.segment);
  if (plain_noscreen && c.shows && current_screen == kNoScreen) {
    c.main_fits = false;
  }
  if (known == known_main.end()) {
    auto [it, added] = c.learned.emplace(c.segment, current_screen);
    if (c.shows && !added && it->second != current_screen) c.main_fits = false;
    if (!c.shows && !added && it->second == current_screen) {
      c.main_fits = false;
    }
    if (!c.shows && added) c.learned.erase(it);
  } else if (c.shows != (known->second == current_screen)) {
    c.main_fits = false;
  }
  c.shows = false;
}

// The directive lines with a bad value that end a text, right before the
// lines of records: read as text they would give the source back, but they
// are most likely slips.
void HlxReader::Impl::DirectiveBefore(size_t text, size_t end) {
  // A directive line whose line end lost its CR (a line added by a tool
  // that writes LF) ends the text right before the records.
  if (end > text && src[end - 1] == '\n' &&
      (end - 1 == text || src[end - 2] != '\r')) {
    const size_t last = end - 1 > text ? src.rfind('\n', end - 2) : text;
    const size_t start =
        last == std::string_view::npos || last < text ? text : last + 1;
    const std::string_view line = src.substr(start, end - 1 - start);
    if (StartsWithDirective(line)) {
      Error(start, LoneLf(line));
      return;
    }
  }
  std::vector<std::pair<size_t, std::string>> problems;
  // The old layout's records begin with the line end of the text's last
  // line; an empty last line there is passed over.
  bool skip_empty = false;
  if (old_layout && src.substr(end, 2) == kCrLf) {
    end += 2;
    skip_empty = true;
  }
  while (end >= text + 2 && src.substr(end - 2, 2) == kCrLf) {
    const size_t before =
        end - 2 > text ? src.rfind(kCrLf, end - 3) : std::string_view::npos;
    const size_t start =
        before == std::string_view::npos || before < text ? text : before + 2;
    const std::string_view line = src.substr(start, end - 2 - start);
    if (line.empty() && skip_empty && start > text) {
      skip_empty = false;
      end = start;
      continue;
    }
    skip_empty = false;
    if (const size_t lf = line.find('\n');
        lf != std::string_view::npos &&
        StartsWithDirective(line.substr(0, lf))) {
      problems.emplace_back(start, LoneLf(line.substr(0, lf)));
      break;
    }
    const Directive* found = nullptr;
    bool tab = false;  // an editor's tab where the blank goes
    for (const Directive& d : kDirectives) {
      if (line.starts_with(d.word) &&
          (line.size() == d.word.size() || line[d.word.size()] == ' ' ||
           line[d.word.size()] == '\t')) {
        found = &d;
        tab = line.size() > d.word.size() && line[d.word.size()] == '\t';
      }
    }
    // A line that holds a second directive is two texts glued, not a slip.
    if (found == nullptr ||
        line.find(';', found->word.size()) != std::string_view::npos) {
      break;
    }
    std::string problem =
        tab ? Shown(line) +
                  ": a tab follows the directive; only a blank may separate "
                  "it from its value"
            : ArgumentProblem(
                  found->item, line,
                  line.substr(std::min(line.size(), found->word.size() + 1)));
    if (!problem.empty()) problems.emplace_back(start, std::move(problem));
    if (start == text) break;
    end = start;
  }
  for (auto it = problems.rbegin(); it != problems.rend(); ++it) {
    Error(it->first, std::move(it->second));
  }
}

// Whether the records of the chain can end the source: as for an
// opening, the keyword records show one index part, the one the screen
// they close showed before, and the main index in force.
bool HlxReader::Impl::TakeClosing(ChainChecks& checks, bool strict) {
  if (old_layout) return true;
  std::optional<bool> last_ends;
  IndexPart part;
  bool fits = IndexPartFits(checks, &last_ends, &part);
  auto it = known_part.find(current_screen);
  if (last_ends.has_value() && it != known_part.end() && it->second != part) {
    fits = false;
  }
  if (strict && !fits) return false;
  return MainFits(checks, strict);
}

// Whether the keyword records of the chain show ;MAININDEX as the main
// index in force tells: while one header record is in force, the records
// of one screen show it and no others; before any header record that screen
// is 0. Notes what they tell, unless `strict` and they do not fit.
bool HlxReader::Impl::MainFits(ChainChecks& c, bool strict, bool link) {
  if (old_layout) return true;
  CloseMainRecord(c);
  if (link) {
    // The keyword record made for a page shows no ;MAININDEX.
    c.main_in_record = true;
    CloseMainRecord(c);
  }
  if (strict && !c.main_fits) return false;
  for (auto [s, screen] : c.learned) known_main.emplace(s, screen);
  main_segment = c.segment;
  return true;
}

void HlxReader::Impl::ReadOpening(RawItem& text) {
  if (ParseOpening(text.line, &text.screen_kind, &text.number)) return;
  Error(text.at, Shown(text.line) +
                     ": expected a screen number from 0 to 65535" +
                     (text.screen_kind == ScreenKind::kPage
                          ? ""
                          : ", or 'noscreen' and a position"));
}

// Whether the screen that opens at `at`, after the lines of the chain, can
// be read as a screen here: its number not yet opened, a ;PAGE only where
// the keyword record before it names a next page and a ;SCREEN only where
// none does, and the keyword records between showing one index part. If so
// (or when not `strict`), it is taken: the numbers and pages are noted.
bool HlxReader::Impl::TakeOpening(ChainChecks& checks, size_t at, bool strict) {
  std::optional<bool> last_ends;
  IndexPart part;
  bool fits = old_layout || IndexPartFits(checks, &last_ends, &part);
  ScreenKind kind = ScreenKind::kScreen;
  uint16_t number = kNoScreen;
  size_t next = 0;
  const bool parsed =
      at < src.size() && ParseOpening(LineFrom(at, &next), &kind, &number);
  const long down = !last_ends ? down_value : *last_ends ? 0 : -1;
  // A page that no keyword record before it announces gets one that shows
  // nothing: the screen it closes must show nothing either.
  const bool link = !old_layout && parsed && kind == ScreenKind::kPage &&
                    down != -1 && down != number;
  if (!old_layout) {
    auto it = known_part.find(current_screen);
    if (last_ends.has_value() && it != known_part.end() && it->second != part) {
      fits = false;
    }
    if (link && ((last_ends.has_value() && !part.empty()) ||
                 (it != known_part.end() && !it->second.empty()))) {
      fits = false;
    }
    // ;PAGE 0 never comes, nor a ;SCREEN where the records before name a
    // next page.
    if (parsed && (kind == ScreenKind::kPage ? number == 0 : down != 0)) {
      fits = false;
    }
  }
  if (strict && !fits) return false;
  if (!MainFits(checks, strict, link)) return false;
  if (!old_layout && (last_ends.has_value() || link)) {
    known_part.emplace(current_screen, std::move(part));
  }
  if (parsed && number != kNoScreen) opened[number] = true;
  down_value = kind == ScreenKind::kPage ? number : 0;
  current_screen = number;
  return true;
}

bool HlxReader::Impl::ReadRecords(size_t pos) {
  failed.assign(src.size() + 1, false);
  opened.assign(65536, false);
  first_opened.assign(kMaxContexts, 0);
  size_t at = 0;
  ChainEnd end = Chain(pos, &at, false);
  if (end == ChainEnd::kFail) {
    size_t next = 0;
    const size_t where = std::min(chain_failed_at, src.size());
    if (where >= src.size()) {
      Error(src.size(),
            "the source ends without its closing line ';COMMENT thats all, "
            "folks'");
    } else {
      Error(where, Shown(LineFrom(where, &next)) +
                       ": not a line of a help source file here; expected a "
                       "directive such as ';HEIGHT' or a ';SCREEN' line after "
                       "an empty line");
    }
    return false;
  }
  TakeChain(false);
  while (end == ChainEnd::kNextText) {
    RawItem text;
    text.kind = Item::kText;
    text.at = at;
    size_t t = 0;
    text.line = LineFrom(at, &t);
    if (t == std::string_view::npos) {
      Error(at, Shown(text.line) + ": the source ends in this line");
      return false;
    }
    ReadOpening(text);
    // Errors are reported as they are found: the reading stops at the
    // first, before the rest of a large source is held.
    if (text.screen_kind != ScreenKind::kNoScreen && text.number != kNoScreen &&
        errors.empty()) {
      if (text.number >= kMaxContexts) {
        Error(at, "screen number " + std::to_string(text.number) +
                      " is past the context table, which holds screens 0 "
                      "to " +
                      std::to_string(kMaxContexts - 1));
      } else if (first_opened[text.number] != 0) {
        Error(at, "screen " + std::to_string(text.number) +
                      " is opened a second time (first at line " +
                      std::to_string(LineAt(first_opened[text.number] - 1)) +
                      ")");
      } else {
        first_opened[text.number] = at + 1;
      }
    }
    if (!errors.empty()) return false;
    refused_chains = 0;
    // The text ends where the lines of records begin: at a ';' or a line
    // end from which a chain reads.
    bool found = false;
    // The places to try, in order (NextRecordsStart).
    for (size_t c = NextRecordsStart(src, t); c != std::string_view::npos;
         c = NextRecordsStart(src, c + 1)) {
      end = Chain(c, &at, true);
      if (end != ChainEnd::kFail) {
        text.arg = src.substr(t, c - t);
        found = true;
        DirectiveBefore(t, c);
        if (!errors.empty()) return false;
        TakeItem(text);
        TakeChain(true);
        break;
      }
    }
    if (!found) {
      Error(src.size(),
            "the source ends without its closing line ';COMMENT thats all, "
            "folks' (the text of the screen at line " +
                std::to_string(LineAt(text.at)) + " runs to the end)");
      return false;
    }
  }
  return errors.empty();
}

}  // namespace lorvane
