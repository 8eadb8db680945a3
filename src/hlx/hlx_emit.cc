#include "hlx/hlx_reader_impl.h"
#include "io/output_buffer.h"

namespace lorvane {

void HlxReader::Impl::Emit(HelpHandler& handler) {
  handler.Stamp(stamp);
  handler.Signature(signature);
  handler.Version(format_byte, version_byte,
                  static_cast<int32_t>(stamp.size() + signature.size() + 3));
  const bool descriptions_come_first = descriptions_first.value_or(false);
  size_t text_ordinal = 0;
  size_t segment = 0;  // the header records so far
  // The records that the readers expect before the texts, in the order of
  // the help files they read: the header, the compression record (in
  // formats 2 and 3 the header carries it), the contexts, the index and the
  // tags. They follow the first header record, or come before whatever
  // else comes first; descriptions stand where the source has them.
  bool leading_done = false;
  auto leading = [&]() {
    if (leading_done) return;
    leading_done = true;
    if (WrittenHeaderLayout(held) != HeaderLayout::kHeader20) {
      handler.Compression(CompressionInfo{});
    }
    if (context_count > 0) handler.Contexts(contexts);
    if (!index.empty()) handler.IndexList(index);
    // The screen tags must be in force before the first keyword record
    // that shows one: a tag record of their own unless descriptions come
    // first.
    if (!screen_tags.empty() && !descriptions_come_first) {
      handler.TagList(screen_tags);
    }
  };
  // Index names by screen, for the events of the keyword records: made at
  // the first hand-off, kept for a replay.
  if (!lookups_made) {
    // Each screen's entries, in index order: those of screen s are
    // screen_names[names_from[s]] up to screen_names[names_from[s + 1]].
    size_t screens = 0;
    for (const IndexEntry& e : index) {
      screens = std::max(screens, size_t{e.screen} + 1);
    }
    names_from.assign(screens + 1, 0);
    for (const IndexEntry& e : index) ++names_from[size_t{e.screen} + 1];
    for (size_t s = 1; s <= screens; ++s) names_from[s] += names_from[s - 1];
    screen_names.resize(index.size());
    std::vector<uint32_t> next(names_from.begin(), names_from.end() - 1);
    for (size_t i = 0; i < index.size(); ++i) {
      screen_names[next[index[i].screen]++] = static_cast<uint32_t>(i);
    }
    // The first tag of each entry number.
    for (const TagEntry& t : screen_tags) {
      if (t.id >= tag_of.size()) tag_of.resize(size_t{t.id} + 1);
      if (tag_of[t.id] == nullptr) tag_of[t.id] = &t.text;
    }
    lookups_made = true;
  }

  Rec r;
  for (auto c = store.Records(); c.Next(&r);) {
    switch (r.kind) {
      case Rec::kHeader: {
        ++segment;
        HeaderFields fields = r.header;
        if (fields.layout == HeaderLayout::kHeader9) {
          fields.main_index_screen =
              old_layout ? old_main_index : main_index[segment].value_or(0);
        }
        handler.Header(fields);
        leading();
        break;
      }
      case Rec::kDescriptions: {
        std::vector<TagEntry> tags;
        for (std::string_view d : r.descriptions) {
          handler.Description(d);
          tags.push_back({kDescriptionTag, std::string(d)});
        }
        tags.insert(tags.end(), screen_tags.begin(), screen_tags.end());
        handler.TagList(tags);
        break;
      }
      case Rec::kText: {
        leading();
        // A text the context table lacks stands for its position by the
        // one its opening line names.
        const int32_t position =
            r.screen_kind != ScreenKind::kNoScreen && r.number != kNoScreen
                ? static_cast<int32_t>(kMaxContextOffset + 1 + text_ordinal)
                : r.position;
        ++text_ordinal;
        handler.TextRecord();
        handler.ScreenOpening({r.screen_kind, r.number, position});
        if (!source_owner || !handler.ScreenTextHeld(r.text, source_owner)) {
          handler.ScreenText().Write(r.text);
        }
        handler.ScreenTextEnd();
        break;
      }
      case Rec::kKeywords: {
        leading();
        if (r.old_layout) {
          if (r.old_keywords.empty() && !r.end) break;  // index names alone
          handler.OldKeywordsBegin(
              static_cast<unsigned>(r.old_keywords.size()));
          for (const OldKeyword& k : r.old_keywords) {
            handler.OldKeywordEntry(k);
          }
          if (r.end) handler.EndScreen();
          break;
        }
        handler.PageLinks(r.up, r.down);
        for (uint16_t k : r.keywords) handler.Keyword(k);
        bool tagged = false;
        if (size_t{r.screen} + 1 < names_from.size()) {
          for (size_t k = names_from[r.screen]; k < names_from[r.screen + 1];
               ++k) {
            const IndexEntry& e = index[screen_names[k]];
            if (!tagged && e.number < tag_of.size() &&
                tag_of[e.number] != nullptr) {
              handler.ScreenTag(*tag_of[e.number]);
              tagged = true;
            }
            handler.ScreenIndexName(e.name);
          }
        }
        if (r.screen == main_index[segment].value_or(0)) handler.MainIndex();
        if (r.end) handler.EndScreen();
        break;
      }
    }
  }
  leading();
  handler.EndOfHelpFile();
}

}  // namespace lorvane
