#include "hlx/hlx_reader_impl.h"

namespace lorvane {

// Reads the lines of records from `p` on, as long as they are lines of
// records: up to the opening of the next screen (kNextText, `at` is where
// its ;SCREEN or ;PAGE line begins) or the closing line at the end of the
// source (kEnd). Whatever else comes makes it fail (kFail), and every
// position it passed is remembered: a later try from there fails at once.
// `strict` takes only the lines that lorvane writes in this FormatVersion;
// otherwise the other layout's are taken too, to be refused with their line.
HlxReader::Impl::ChainEnd HlxReader::Impl::Chain(size_t p, size_t* at,
                                                 bool strict) {
  const size_t mark = items.size();
  visited.clear();
  for (;;) {
    if (p >= src.size() || failed[p]) break;
    visited.push_back(p);
    const std::string_view rest = src.substr(p);
    // The closing line may lack its line end (an editor that strips the
    // last one) or be followed by empty lines and a DOS end-of-file byte
    // (editors that add them); lorvane writes it with its line end alone.
    const bool closing = IsClosing(rest);
    if (closing || rest.starts_with(kScreenOpening) ||
        rest.starts_with(kPageOpening)) {
      const bool taken = (!strict || LinesFit(mark)) &&
                         (closing ? TakeClosing(mark, strict)
                                  : TakeOpening(mark, p + 4, strict));
      if (!taken) {
        // The lines read, but not as records here: what a text may hold.
        items.resize(mark);
        if (++refused_chains > kRefusedChainsPerText) {
          for (size_t v : visited) failed[v] = true;
        }
        chain_failed_at = p;
        return ChainEnd::kFail;
      }
      *at = closing ? p : p + 4;
      return closing ? ChainEnd::kEnd : ChainEnd::kNextText;
    }
    size_t next = 0;
    if (old_layout && rest.starts_with(kOldEndScreen)) {
      items.push_back({Item::kEndScreenOld, p + 2, rest.substr(2, 10), {}});
      p += kOldEndScreen.size();
      continue;
    }
    const bool old_opening =
        old_layout && rest.starts_with(kOldKeywordsOpening);
    const size_t line_at = old_opening ? p + 2 : p;
    const std::string_view line = LineFrom(line_at, &next);
    if (next == std::string_view::npos) break;
    const Directive* found = nullptr;
    for (const Directive& d : kDirectives) {
      if (line.starts_with(d.word) &&
          (line.size() == d.word.size() || line[d.word.size()] == ' ')) {
        found = &d;
        break;
      }
    }
    if (found == nullptr) break;
    if (strict && !old_opening &&
        (found->item == Item::kComment ||
         (old_layout ? found->item == Item::kKeyword ||
                           found->item == Item::kMainIndex ||
                           found->item == Item::kEndScreen ||
                           ((found->item == Item::kIndex ||
                             found->item == Item::kScreenTag) &&
                            !AfterKeywords(mark))
                     : found->item == Item::kKeyword4))) {
      // Lines that lorvane does not write here; in the old layout ;INDEX and
      // ;SCREENTAG lines follow the screen's ;KEYWORD4 or ;ENDSCREEN lines.
      break;
    }
    RawItem item;
    item.kind = old_opening ? Item::kKeyword4First : found->item;
    item.at = line_at;
    item.line = line;
    item.arg = line.substr(std::min(line.size(), found->word.size() + 1));
    // A line that lorvane could not have written is text; so is a name or
    // tag that holds a directive line glued to it: the end of a text.
    if (strict && (!ArgumentProblem(item.kind, line, item.arg).empty() ||
                   HoldsDirective(item.kind, item.arg))) {
      break;
    }
    items.push_back(item);
    p = next;
  }
  chain_failed_at = p;
  items.resize(mark);
  for (size_t v : visited) failed[v] = true;
  return ChainEnd::kFail;
}

// Whether the new-layout keyword records that items[from..] make up show
// one and the same ;SCREENTAG and ;INDEX lines, and all or none ;MAININDEX
// while one header record is in force. They are split as
// BuildRecords splits them.
bool HlxReader::Impl::OneIndexPart(
    size_t from, std::optional<bool>* last_ends,
    std::vector<std::string_view>* part_shown) const {
  bool have_first = false, in_record = false;
  KeywordPart part = KeywordPart::kKeywords;
  std::vector<std::string_view> first, current;
  auto close = [&]() {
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
  };
  auto result = [&](bool ok) {
    if (ok && part_shown != nullptr && have_first) *part_shown = first;
    return ok;
  };
  for (size_t i = from; i < items.size(); ++i) {
    const RawItem& item = items[i];
    const std::optional<KeywordPart> item_part = PartOf(item.kind);
    if (!item_part) {
      if (item.kind == Item::kComment) continue;
      if (!close()) return false;
      if (StageOf(item.kind)) {
        // A header record may name another main-index screen.
        if (part_shown != nullptr && have_first) *part_shown = first;
        have_first = false;
        first.clear();
      }
      continue;
    }
    const bool starts = !in_record || BeginsRecord(part, *item_part);
    if (starts && !close()) return false;
    in_record = true;
    part = *item_part;
    *last_ends = part == KeywordPart::kEnd;
    if (part == KeywordPart::kIndex) {
      current.push_back(item.kind == Item::kScreenTag ? ";" : "");
      current.push_back(item.arg);
    } else if (part == KeywordPart::kMainIndex) {
      current.push_back(hlx::kMainIndex);
    }
  }
  return result(close());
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

// Whether the records of items[mark..] can end the source: as for an
// opening, the keyword records show one index part, the one the screen
// they close showed before, and the main index in force.
bool HlxReader::Impl::TakeClosing(size_t mark, bool strict) {
  if (old_layout) return true;
  std::optional<bool> last_ends;
  std::vector<std::string_view> part;
  bool fits = OneIndexPart(mark, &last_ends, &part);
  auto it = known_part.find(current_screen);
  if (last_ends.has_value() && it != known_part.end() && it->second != part) {
    fits = false;
  }
  if (strict && !fits) return false;
  return MainFits(mark, strict);
}

// Whether the keyword records of items[mark..] show ;MAININDEX as the main
// index in force tells: while one header record is in force, the records
// of one screen show it and no others; before any header record that screen
// is 0. Notes what they tell, unless `strict` and they do not fit.
bool HlxReader::Impl::MainFits(size_t mark, bool strict, bool link) {
  if (old_layout) return true;
  known_main.emplace(0, 0);
  std::map<size_t, uint16_t> learned;
  size_t segment = main_segment;
  bool fits = true, in_record = false, shows = false;
  KeywordPart part = KeywordPart::kKeywords;
  auto close = [&]() {
    if (!in_record) return;
    in_record = false;
    auto known = known_main.find(segment);
    if (plain_noscreen && shows && current_screen == kNoScreen) fits = false;
    if (known == known_main.end()) {
      auto [it, added] = learned.emplace(segment, current_screen);
      if (shows && !added && it->second != current_screen) fits = false;
      if (!shows && !added && it->second == current_screen) fits = false;
      if (!shows && added) learned.erase(it);
    } else if (shows != (known->second == current_screen)) {
      fits = false;
    }
    shows = false;
  };
  for (size_t i = mark; i < items.size(); ++i) {
    const Item kind = items[i].kind;
    const std::optional<KeywordPart> item_part = PartOf(kind);
    if (!item_part) {
      if (kind == Item::kComment) continue;
      close();
      if (kind == Item::kLeftMargin) ++segment;
      continue;
    }
    if (!in_record || BeginsRecord(part, *item_part)) close();
    in_record = true;
    part = *item_part;
    if (kind == Item::kMainIndex) shows = true;
  }
  close();
  if (link) {
    // The keyword record made for a page shows no ;MAININDEX.
    in_record = true;
    close();
  }
  if (strict && !fits) return false;
  for (auto [s, screen] : learned) known_main.emplace(s, screen);
  main_segment = segment;
  return true;
}

// Whether items[mark..] are in the order lorvane writes them: header lines
// together and in order, a ;SCREENTAG line before an ;INDEX line, a
// ;KEYWORD4 line after the one before it.
bool HlxReader::Impl::LinesFit(size_t mark) const {
  // Within a header, the line it expects next; kDone outside one.
  HeaderStage expected = HeaderStage::kDone;
  for (size_t i = mark; i < items.size(); ++i) {
    const Item kind = items[i].kind;
    const Item before = i > mark ? items[i - 1].kind : Item::kText;
    const std::optional<HeaderStage> stage = StageOf(kind);
    // A header begins with ;CASESENSE or ;HEIGHT.
    if (expected != HeaderStage::kDone
            ? stage != expected
            : stage && *stage > HeaderStage::kHeight) {
      return false;
    }
    expected = !stage || *stage == HeaderStage::kLeftMargin ? HeaderStage::kDone
                                                            : NextStage(*stage);
    if (before == Item::kScreenTag && kind != Item::kIndex) return false;
    if (kind == Item::kKeyword4 && before != Item::kKeyword4 &&
        before != Item::kKeyword4First) {
      return false;
    }
  }
  return expected == HeaderStage::kDone &&
         (items.size() == mark || items.back().kind != Item::kScreenTag);
}

void HlxReader::Impl::ReadOpening(RawItem& text) {
  if (ParseOpening(text.line, &text.screen_kind, &text.number)) return;
  Error(text.at, Shown(text.line) +
                     ": expected a screen number from 0 to 65535" +
                     (text.screen_kind == ScreenKind::kPage
                          ? ""
                          : ", or 'noscreen' and a position"));
}

// Whether the screen that opens at `at`, after the lines items[mark..], can
// be read as a screen here: its number not yet opened, a ;PAGE only where
// the keyword record before it names a next page and a ;SCREEN only where
// none does, and the keyword records between showing one index part. If so
// (or when not `strict`), it is taken: the numbers and pages are noted.
bool HlxReader::Impl::TakeOpening(size_t mark, size_t at, bool strict) {
  std::optional<bool> last_ends;
  std::vector<std::string_view> part;
  bool fits = old_layout || OneIndexPart(mark, &last_ends, &part);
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
  if (!MainFits(mark, strict, link)) return false;
  if (!old_layout && (last_ends.has_value() || link)) {
    known_part.emplace(current_screen, part);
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
  TakeItems();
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
    const size_t text_index = items.size();
    items.push_back(text);
    // The text ends where the lines of records begin: at a ';' or a line
    // end from which a chain reads.
    bool found = false;
    // The places to try, in order: each ';' and each CR, found by a search
    // for each.
    size_t semicolon = src.find(';', t), cr = src.find('\r', t);
    for (size_t c; (c = std::min(semicolon, cr)) != std::string_view::npos;) {
      if (c == semicolon) {
        semicolon = src.find(';', c + 1);
      } else {
        cr = src.find('\r', c + 1);
      }
      // Records begin with a directive (';' and a capital) or a line end
      // that comes before an empty line or a directive.
      const char ch = src[c];
      if (ch == ';') {
        if (c + 1 >= src.size() || src[c + 1] < 'A' || src[c + 1] > 'Z') {
          continue;
        }
      } else if (ch != '\r' || c + 2 >= src.size() || src[c + 1] != '\n' ||
                 (src[c + 2] != '\r' && src[c + 2] != ';')) {
        continue;
      }
      end = Chain(c, &at, true);
      if (end != ChainEnd::kFail) {
        items[text_index].arg = src.substr(t, c - t);
        found = true;
        DirectiveBefore(t, c);
        if (!errors.empty()) return false;
        TakeItems();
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
