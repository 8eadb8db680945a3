#include "layout_files.h"

#include "format/format.h"

namespace lorvane::testing {

LayoutBuilder::LayoutBuilder(uint8_t format_version) {
  b_.Prologue("STAMP", "SIG", format_version, 0);
}

LayoutBuilder& LayoutBuilder::Record(uint8_t type, const Bytes& body) {
  starts_.push_back(b_.Size());
  b_.Record(type, body);
  return *this;
}

Layout NewLayoutFile() {
  LayoutBuilder b(52);
  b.Record(kHeader, HeaderBody9(4, 0, 25, 80, 0))
      .Record(kCompression, CompressionBody(kLayoutCodeChars))
      .Record(kTags, TagBody({{kDescriptionTag, "about"}, {0, "alpha tag"}}))
      .Record(kIndex, IndexBody({{0, "alpha", 0}, {3, "ine", 0}}));
  const uint32_t text_at = static_cast<uint32_t>(b.Size() + kRecordHeaderSize +
                                                 2 + kContextEntrySize);
  b.Record(kContexts, ContextBody({text_at}))
      .Record(kText,
              EncodeText(kLayoutCodeChars, "  Hello there\n  on screen 0\n"))
      .Record(kKeywords, KeywordBody(0, 0, {1, 2, 3}));
  return b.Build();
}

Layout OldLayoutFile() {
  LayoutBuilder b(4);
  b.Record(kHeader, HeaderBody5(0, 25, 80, 1))
      .Record(kCompression, CompressionBody(kLayoutCodeChars))
      .Record(kText, EncodeText(kLayoutCodeChars, "  old screen\n"))
      .Record(kKeywords, OldKeywordBody(0, {{1, 3, 9, 7}, {2, 4, 8, 9}}));
  return b.Build();
}

std::string LargeHelpFile() {
  HelpFileContents contents;
  std::string text;
  for (int i = 0; i < 500; ++i) {
    text += "  line " + std::to_string(i) + " of a long screen of text\n";
  }
  for (int i = 0; i < 40; ++i) contents.screens.push_back({{text}, {1}});
  return BuildHelpFile(contents);
}

std::string InterruptedHead() {
  HelpFileBuilder b;
  b.Prologue("S", "G", 52, 0)
      .Record(kHeader, HeaderBody9(0, 0, 25, 80, 0))
      .Record(kCompression, CompressionBody(kLayoutCodeChars));
  return b.Build();
}

}  // namespace lorvane::testing
