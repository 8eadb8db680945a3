/*
 * Packs records one after another into byte blocks and decodes them again in the same order, so a
 * record's fields are kept as small numbers and strings as places in the source. Append writes a
 * record into a scratch buffer and then into a block, and Cursor::Next mirrors it field by field,
 * so the two must change together. Positions are written as steps from the record before, which
 * means reading has to start at the first record. The source must stay in place throughout, since
 * strings are cut from it again when read. PatchDown can later overwrite one fixed-width field in
 * a stored record.
 */
#include "hlx/hlx_record_store.h"

#include <algorithm>

namespace lorvane::source_reader {
namespace {

// A block holds the records of about a million bytes of encoding; a record
// larger than that gets a block of its own.
constexpr size_t kBlockSize = size_t{1} << 20;

// The first byte of a record: its kind in bits 0-1, then flags.
constexpr uint8_t kKindMask = 3;
// Bits 2 and up mean different things by kind: a text record puts its screen kind in bits 2-3,
// where a keyword record has two of its flags. A keyword record (kind 3) with an end and a tag has
// the head 3 + 16 + 32 = 51.
constexpr unsigned kScreenKindShift = 2;    // kText: 2 bits
constexpr uint8_t kOldLayoutFlag = 1 << 2;  // kKeywords
constexpr uint8_t kMainIndexFlag = 1 << 3;
constexpr uint8_t kEndFlag = 1 << 4;
constexpr uint8_t kTagFlag = 1 << 5;

// Seven bits a byte, lowest first, with the high bit set on each byte but the last: 300 becomes
// 0xAC 0x02.
void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}
// A signed number, zigzag-coded: small magnitudes take one byte.
void PutSigned(std::vector<uint8_t>& out, int64_t v) {
  PutVarint(out,
            (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}

// Leaves `p` just past the number, so calls in a row read successive fields. It has no length to
// check against and relies on `p` standing where PutVarint began.
uint64_t GetVarint(const uint8_t*& p) {
  uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const uint8_t b = *p++;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) return v;
  }
}
// Undoes the zigzag: 0, 1, 2, 3 give 0, -1, 1, -2. The low bit is the sign, and negating it makes
// a mask of all ones that flips the rest.
int64_t GetSigned(const uint8_t*& p) {
  const uint64_t z = GetVarint(p);
  return static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
}

}  // namespace

// Sets every field, not just those of `k`, because one Rec is reused for records of different
// kinds. The -1 in `tag_before` means no tag, as 0 is a valid index.
void Rec::Reset(Kind k) {
  kind = k;
  at = 0;
  header = HeaderFields{};
  descriptions.clear();
  description_at.clear();
  screen_kind = ScreenKind::kScreen;
  number = kNoScreen;
  position = 0;
  text = {};
  old_layout = main_index = end = false;
  screen = kNoScreen;
  up = down = 0;
  keywords.clear();
  old_keywords.clear();
  names.clear();
  name_at.clear();
  name_count = 0;
  packed_names.clear();
  packed_count = 0;
  packed_last = 0;
  tag_before = -1;
  tag = {};
  tag_at = 0;
}

// The place returned is of use only for a keyword record. For the other kinds it points at the
// record's head byte, which PatchDown would overwrite.
RecordStore::DownWord RecordStore::Append(const Rec& r) {
  std::vector<uint8_t>& out = scratch_;
  out.clear();
  const auto offset_of = [&](std::string_view s) {
    return static_cast<size_t>(s.data() - src_.data());
  };
  // A string as its line's position (from the record's) and its bytes'
  // place in that line.
  const auto put_string = [&](size_t line_at, std::string_view s) {
    // With the record at 500, a line at 540 and a four-byte string at 551, this writes the steps
    // 40 and 11 and the length 4, three bytes in all.
    PutSigned(out, static_cast<int64_t>(line_at) - static_cast<int64_t>(r.at));
    PutSigned(out, static_cast<int64_t>(offset_of(s)) -
                       static_cast<int64_t>(line_at));
    PutVarint(out, s.size());
  };
  uint8_t head = r.kind;
  if (r.kind == Rec::kText) {
    head |= static_cast<uint8_t>(static_cast<uint8_t>(r.screen_kind)
                                 << kScreenKindShift);
  } else if (r.kind == Rec::kKeywords) {
    if (r.old_layout) head |= kOldLayoutFlag;
    if (r.main_index) head |= kMainIndexFlag;
    if (r.end) head |= kEndFlag;
    if (r.tag_before >= 0) head |= kTagFlag;
  }
  out.push_back(head);
  // Cursor::Next adds these steps up from 0, so `last_at_` must follow each record stored.
  PutSigned(out, static_cast<int64_t>(r.at) - static_cast<int64_t>(last_at_));
  size_t down_offset = 0;
  switch (r.kind) {
    case Rec::kHeader:
      out.push_back(static_cast<uint8_t>(r.header.layout));
      PutVarint(out, r.header.options);
      out.push_back(r.header.height);
      out.push_back(r.header.width);
      out.push_back(r.header.left_margin);
      break;
    case Rec::kDescriptions:
      PutVarint(out, r.descriptions.size());
      for (size_t i = 0; i < r.descriptions.size(); ++i) {
        put_string(r.description_at[i], r.descriptions[i]);
      }
      break;
    case Rec::kText:
      PutVarint(out, r.number);
      PutSigned(out, r.position);
      put_string(r.at, r.text);
      break;
    case Rec::kKeywords:
      PutVarint(out, r.screen);
      PutVarint(out, r.up);
      // Fixed, so that it can be filled in once the next page is known.
      down_offset = out.size();
      out.push_back(static_cast<uint8_t>(r.down & 0xFF));
      out.push_back(static_cast<uint8_t>(r.down >> 8));
      PutVarint(out, r.keywords.size());
      for (uint16_t k : r.keywords) PutVarint(out, k);
      PutVarint(out, r.old_keywords.size());
      for (const OldKeyword& k : r.old_keywords) {
        out.push_back(k.line);
        PutSigned(out, k.first_column);
        PutSigned(out, k.last_column);
        PutVarint(out, k.value);
      }
      // The count covers both lists, plain names first and packed ones after, and must equal the
      // strings written below or the reader loses its place.
      PutVarint(out, r.NamesBuilt());
      for (size_t i = 0; i < r.names.size(); ++i) {
        put_string(r.name_at[i], r.names[i]);
      }
      // Packed names give each line as a step from the name before, starting at 0, while
      // put_string wants it relative to the record; hence the running sum and the second encoding.
      size_t line_at = 0;
      for (const uint8_t *p = r.packed_names.data(),
                         *end = p + r.packed_names.size();
           p != end;) {
        line_at =
            static_cast<size_t>(static_cast<int64_t>(line_at) + GetSigned(p));
        const auto begin = line_at + static_cast<size_t>(GetVarint(p));
        put_string(line_at, src_.substr(begin, GetVarint(p)));
      }
      if (r.tag_before >= 0) {
        PutVarint(out, static_cast<uint64_t>(r.tag_before));
        put_string(r.tag_at, r.tag);
      }
      break;
  }
  last_at_ = r.at;
  ++count_;
  if (out.size() > kBlockSize) {
    // A record of a block of its own (a million ;INDEX lines): the block
    // is its encoding, not a copy of it.
    blocks_.push_back(std::move(out));
    // Puts the scratch buffer back to a known empty state after the move.
    out = {};
    return {blocks_.size() - 1, down_offset};
  }
  // Testing against capacity keeps the insert below from reallocating. A fresh block always has
  // room, as longer encodings were handled above.
  if (blocks_.empty() ||
      blocks_.back().size() + out.size() > blocks_.back().capacity()) {
    blocks_.emplace_back();
    blocks_.back().reserve(kBlockSize);
  }
  std::vector<uint8_t>& block = blocks_.back();
  // Taken before the insert, while the block's size is still the offset where this record will
  // begin.
  const DownWord where{blocks_.size() - 1, block.size() + down_offset};
  block.insert(block.end(), out.begin(), out.end());
  return where;
}

// `name` must be a view into the source, since its place is found by subtracting pointers. Names
// at 1007 and 1021, five bytes each, on lines at 1000 and 1014, pack as steps 1000 and 14, each
// followed by 7 and 5.
void RecordStore::AddName(Rec* r, size_t line_at, std::string_view name) const {
  // The line from the last name's: a byte for lines that follow each other.
  PutSigned(r->packed_names, static_cast<int64_t>(line_at) -
                                 static_cast<int64_t>(r->packed_last));
  r->packed_last = line_at;
  PutVarint(r->packed_names,
            static_cast<size_t>(name.data() - src_.data()) - line_at);
  PutVarint(r->packed_names, name.size());
  ++r->packed_count;
}

// Works in place because the field is two bytes whatever its value. A block index and offset stay
// valid as more blocks are added, but not after Clear.
void RecordStore::PatchDown(DownWord where, uint16_t down) {
  uint8_t* p = blocks_[where.block].data() + where.offset;
  p[0] = static_cast<uint8_t>(down & 0xFF);
  p[1] = static_cast<uint8_t>(down >> 8);
}

// Swapping with empty vectors gives the memory back, which clear() would not. The source view is
// kept.
void RecordStore::Clear() {
  std::vector<std::vector<uint8_t>>().swap(blocks_);
  std::vector<uint8_t>().swap(scratch_);
  last_at_ = 0;
  count_ = 0;
}

// Fills `r` from scratch on each call; its strings are views into the source, not into the blocks.
bool RecordStore::Cursor::Next(Rec* r) {
  const auto& blocks = store_->blocks_;
  while (block_ < blocks.size() && offset_ >= blocks[block_].size()) {
    ++block_;
    offset_ = 0;
  }
  if (block_ >= blocks.size()) return false;
  const uint8_t* const start = blocks[block_].data() + offset_;
  const uint8_t* p = start;
  const std::string_view src = store_->src_;
  const uint8_t head = *p++;
  r->Reset(static_cast<Rec::Kind>(head & kKindMask));
  r->at = static_cast<size_t>(static_cast<int64_t>(at_) + GetSigned(p));
  at_ = r->at;
  // Reads in the order put_string wrote; separate statements keep the three reads in that order.
  const auto get_string = [&](size_t* line_at) {
    *line_at = static_cast<size_t>(static_cast<int64_t>(r->at) + GetSigned(p));
    const auto begin =
        static_cast<size_t>(static_cast<int64_t>(*line_at) + GetSigned(p));
    const auto length = static_cast<size_t>(GetVarint(p));
    return src.substr(begin, length);
  };
  switch (r->kind) {
    case Rec::kHeader:
      r->header.layout = static_cast<HeaderLayout>(*p++);
      r->header.options = static_cast<uint16_t>(GetVarint(p));
      r->header.height = *p++;
      r->header.width = *p++;
      r->header.left_margin = *p++;
      break;
    case Rec::kDescriptions: {
      const auto n = static_cast<size_t>(GetVarint(p));
      for (size_t i = 0; i < n; ++i) {
        size_t line_at = 0;
        r->descriptions.push_back(get_string(&line_at));
        r->description_at.push_back(line_at);
      }
      break;
    }
    case Rec::kText: {
      r->screen_kind = static_cast<ScreenKind>(head >> kScreenKindShift & 3);
      r->number = static_cast<uint16_t>(GetVarint(p));
      r->position = static_cast<int32_t>(GetSigned(p));
      size_t line_at = 0;
      r->text = get_string(&line_at);
      break;
    }
    case Rec::kKeywords: {
      r->old_layout = (head & kOldLayoutFlag) != 0;
      r->main_index = (head & kMainIndexFlag) != 0;
      r->end = (head & kEndFlag) != 0;
      r->screen = static_cast<uint16_t>(GetVarint(p));
      r->up = static_cast<uint16_t>(GetVarint(p));
      r->down = static_cast<uint16_t>(p[0] | p[1] << 8);
      p += 2;
      for (auto n = GetVarint(p); n > 0; --n) {
        r->keywords.push_back(static_cast<uint16_t>(GetVarint(p)));
      }
      for (auto n = GetVarint(p); n > 0; --n) {
        OldKeyword k;
        k.line = *p++;
        k.first_column = static_cast<int>(GetSigned(p));
        k.last_column = static_cast<int>(GetSigned(p));
        k.value = static_cast<uint16_t>(GetVarint(p));
        r->old_keywords.push_back(k);
      }
      // The full count, even when fewer names are kept. Names read back go to `names` and not to
      // the packed list, so NamesBuilt then counts just those kept.
      r->name_count = static_cast<size_t>(GetVarint(p));
      for (size_t i = 0; i < r->name_count; ++i) {
        size_t line_at = 0;
        const std::string_view name = get_string(&line_at);
        // Names past the limit are still decoded, because their lengths vary and the tag and the
        // next record lie behind them. `tag_before` may therefore index a name that was not kept.
        if (i < most_names_) {
          r->names.push_back(name);
          r->name_at.push_back(line_at);
        }
      }
      if ((head & kTagFlag) != 0) {
        r->tag_before = static_cast<int>(GetVarint(p));
        r->tag = get_string(&r->tag_at);
      }
      break;
    }
  }
  offset_ += static_cast<size_t>(p - start);
  return true;
}

}  // namespace lorvane::source_reader
