#include <queue>
#include <unordered_map>

#include "hlx/hlx_reader_impl.h"

namespace lorvane {

namespace {

// The order of an index record: names that begin with anything but an
// ASCII letter first, then the others; by the name with its ASCII letters
// upper-cased; ties by the bytes themselves. A name's key for it, made once
// per name: whether it begins with a letter, the first eight bytes of the
// name upper-cased as one number (zeros past its end), which decides most
// comparisons, and where the name upper-cased stands in one string of them
// all.
struct IndexOrderKey {
  bool letter = false;
  uint64_t head = 0;
  size_t upper_at = 0;
};
IndexOrderKey KeyOf(std::string_view name, std::string* uppers) {
  IndexOrderKey key;
  key.letter =
      !name.empty() && IsAsciiLetter(static_cast<uint8_t>(name.front()));
  key.upper_at = uppers->size();
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const char u = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    uppers->push_back(u);
    if (i < 8) key.head |= uint64_t{static_cast<uint8_t>(u)} << (56 - 8 * i);
  }
  return key;
}
// Below 0 when `a` comes before `b`, above 0 when after, 0 when they are
// the same bytes. Where the heads differ, they differ as the names do: at
// the first byte that differs, or where the shorter name ends and the
// other goes on with a byte above zero.
int IndexOrder(std::string_view uppers, const IndexOrderKey& ka,
               std::string_view a, const IndexOrderKey& kb,
               std::string_view b) {
  if (ka.letter != kb.letter) return ka.letter ? 1 : -1;
  if (ka.head != kb.head) return ka.head < kb.head ? -1 : 1;
  if (const int c = uppers.substr(ka.upper_at, a.size())
                        .compare(uppers.substr(kb.upper_at, b.size()));
      c != 0) {
    return c;
  }
  return a.compare(b);
}

}  // namespace

// The main-index screen of each header record: the screen whose keyword
// records show ;MAININDEX while that header is in force. Before any header
// record it is screen 0. One header's records at a time: the errors of a
// ;MAININDEX that disagrees come as they are met, those of a main index
// that one of its own records does not show after all of them, in the
// order of the headers.
void HlxReader::Impl::ResolveMainIndex() {
  main_index.assign(header_count + 1, std::nullopt);
  main_index[0] = 0;
  std::vector<SourceError> unshown;  // the second kind, by header
  size_t main_at = 0;  // the ;MAININDEX line of the header in force
  std::map<uint16_t, size_t> without;  // its screens that show none
  const auto finish = [&](size_t s) {
    if (main_index[s]) {
      auto it = without.find(*main_index[s]);
      if (it != without.end() && unshown.size() < kMaxErrors) {
        unshown.push_back(
            {LineAt(it->second),
             "screen " + std::to_string(*main_index[s]) +
                 " is the main index " +
                 (s == 0 ? std::string("(no header lines came before)")
                         : "(';MAININDEX' at line " +
                               std::to_string(LineAt(main_at)) + ")") +
                 " but has no ';MAININDEX' line here"});
      }
    } else {
      uint16_t free = 0;
      while (without.count(free) != 0 && free < kNoScreen) ++free;
      main_index[s] = free;
    }
    without.clear();
    main_at = 0;
  };
  size_t s = 0;  // the header records so far
  Rec r;
  for (auto c = store.Records().KeepNames(0); c.Next(&r);) {
    if (r.kind == Rec::kHeader) {
      finish(s);
      ++s;
    }
    if (r.kind != Rec::kKeywords || Full()) continue;
    if (r.main_index) {
      if (main_index[s] && *main_index[s] != r.screen) {
        Error(r.at,
              s == 0 ? "';MAININDEX' for screen " + std::to_string(r.screen) +
                           " before any header lines: without a header "
                           "record the main index is screen 0"
                     : "';MAININDEX' for screen " + std::to_string(r.screen) +
                           " while screen " + std::to_string(*main_index[s]) +
                           " is the main index (line " +
                           std::to_string(LineAt(main_at)) + ")");
        continue;
      }
      main_index[s] = r.screen;
      main_at = r.at;
    } else {
      without.emplace(r.screen, r.at);
    }
  }
  finish(s);
  for (SourceError& e : unshown) {
    if (Full()) break;
    errors.push_back(std::move(e));
  }
}

// One index record for all screens: each screen's names in the order its
// keyword records show them, merged in the index order.
void HlxReader::Impl::BuildIndex() {
  if (replace_index && old_layout) {
    std::map<uint16_t, size_t> screens;  // each with its opening line
    Rec r;
    for (auto c = store.Records().KeepNames(0); c.Next(&r);) {
      if (r.kind == Rec::kText) screens.emplace(r.number, r.at);
    }
    std::map<uint16_t, uint16_t> renumbered;
    // Names left out change what the others share with the name before
    // them: a name may no longer fit where it stands, nor the record.
    std::string_view previous;
    size_t bytes = kIndexCountSize;
    for (const IndexEntry& e : replacement_entries) {
      auto screen = screens.find(e.screen);
      if (screen == screens.end() || index.size() >= kMaxIndexEntries) {
        continue;
      }
      if (!IndexNameFits(previous, e.name)) {
        Error(screen->second,
              "the index name " + Shown(e.name) +
                  " of this screen, from the original help file, has " +
                  std::to_string(e.name.size()) +
                  " characters but shares none with the name before it "
                  "there, " +
                  Shown(previous) + ": an index entry holds at most " +
                  std::to_string(kMaxFollowing) + " characters of its own");
        return;
      }
      bytes +=
          kIndexEntryFixedSize + e.name.size() - TakenOver(previous, e.name);
      if (bytes > kMaxRecordBody) {
        Error(screen->second, Overflow("index", bytes, "screen's name"));
        return;
      }
      previous = e.name;
      renumbered[e.number] = static_cast<uint16_t>(index.size());
      index.push_back({static_cast<uint16_t>(index.size()), e.name, e.screen});
    }
    for (const TagEntry& t : replacement_tags) {
      auto it = renumbered.find(t.id);
      if (t.id != kDescriptionTag && it != renumbered.end()) {
        screen_tags.push_back({it->second, t.text});
      }
    }
    return;
  }
  struct Name {
    std::string_view name;
    size_t at;
    IndexOrderKey key;
    size_t rank = SIZE_MAX;  // in the original's index
    uint16_t screen;
  };
  std::vector<std::vector<Name>> queues;
  // The ;SCREENTAG of each queue: the name it belongs to (SIZE_MAX: none).
  struct QueueTag {
    size_t k = SIZE_MAX;
    std::string_view text;
    size_t at = 0;
  };
  std::vector<QueueTag> queue_tags;
  std::string uppers;  // the names upper-cased (IndexOrderKey)
  // A queue keeps at most kMaxIndexEntries + 1 names: the merge stops at
  // that many names, with the error of an index that holds too many, so
  // the names after them in their queue never come out. (A record of a
  // million ;INDEX lines would otherwise keep a million.)
  constexpr size_t kKept = kMaxIndexEntries + 1;
  // Each screen's first keyword record that showed it: its line, what it
  // showed, and where the store has it, to compare its names past those
  // its queue keeps.
  struct FirstShown {
    size_t at;
    size_t queue;  // its names' queue; SIZE_MAX: it showed none
    int tag_before;
    std::string_view tag;
    size_t names;  // how many it showed
    RecordStore::Cursor record;
  };
  std::map<uint16_t, FirstShown> shown;
  Rec r;
  auto records = store.Records();
  records.KeepNames(kKept);
  for (auto before = records; !Full() && records.Next(&r); before = records) {
    if (r.kind != Rec::kKeywords) continue;
    if (r.tag_before >= 0 &&
        static_cast<size_t>(r.tag_before) >= r.name_count) {
      Error(r.tag_at,
            "a ';SCREENTAG' line comes directly before the "
            "';INDEX' line of the name it belongs to");
      continue;
    }
    auto make_queue = [&](size_t most) {
      std::vector<Name> q;
      const size_t kept = std::min(r.names.size(), most);
      q.reserve(kept);
      for (size_t k = 0; k < kept; ++k) {
        q.push_back({r.names[k], r.name_at[k], KeyOf(r.names[k], &uppers),
                     SIZE_MAX, r.screen});
      }
      return q;
    };
    if (r.old_layout) {
      // Nothing shows them: each name goes to its place in the order.
      if (r.names.size() < r.name_count) {
        auto again = before;
        again.KeepNames(SIZE_MAX).Next(&r);
      }
      std::vector<Name> names = make_queue(SIZE_MAX);
      for (size_t k = 0; k < names.size(); ++k) {
        queues.push_back({names[k]});
        queue_tags.push_back(static_cast<int>(k) == r.tag_before
                                 ? QueueTag{0, r.tag, r.tag_at}
                                 : QueueTag{});
      }
      continue;
    }
    auto [it, added] = shown.try_emplace(
        r.screen,
        FirstShown{r.at, SIZE_MAX, r.tag_before, r.tag, r.name_count, before});
    if (added) {
      if (!r.names.empty()) {
        it->second.queue = queues.size();
        queues.push_back(make_queue(kKept));
        queue_tags.push_back(
            r.tag_before >= 0
                ? QueueTag{static_cast<size_t>(r.tag_before), r.tag, r.tag_at}
                : QueueTag{});
      }
      continue;
    }
    const FirstShown& first = it->second;
    const auto same_names = [&]() {
      if (first.names != r.name_count) return false;
      if (first.queue == SIZE_MAX) return true;
      const std::vector<Name>& q = queues[first.queue];
      if (!std::equal(q.begin(), q.end(), r.names.begin(),
                      r.names.begin() + static_cast<ptrdiff_t>(q.size()),
                      [](const Name& n, std::string_view name) {
                        return n.name == name;
                      })) {
        return false;
      }
      if (q.size() == r.name_count) return true;
      // The names past those kept: both records read again in full.
      Rec a, b;
      auto at = first.record;
      at.KeepNames(SIZE_MAX).Next(&a);
      at = before;
      at.KeepNames(SIZE_MAX).Next(&b);
      return a.names == b.names;
    };
    if (!same_names() || first.tag_before != r.tag_before ||
        (r.tag_before >= 0 && first.tag != r.tag)) {
      Error(r.at, "screen " + std::to_string(r.screen) +
                      " shows other ';INDEX' or ';SCREENTAG' lines here than "
                      "at line " +
                      std::to_string(LineAt(first.at)) +
                      "; a help file has one index for all its screens");
    }
  }
  if (Full()) return;
  // Equal names keep the original's order where it has them.
  std::map<std::pair<std::string_view, uint16_t>, size_t> rank;
  if (replace_index) {
    for (size_t i = 0; i < replacement_entries.size(); ++i) {
      rank.emplace(
          std::pair<std::string_view, uint16_t>(replacement_entries[i].name,
                                                replacement_entries[i].screen),
          i);
    }
  }
  if (!rank.empty()) {
    for (std::vector<Name>& q : queues) {
      for (Name& n : q) {
        auto it = rank.find({n.name, n.screen});
        if (it != rank.end()) n.rank = it->second;
      }
    }
  }
  // The merge: the least of the queues' first names, each time. Each head
  // carries its name's key, which decides most comparisons.
  struct Head {
    bool letter;
    uint64_t order;
    size_t q, k;
  };
  auto head = [&](size_t q, size_t k) {
    const IndexOrderKey& key = queues[q][k].key;
    return Head{key.letter, key.head, q, k};
  };
  auto later = [&](const Head& a, const Head& b) {
    if (a.letter != b.letter) return a.letter;
    if (a.order != b.order) return a.order > b.order;
    const Name& x = queues[a.q][a.k];
    const Name& y = queues[b.q][b.k];
    if (const int c = IndexOrder(uppers, x.key, x.name, y.key, y.name);
        c != 0) {
      return c > 0;
    }
    if (x.rank != y.rank) return x.rank > y.rank;
    return a.q > b.q;
  };
  std::vector<Head> first;
  first.reserve(queues.size());
  for (size_t q = 0; q < queues.size(); ++q) first.push_back(head(q, 0));
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(
      later, std::move(first));
  std::string_view previous;
  size_t bytes = kIndexCountSize;
  while (!heads.empty() && !Full()) {
    const size_t q = heads.top().q, k = heads.top().k;
    heads.pop();
    const Name& n = queues[q][k];
    if (k + 1 < queues[q].size()) heads.push(head(q, k + 1));
    if (index.size() == kMaxIndexEntries) {
      Error(n.at, "more than " + std::to_string(kMaxIndexEntries) +
                      " index names: an index record holds at most " +
                      std::to_string(kMaxIndexEntries));
      break;
    }
    if (!IndexNameFits(previous, n.name)) {
      Error(n.at, "the index name " + Shown(n.name) + " has " +
                      std::to_string(n.name.size()) +
                      " characters but shares none with the name before it "
                      "in the index, " +
                      Shown(previous) + ": an index entry holds at most " +
                      std::to_string(kMaxFollowing) + " characters of its own");
    }
    bytes += kIndexEntryFixedSize + n.name.size() - TakenOver(previous, n.name);
    if (bytes > kMaxRecordBody) {
      Error(n.at, Overflow("index", bytes, "name"));
      break;
    }
    const auto number = static_cast<uint16_t>(index.size());
    index.push_back({number, std::string(n.name), n.screen});
    if (queue_tags[q].k == k) {
      screen_tags.push_back({number, std::string(queue_tags[q].text)});
      screen_tag_at.push_back(queue_tags[q].at);
    }
    previous = n.name;
  }
  if (!Full()) AddScreenTags();
}

// A screen's tag, which the source shows once (before the first of the
// screen's index names that carries it), goes also to the screen's later
// names that stand more than once in the index: the readers show those tags
// to tell equal names apart. With the original help file, its own tags of
// the names it has serve instead, as long as the source shows the same
// ;SCREENTAG before the same name.
void HlxReader::Impl::AddScreenTags() {
  // Without a ;SCREENTAG line and without the original, no name gets one.
  if (screen_tags.empty() && !replace_index) return;
  struct Shown {
    uint16_t entry;
    std::string text;
    size_t at;
  };
  std::map<uint16_t, Shown> shown;  // screen: its ;SCREENTAG
  for (size_t i = 0; i < screen_tags.size(); ++i) {
    const uint16_t e = screen_tags[i].id;
    shown.emplace(index[e].screen,
                  Shown{e, screen_tags[i].text, screen_tag_at[i]});
  }
  std::unordered_map<std::string_view, size_t> count;
  count.reserve(index.size());
  for (const IndexEntry& e : index) ++count[e.name];
  std::map<std::pair<std::string_view, uint16_t>, const std::string*>
      original_tag;
  std::map<uint16_t, const std::string*> original_shown;
  if (replace_index) {
    std::map<uint16_t, const std::string*> by_id;  // the last one read wins
    for (const TagEntry& t : replacement_tags) {
      if (t.id != kDescriptionTag) by_id[t.id] = &t.text;
    }
    for (const IndexEntry& e : replacement_entries) {
      auto t = by_id.find(e.number);
      if (t == by_id.end()) continue;
      original_tag.emplace(
          std::pair<std::string_view, uint16_t>(e.name, e.screen), t->second);
      original_shown.emplace(e.screen, t->second);
    }
  }
  // Each screen's entries in index order, the screens in their order: an
  // entry's number is its place in the index.
  std::vector<std::pair<uint16_t, uint16_t>> of_screens;
  of_screens.reserve(index.size());
  for (const IndexEntry& e : index) of_screens.emplace_back(e.screen, e.number);
  std::sort(of_screens.begin(), of_screens.end());
  std::vector<uint16_t> entries;
  std::vector<std::pair<TagEntry, size_t>> tags;
  for (size_t at = 0; at < of_screens.size();) {
    const uint16_t screen = of_screens[at].first;
    entries.clear();
    for (; at < of_screens.size() && of_screens[at].first == screen; ++at) {
      entries.push_back(of_screens[at].second);
    }
    auto s = shown.find(screen);
    const Shown* source = s == shown.end() ? nullptr : &s->second;
    std::vector<std::pair<uint16_t, const std::string*>> given;
    bool from_original = false;
    if (replace_index) {
      auto o = original_shown.find(screen);
      const std::string* original =
          o == original_shown.end() ? nullptr : o->second;
      if ((original == nullptr) == (source == nullptr) &&
          (original == nullptr || *original == source->text)) {
        for (uint16_t e : entries) {
          auto t = original_tag.find({index[e].name, screen});
          if (t != original_tag.end()) given.emplace_back(e, t->second);
        }
        from_original = source == nullptr
                            ? given.empty()
                            : !given.empty() &&
                                  given.front().first == source->entry &&
                                  *given.front().second == source->text;
      }
    }
    if (from_original) {
      // Names the original does not have (renamed, added) follow the rule
      // for a source alone.
      if (source != nullptr) {
        for (uint16_t e : entries) {
          if (e > source->entry && count[index[e].name] > 1 &&
              original_tag.count({index[e].name, screen}) == 0 &&
              std::none_of(given.begin(), given.end(),
                           [&](const auto& g) { return g.first == e; })) {
            given.emplace_back(e, &source->text);
          }
        }
      }
    } else {
      given.clear();
      if (source != nullptr) {
        for (uint16_t e : entries) {
          if (e == source->entry ||
              (e > source->entry && count[index[e].name] > 1)) {
            given.emplace_back(e, &source->text);
          }
        }
      }
    }
    for (const auto& [e, text] : given) {
      tags.emplace_back(TagEntry{e, *text}, source ? source->at : 0);
    }
  }
  std::sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) {
    return a.first.id < b.first.id;
  });
  screen_tags.clear();
  screen_tag_at.clear();
  for (auto& [tag, at] : tags) {
    screen_tags.push_back(std::move(tag));
    screen_tag_at.push_back(at);
  }
}

// The old layout's main index, which its source does not show: the
// original's where the source still has that screen, else screen 100 where
// the source has one (the help files of this layout keep their index
// there), else the lowest screen.
void HlxReader::Impl::ChooseOldMainIndex() {
  std::optional<uint16_t> lowest;
  bool has_100 = false, has_original = false;
  Rec r;
  for (auto c = store.Records().KeepNames(0); c.Next(&r);) {
    if (r.kind != Rec::kText || r.screen_kind == ScreenKind::kNoScreen) {
      continue;
    }
    has_100 = has_100 || r.number == kOldMainIndexScreen;
    has_original = has_original || r.number == original_main_index;
    if (!lowest || r.number < *lowest) lowest = r.number;
  }
  old_main_index = has_original ? *original_main_index
                   : has_100    ? kOldMainIndexScreen
                                : lowest.value_or(0);
}

// Each tag record holds the descriptions of its ;DESCRIPTION lines and
// then every screen tag, or the screen tags alone (see Emit).
void HlxReader::Impl::CheckTagRecords() {
  auto check = [&](const Rec* descriptions) {
    size_t bytes = 0;
    if (descriptions != nullptr) {
      const Rec& d = *descriptions;
      for (size_t i = 0; i < d.descriptions.size(); ++i) {
        bytes += kTagFixedSize + d.descriptions[i].size();
        if (bytes > kMaxRecordBody) {
          Error(d.description_at[i], Overflow("tag", bytes, "description"));
          return false;
        }
      }
    }
    for (size_t i = 0; i < screen_tags.size(); ++i) {
      bytes += kTagFixedSize + screen_tags[i].text.size();
      if (bytes > kMaxRecordBody) {
        // Tags taken from another help file have no line: the record's
        // descriptions are at fault.
        Error(i < screen_tag_at.size()
                  ? screen_tag_at[i]
                  : (descriptions != nullptr ? descriptions->at : 0),
              Overflow("tag", bytes, "screen tag"));
        return false;
      }
    }
    return true;
  };
  if (!screen_tags.empty() && !descriptions_first.value_or(false) &&
      !check(nullptr)) {
    return;
  }
  Rec r;
  for (auto c = store.Records().KeepNames(0); c.Next(&r);) {
    if (r.kind == Rec::kDescriptions && !check(&r)) return;
  }
}

}  // namespace lorvane
