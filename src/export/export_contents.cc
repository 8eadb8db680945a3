#include "export/export_contents.h"

#include <utility>

namespace lorvane::exporting {

ExportContents ExportCollector::Finish() {
  contents_.help = ContentsCollector::Finish();
  contents_.extras.resize(contents_.help.screens.size());
  return std::move(contents_);
}

ScreenExtras* ExportCollector::LastExtras() {
  return contents_.extras.empty() ? nullptr : &contents_.extras.back();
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
  if (start.kind != ScreenKind::kPage || contents_.extras.empty()) {
    contents_.extras.emplace_back();
  }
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
