#include "helpfile/write/help_file_writer.h"

#include <algorithm>
#include <cstring>

#include "helpfile/write/nibble_packer.h"
#include "helpfile/write/packing_threads.h"
#include "io/io.h"
#include "io/output_buffer.h"

namespace lorvane {
namespace {

// The first FormatVersion byte of the new keyword layout, for a reader that
// goes by the byte itself.
constexpr uint8_t kFirstEndedFormat = kFormatTasm2;

}  // namespace

// One record as the events gave it, written out by Layout.
struct HelpFileWriter::Pending {
  RecordType type = RecordType::rt_header;
  HeaderFields header;                   // rt_header
  size_t context_count = 0;              // rt_contexts
  size_t text_begin = 0, text_end = 0;   // rt_text: its part of texts_
  std::optional<std::string_view> held;  // rt_text: or the producer's bytes
  PackingPipeline::Ticket ticket;        // rt_text: where the pipeline has it
  int32_t screen = -1;                   // rt_text: its context entry, or -1
  uint16_t page = kNoScreen;             // rt_text: its number as shown
  bool old_layout = false;               // rt_keywords
  uint16_t screen_end = 1;               // old layout
  std::vector<StoredOldKeyword> old_keywords;
  uint16_t up = 0, down = 0;  // new layout
  std::vector<uint16_t> keywords;
  std::string body;  // rt_index, rt_tags: the whole body
};

// Collects what the producer writes into ScreenText().
class HelpFileWriter::TextSink : public OutputFile {
 public:
  explicit TextSink(std::string& texts) : texts_(texts) {}
  void Write(const char* data, size_t size) override {
    texts_.append(data, size);
  }
  void Close() override {}

 private:
  std::string& texts_;
};

HelpFileWriter::HelpFileWriter()
    : sink_(std::make_unique<TextSink>(texts_)),
      text_buffer_(std::make_unique<OutputBuffer>(*sink_)) {}

HelpFileWriter::HelpFileWriter(const CompressionInfo& code_chars)
    : HelpFileWriter() {
  streaming_ = true;
  compression_ = code_chars;
  packer_ = std::make_unique<NibblePacker>(compression_);
}

HelpFileWriter::~HelpFileWriter() = default;

void HelpFileWriter::Stamp(std::string_view stamp) { stamp_ = stamp; }
void HelpFileWriter::Signature(std::string_view signature) {
  signature_ = signature;
}
void HelpFileWriter::Version(uint8_t format_byte, uint8_t version_byte,
                             int32_t /*format_byte_position*/) {
  format_byte_ = format_byte;
  version_byte_ = version_byte;
  old_layout_ =
      UsesOldKeywordLayout(HeldFormatVersion(format_byte, version_byte));
  // A reader takes the layout from the FormatVersion byte itself: from 5 up
  // it is the new one, whose texts end with the end mark. The byte 41 (held
  // as the old layout, like 4 with version byte 2) is such a byte, so its
  // texts get the mark too; a reader of the old layout drops the lone
  // literal byte 1, and the texts read the same.
  ended_texts_ = format_byte >= kFirstEndedFormat;
}

HelpFileWriter::Pending& HelpFileWriter::Add(RecordType type) {
  CloseText();
  open_keywords_ = -1;
  if (type != RecordType::rt_keywords) CloseOldPage();
  return Push(type);
}

// In the old layout a keyword record follows every text record: a page
// that continues with no keywords gets an empty one (which shows nothing).
void HelpFileWriter::CloseOldPage() {
  if (old_layout_ && !records_.empty() &&
      records_.back().type == RecordType::rt_text) {
    Push(RecordType::rt_keywords).old_layout = true;
  }
}

HelpFileWriter::Pending& HelpFileWriter::Push(RecordType type) {
  if (streaming_ && !records_.empty()) {
    // The record before is complete.
    if (pipeline_) {
      queued_.push_back(std::move(records_.back()));
      records_.clear();
      WriteQueued(false);
    } else {
      Write(records_.back());
      records_.clear();
      texts_.clear();
    }
  }
  records_.emplace_back();
  records_.back().type = type;
  return records_.back();
}

void HelpFileWriter::CloseText() {
  if (!in_text_) return;
  text_buffer_->Flush();
  Pending& p = records_.back();
  p.text_end = texts_.size();
  in_text_ = false;
  if (!pipeline_) return;
  // The text goes to the pipeline, with the form of its end decided here,
  // in the order of the texts, as Write would decide it.
  const bool ended = ended_texts_;
  const NibblePacker::EndForm form =
      ended ? EndFormOf(p) : NibblePacker::EndForm::kEither;
  std::string own;
  if (!p.held) {
    // Each text is alone in texts_ here.
    own.swap(texts_);
  }
  while (pipeline_->Full()) WriteQueued(true);
  p.ticket = pipeline_->Add(p.held.value_or(std::string_view()), std::move(own),
                            ended, form);
}

// Writes the queued records in order, up to the first whose text is not
// packed yet; with `wait`, waits for that one too (and writes it).
void HelpFileWriter::WriteQueued(bool wait) {
  while (!queued_.empty()) {
    const Pending& p = queued_.front();
    if (p.type == RecordType::rt_text && !pipeline_->Ready(p.ticket)) {
      if (!wait) return;
      wait = false;
    }
    Write(p);
    queued_.pop_front();
  }
}

void HelpFileWriter::Header(const HeaderFields& fields) {
  Add(RecordType::rt_header).header = fields;
  left_margin_ = fields.left_margin;
}

void HelpFileWriter::Compression(const CompressionInfo& /*info*/) {
  Add(RecordType::rt_compression);
}

void HelpFileWriter::Contexts(std::span<const uint32_t> offsets) {
  size_t count = offsets.size();
  if (original_ != nullptr) count = std::max(count, original_->context_count);
  Add(RecordType::rt_contexts).context_count = std::min(count, kMaxContexts);
}

void HelpFileWriter::TextRecord() {
  if (streaming_ && threads_ > 0 && !pipeline_) {
    pipeline_ = std::make_unique<PackingPipeline>(compression_, threads_);
  }
  Pending& p = Add(RecordType::rt_text);
  p.text_begin = p.text_end = texts_.size();
  in_text_ = true;
}

void HelpFileWriter::ScreenOpening(const ScreenStart& start) {
  if (records_.empty() || records_.back().type != RecordType::rt_text) return;
  if (start.kind != ScreenKind::kNoScreen && start.number != kNoScreen) {
    records_.back().screen = start.number;
    records_.back().page = start.number;
  }
}

OutputBuffer& HelpFileWriter::ScreenText() { return *text_buffer_; }

bool HelpFileWriter::ScreenTextHeld(
    std::string_view text, const std::shared_ptr<const std::string>& owner) {
  // Kept as a view where the CodeChars are given, so that the text is
  // packed while the events go on; otherwise copied into texts_, which
  // holds every text until EndOfHelpFile.
  if (!streaming_ || !in_text_) return false;
  records_.back().held = text;
  owner_ = owner;
  return true;
}

void HelpFileWriter::ScreenTextEnd() { CloseText(); }

void HelpFileWriter::OldKeywordsBegin(unsigned /*count*/) {
  Pending& p = Add(RecordType::rt_keywords);
  p.old_layout = true;
  open_keywords_ = static_cast<int>(records_.size() - 1);
}

void HelpFileWriter::OldKeywordEntry(const OldKeyword& keyword) {
  if (open_keywords_ < 0) return;
  records_[static_cast<size_t>(open_keywords_)].old_keywords.push_back(
      {keyword.line, static_cast<uint8_t>(keyword.first_column + left_margin_),
       static_cast<uint8_t>(keyword.last_column + left_margin_),
       keyword.value});
}

void HelpFileWriter::PageLinks(uint16_t up_context, uint16_t down_context) {
  Pending& p = Add(RecordType::rt_keywords);
  p.up = up_context;
  p.down = down_context;
  open_keywords_ = static_cast<int>(records_.size() - 1);
}

void HelpFileWriter::Keyword(uint16_t value) {
  if (open_keywords_ < 0) return;
  records_[static_cast<size_t>(open_keywords_)].keywords.push_back(value);
}

void HelpFileWriter::EndScreen() {
  if (open_keywords_ < 0) return;
  Pending& p = records_[static_cast<size_t>(open_keywords_)];
  if (p.old_layout) p.screen_end = 0;
}

void HelpFileWriter::IndexList(const std::vector<IndexEntry>& entries) {
  ByteWriter out(Add(RecordType::rt_index).body);
  WriteIndexBody(out, entries);
}

void HelpFileWriter::TagList(const std::vector<TagEntry>& entries) {
  ByteWriter out(Add(RecordType::rt_tags).body);
  WriteTagBody(out, entries);
}

void HelpFileWriter::EndOfHelpFile() {
  CloseText();
  open_keywords_ = -1;
  CloseOldPage();
  if (pipeline_) {
    for (Pending& p : records_) queued_.push_back(std::move(p));
    records_.clear();
    while (!queued_.empty()) WriteQueued(true);
    pipeline_.reset();
  }
  if (!streaming_) {
    CodeCharChooser chooser;
    for (const Pending& p : records_) {
      if (p.type == RecordType::rt_text) {
        chooser.Add(std::string_view{texts_}.substr(p.text_begin,
                                                    p.text_end - p.text_begin));
      }
    }
    compression_ = chooser.Choose();
    packer_ = std::make_unique<NibblePacker>(compression_);
  }
  const bool none = records_.empty() && !prologue_written_;
  for (const Pending& p : records_) Write(p);
  records_.clear();
  if (none) {
    // A help file holds one record at least, which the reader reads.
    Pending compression;
    compression.type = RecordType::rt_compression;
    Write(compression);
  }
  Finish();
}

// The form of the end of a text with the end mark; called once for each such
// text, in order.
NibblePacker::EndForm HelpFileWriter::EndFormOf(const Pending& p) {
  NibblePacker::EndForm form = NibblePacker::EndForm::kEither;
  if (original_ != nullptr) {
    std::optional<bool> after;
    if (p.screen >= 0) {
      auto it = original_->line_end_after_mark.find(p.page);
      if (it != original_->line_end_after_mark.end()) after = it->second;
    } else if (unnumbered_texts_ <
               original_->unnumbered_line_end_after_mark.size()) {
      after = original_->unnumbered_line_end_after_mark[unnumbered_texts_];
    }
    if (after) {
      form = *after ? NibblePacker::EndForm::kAfterMark
                    : NibblePacker::EndForm::kBeforeMark;
    }
  }
  if (p.screen < 0) ++unnumbered_texts_;
  return form;
}

void HelpFileWriter::Write(const Pending& p) {
  ByteWriter out(file_);
  if (!prologue_written_) {
    WritePrologue(out, stamp_, signature_, format_byte_, version_byte_);
    prologue_written_ = true;
  }
  if (p.type == RecordType::rt_compression ||
      (p.type == RecordType::rt_header &&
       p.header.layout == HeaderLayout::kHeader20)) {
    compression_in_force_ = true;
  }
  if (p.type == RecordType::rt_text && !compression_in_force_) {
    // The text needs the CodeChars in force before it.
    WriteRecordHeader(out, RecordType::rt_compression, CompressionInfo::kSize);
    WriteCompressionBody(out, compression_);
    compression_in_force_ = true;
  }
  const size_t start = file_.size();
  WriteRecordHeader(out, p.type, 0);
  switch (p.type) {
    case RecordType::rt_header:
      if (p.header.layout == HeaderLayout::kHeader9) {
        // The longest text is known at the end.
        longest_text_at_.push_back(start + kRecordHeaderSize + 4);
      }
      WriteHeaderBody(out, p.header, compression_);
      break;
    case RecordType::rt_compression:
      WriteCompressionBody(out, compression_);
      break;
    case RecordType::rt_contexts:
      context_records_.push_back(start + kRecordHeaderSize);
      WriteContextBody(out,
                       std::vector<uint32_t>(p.context_count, kNoTextOffset));
      break;
    case RecordType::rt_text: {
      bool packed = true;
      if (pipeline_) {
        packed = pipeline_->Take(p.ticket, file_);
      } else {
        const std::string_view text =
            p.held ? *p.held
                   : std::string_view{texts_}.substr(p.text_begin,
                                                     p.text_end - p.text_begin);
        packed = ended_texts_ ? packer_->PackEnded(text, file_, EndFormOf(p))
                              : packer_->Pack(text, file_);
      }
      if (!packed) {
        // CodeChars given that leave out the byte 1 of this text: a reader
        // would drop it.
        errors_.push_back({text_ordinal_,
                           "the screen's text holds a byte 1 standing alone, "
                           "which the CodeChars in force do not code"});
      }
      if (page_after_at_ != 0 && p.page != 0) {
        // The keyword record before names this page as the one after it.
        file_[page_after_at_] = static_cast<char>(p.page & 0xFF);
        file_[page_after_at_ + 1] = static_cast<char>(p.page >> 8);
      }
      page_after_at_ = 0;
      page_before_ = last_page_;
      last_page_ = p.page;
      if (p.screen >= 0) {
        const size_t n = static_cast<size_t>(p.screen);
        if (screen_at_.size() <= n) {
          screen_at_.resize(n + 1, -1);
          screen_ordinal_.resize(n + 1, 0);
        }
        if (screen_at_[n] < 0) {
          screen_at_[n] = static_cast<int64_t>(start);
          screen_ordinal_[n] = text_ordinal_;
        }
      }
      ++text_ordinal_;
      break;
    }
    case RecordType::rt_keywords:
      if (p.old_layout) {
        WriteOldKeywords(out, p);
      } else {
        WriteNewKeywordBody(out, p.up, p.down, p.keywords);
      }
      break;
    case RecordType::rt_index:
    case RecordType::rt_tags:
      out.Bytes(p.body);
      break;
  }
  const size_t length = file_.size() - start - kRecordHeaderSize;
  if (p.type == RecordType::rt_text)
    longest_text_ = std::max(longest_text_, length);
  if (length > kMaxRecordBody) {
    // A text's error names that text; any other record's the text after it
    // (the readers of sources refuse those before they come here).
    const bool text = p.type == RecordType::rt_text;
    errors_.push_back(
        {text ? text_ordinal_ - 1 : text_ordinal_,
         (text ? std::string(ended_texts_
                                 ? "the screen's packed text with its end "
                                   "mark is "
                                 : "the screen's packed text is ")
               : "record type " + std::to_string(static_cast<int>(p.type)) +
                     " is ") +
             std::to_string(length) + " bytes, " +
             std::to_string(length - kMaxRecordBody) +
             " more than a record holds (" + std::to_string(kMaxRecordBody) +
             ")"});
  }
  file_[start + 1] = static_cast<char>(length & 0xFF);
  file_[start + 2] = static_cast<char>((length >> 8) & 0xFF);
}

// Fills in the context records, now that the texts' positions are known.
void HelpFileWriter::Finish() {
  for (size_t at : context_records_) {
    const size_t count =
        static_cast<uint8_t>(file_[at]) |
        static_cast<size_t>(static_cast<uint8_t>(file_[at + 1])) << 8;
    for (size_t n = 0; n < count && n < screen_at_.size(); ++n) {
      if (screen_at_[n] < 0) continue;
      const auto offset = static_cast<uint64_t>(screen_at_[n]);
      if (offset > kMaxTextOffset) {
        errors_.push_back({screen_ordinal_[n],
                           "the text of screen " + std::to_string(n) +
                               " would start at " + std::to_string(offset) +
                               ", past " + std::to_string(kMaxTextOffset) +
                               ", the last start the context table can give (" +
                               std::to_string(kNoTextOffset) +
                               " marks no text)"});
        break;
      }
      char* e = &file_[at + 2 + kContextEntrySize * n];
      e[0] = static_cast<char>(offset & 0xFF);
      e[1] = static_cast<char>((offset >> 8) & 0xFF);
      e[2] = static_cast<char>((offset >> 16) & 0xFF);
    }
  }
  ShareContexts();
  for (size_t at : longest_text_at_) {
    const size_t longest = std::min(longest_text_, kMaxRecordBody);
    file_[at] = static_cast<char>(longest & 0xFF);
    file_[at + 1] = static_cast<char>((longest >> 8) & 0xFF);
  }
  if (!errors_.empty()) file_.clear();
}

void HelpFileWriter::ShareContexts() {
  if (original_ == nullptr) return;
  for (size_t at : context_records_) {
    const size_t count =
        static_cast<uint8_t>(file_[at]) |
        static_cast<size_t>(static_cast<uint8_t>(file_[at + 1])) << 8;
    for (const auto& [number, screen] : original_->shared_contexts) {
      if (number >= count || screen >= screen_at_.size() ||
          screen_at_[screen] < 0) {
        continue;  // the screen is gone, and its numbers with it
      }
      if (number < screen_at_.size() && screen_at_[number] >= 0) {
        continue;  // a screen of the source's own has the number now
      }
      char* e = &file_[at + 2 + kContextEntrySize * number];
      const char* s = &file_[at + 2 + kContextEntrySize * screen];
      std::memcpy(e, s, kContextEntrySize);
    }
  }
}

void HelpFileWriter::WriteOldKeywords(ByteWriter& out, const Pending& p) {
  const uint16_t before = old_page_continues_ ? page_before_ : 0;
  std::vector<StoredOldKeyword> keywords = p.old_keywords;
  const std::vector<StoredOldKeyword>* given = nullptr;
  if (original_ != nullptr) {
    auto it = original_->old_keywords.find(last_page_);
    if (it != original_->old_keywords.end()) given = &it->second;
  }
  auto same_place = [](const StoredOldKeyword& a, const StoredOldKeyword& b) {
    return a.line == b.line && a.first_column == b.first_column &&
           a.last_column == b.last_column && a.value == b.value;
  };
  if (given != nullptr && given->size() == keywords.size() &&
      std::equal(keywords.begin(), keywords.end(), given->begin(),
                 same_place)) {
    for (size_t i = 0; i < keywords.size(); ++i) {
      keywords[i].moves = (*given)[i].moves;
    }
  } else {
    SetOldKeywordMoves(keywords);
  }
  // A page that continues names the page after it once that text comes;
  // until then (and at the end of the file) it names itself, a number that
  // is not 0, so that the screen still does not end there.
  const uint16_t end =
      p.screen_end == 0 ? 0 : (last_page_ != 0 ? last_page_ : kNoScreen);
  const size_t words = out.size();
  WriteOldKeywordBody(out, before, end, keywords);
  page_after_at_ = end == 0 ? 0 : words + 2;
  old_page_continues_ = end != 0;
}

// Collects one screen's text at a time.
class CodeCharCounter::Sink : public OutputFile {
 public:
  explicit Sink(std::string& text) : text_(text) {}
  void Write(const char* data, size_t size) override {
    text_.append(data, size);
  }
  void Close() override {}

 private:
  std::string& text_;
};

CodeCharCounter::CodeCharCounter()
    : sink_(std::make_unique<Sink>(text_)),
      buffer_(std::make_unique<OutputBuffer>(*sink_)),
      chooser_(std::make_unique<CodeCharChooser>()) {}
CodeCharCounter::~CodeCharCounter() = default;

OutputBuffer& CodeCharCounter::ScreenText() { return *buffer_; }

void CodeCharCounter::TextRecord() { text_.clear(); }

bool CodeCharCounter::ScreenTextHeld(
    std::string_view text, const std::shared_ptr<const std::string>& owner) {
  owner_ = owner;
  if (threads_ == 0) {
    chooser_->Add(text);
    return true;
  }
  // Counted a batch at a time, so that a source of a great many small
  // texts does not keep a view of each until the end.
  held_.push_back(text);
  held_bytes_ += text.size();
  if (held_.size() >= kHeldTextsMost || held_bytes_ >= kHeldBytesMost) {
    CountTexts(held_, threads_, *chooser_);
    held_.clear();
    held_bytes_ = 0;
  }
  return true;
}

void CodeCharCounter::ScreenTextEnd() {
  buffer_->Flush();
  if (!text_.empty()) chooser_->Add(text_);
  text_.clear();
}

void CodeCharCounter::EndOfHelpFile() {
  // The counts are sums: the held texts may be counted after the others,
  // and on several threads.
  CountTexts(held_, threads_, *chooser_);
  held_.clear();
  held_bytes_ = 0;
  owner_.reset();
}

CompressionInfo CodeCharCounter::Choose() const { return chooser_->Choose(); }

}  // namespace lorvane
