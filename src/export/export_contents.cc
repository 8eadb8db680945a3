#include "export/export_contents.h"

#include <algorithm>
#include <utility>

namespace lorvane::exporting {

ExportContents ExportCollector::Finish() {
  contents_.help = ContentsCollector::Finish();
  if (packed_) {
    took_texts_ = packed_->took();
    texts_lost_ = !packed_->Finish(contents_.help);
    packed_.reset();
  }
  return std::move(contents_);
}

void ExportCollector::DecodeOnWorkers(unsigned workers) {
  packed_ = std::make_unique<PackedTexts>(workers);
}

bool ExportCollector::Takes(int32_t length) {
  return packed_ != nullptr && length >= PackedTexts::kMinBody;
}

void ExportCollector::Take(InputBuffer& in, int32_t length,
                           const CompressionInfo& info) {
  packed_->Take(in, length, info, screens_ - 1, pages_ - 1);
}

const ScreenExtras& ExtrasOf(const ExportContents& contents, size_t s,
                             size_t* hint) {
  static const ScreenExtras kNone;
  const std::vector<ScreenExtras>& all = contents.extras;
  size_t i = hint ? std::min(*hint, all.size()) : 0;
  if (i == all.size() || all[i].screen != s) {
    i = static_cast<size_t>(
        std::lower_bound(all.begin(), all.end(), s,
                         [](const ScreenExtras& e, size_t screen) {
                           return e.screen < screen;
                         }) -
        all.begin());
  }
  if (i == all.size() || all[i].screen != s) {
    if (hint) *hint = i;
    return kNone;
  }
  if (hint) *hint = i + 1;
  return all[i];
}

ScreenExtras* ExportCollector::LastExtras() {
  if (screens_ == 0) return nullptr;
  std::vector<ScreenExtras>& all = contents_.extras;
  if (all.empty() || all.back().screen != screens_ - 1) {
    all.emplace_back().screen = screens_ - 1;
  }
  return &all.back();
}

void ExportCollector::Signature(std::string_view signature) {
  ContentsCollector::Signature(signature);
  contents_.signature = signature;
}

void ExportCollector::Version(uint8_t format_byte, uint8_t version_byte,
                              int32_t format_byte_position) {
  ContentsCollector::Version(format_byte, version_byte, format_byte_position);
  contents_.version_byte = version_byte;
}

void ExportCollector::Header(const HeaderFields& fields) {
  ContentsCollector::Header(fields);
  if (!contents_.header) contents_.header = fields;
}

void ExportCollector::ScreenOpening(const ScreenStart& start) {
  ContentsCollector::ScreenOpening(start);
  // A further page belongs to the screen before, as the site's collector
  // has it; anything else opens a screen.
  if (start.kind != ScreenKind::kPage || screens_ == 0) {
    ++screens_;
    pages_ = 0;
  }
  ++pages_;
}

void ExportCollector::ScreenTag(std::string_view text) {
  ContentsCollector::ScreenTag(text);
  if (ScreenExtras* e = LastExtras(); e && !e->tag) e->tag = std::string(text);
}

void ExportCollector::ScreenIndexName(std::string_view name) {
  ContentsCollector::ScreenIndexName(name);
  if (ScreenExtras* e = LastExtras()) e->index_names.emplace_back(name);
}

void ExportCollector::Description(std::string_view text) {
  ContentsCollector::Description(text);
  contents_.descriptions.emplace_back(text);
}

void ExportCollector::TagList(const std::vector<TagEntry>& entries) {
  ContentsCollector::TagList(entries);
  contents_.tags = entries;
}

}  // namespace lorvane::exporting
