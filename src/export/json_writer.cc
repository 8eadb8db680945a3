#include "export/json_writer.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/page_text.h"
#include "export/screen_pieces.h"
#include "html/site.h"
#include "io/hex.h"
#include "text/link_placement.h"

namespace lorvane::exporting {
namespace {

// Appends `utf8` as a JSON string: the runs that need no escape as they
// are.
void Quoted(std::string_view utf8, std::string& out) {
  out += '"';
  size_t plain = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto u = static_cast<uint8_t>(c);
    if (u >= 0x20 && c != '"' && c != '\\') continue;
    out.append(utf8.substr(plain, i - plain));
    plain = i + 1;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += "\\u00";
      out += LowerHexByte(u);
    }
  }
  out.append(utf8.substr(plain));
  out += '"';
}

class JsonWriter {
 public:
  JsonWriter(const ExportContents& c, const JsonOptions& options)
      : c_(c), options_(options), table_(options.code_page) {
    for (size_t n = 0; n < c_.help.contexts.size() && n < kNoScreen; ++n) {
      if (c_.help.contexts[n] != 0) {
        own_by_offset_.emplace_back(c_.help.contexts[n],
                                    static_cast<uint16_t>(n));
      }
    }
    std::sort(own_by_offset_.begin(), own_by_offset_.end());
  }
  // A writer of some screens of `window`, sharing the table of `whole`.
  JsonWriter(const JsonWriter& whole, std::string indent,
             const ExportContents& window)
      : c_(whole.c_),
        w_(&window),
        options_(whole.options_),
        table_(whole.table_),
        indent_(std::move(indent)),
        by_offset_(whole.by_offset_) {}
  void Write(const ScreenWindows& windows, const ByteSink& write);

 private:
  // Hands what is made so far to `write_` once it is `at_least` bytes.
  void Flush(size_t at_least = 0) {
    if (out_.size() < at_least || out_.empty()) return;
    (*write_)(out_);
    out_.clear();
  }
  void Key(std::string_view key) {
    out_ += indent_;
    Quoted(key, out_);
    out_ += ": ";
  }
  void Text(std::string_view bytes) { Quoted(table_.String(bytes), out_); }
  void Number(long n) {
    char digits[24];
    const std::to_chars_result r =
        std::to_chars(digits, digits + sizeof digits, n);
    out_.append(digits, r.ptr);
  }
  void NumberOrNull(uint16_t n) {
    if (n == kNoScreen) {
      out_ += "null";
    } else {
      Number(n);
    }
  }
  void Open(char bracket) {
    out_ += bracket;
    out_ += '\n';
    indent_ += "  ";
  }
  void Close(char bracket) {
    indent_.resize(indent_.size() - 2);
    out_ += '\n';
    out_ += indent_;
    out_ += bracket;
  }
  void Next(bool last) { out_ += last ? "" : ",\n"; }
  void Screen(size_t s);
  void Page(size_t s, size_t p, const std::vector<text::LinkSpan>& spans);

  const ExportContents& c_;
  const ExportContents* w_ = &c_;  // the screens written
  const JsonOptions& options_;
  TextTable table_;
  std::vector<ShownSpan> shown_;  // the spans of the page being written
  std::string out_;
  const ByteSink* write_ = nullptr;
  std::string indent_;
  size_t extras_hint_ = 0;  // where ExtrasOf looks first
  // Context numbers by a text record's offset, for the numbers that share
  // a text (a help file's table only; a source gives no offsets).
  std::vector<std::pair<uint32_t, uint16_t>> own_by_offset_;
  const std::vector<std::pair<uint32_t, uint16_t>>& by_offset_ = own_by_offset_;
};

void JsonWriter::Page(size_t s, size_t p,
                      const std::vector<text::LinkSpan>& spans) {
  const html::Screen& screen = w_->help.screens[s];
  const html::Page& page = screen.pages[p];
  Open('{');
  Key("number");
  NumberOrNull(page.number);
  Next(false);
  Key("contexts");
  out_ += '[';
  bool first = true;
  if (page.number != kNoScreen) {
    Number(page.number);
    first = false;
  }
  if (page.offset != 0) {
    const auto offset = static_cast<uint32_t>(page.offset);
    auto it = std::lower_bound(by_offset_.begin(), by_offset_.end(),
                               std::make_pair(offset, uint16_t{0}));
    for (; it != by_offset_.end() && it->first == offset; ++it) {
      if (it->second == page.number) continue;
      if (!first) out_ += ", ";
      Number(it->second);
      first = false;
    }
  }
  out_ += ']';
  Next(false);
  // The page's spans (a screen's spans are in text order, page by page).
  size_t from = 0;
  while (from < spans.size() && spans[from].page < p) ++from;
  size_t to = from;
  while (to < spans.size() && spans[to].page == p) ++to;
  const std::span<const text::LinkSpan> page_spans(spans.data() + from,
                                                   to - from);
  // The text is written escaped as it is made; a link's text is then the
  // same characters again.
  std::vector<ShownSpan>& shown = shown_;
  Key("text");
  out_ += '"';
  table_.AppendShown(page.text, page_spans, !c_.help.old_layout, out_, &shown,
                     true);
  out_ += '"';
  Next(false);
  Key("links");
  for (size_t k = 0; k < page_spans.size(); ++k) {
    const text::LinkSpan& span = page_spans[k];
    if (k == 0) Open('[');
    if (k > 0) Next(false);
    out_ += indent_;
    out_ += "{\"begin\": ";
    Number(static_cast<long>(shown[k].begin));
    out_ += ", \"end\": ";
    Number(static_cast<long>(shown[k].end));
    out_ += ", \"text\": \"";
    const size_t length = shown[k].utf8_end - shown[k].utf8_begin;
    if (out_.capacity() < out_.size() + length + 1) {
      out_.reserve(2 * (out_.size() + length + 1));
    }  // so that the characters copied stay in place
    out_.append(out_.data() + shown[k].utf8_begin, length);
    out_ += '"';
    out_ += ", \"target\": ";
    if (span.keyword == text::kNoKeyword) {
      out_ += "null";
    } else if (c_.help.old_layout) {
      Number(screen.old_keywords[span.keyword].value);
    } else {
      Number(screen.keywords[span.keyword]);
    }
    out_ += '}';
  }
  if (!page_spans.empty()) {
    Close(']');
  } else {
    out_ += "[]";
  }
  Close('}');
}

void JsonWriter::Screen(size_t s) {
  const html::Screen& screen = w_->help.screens[s];
  const ScreenExtras& extras = ExtrasOf(*w_, s, &extras_hint_);
  Open('{');
  Key("number");
  NumberOrNull(screen.kind == ScreenKind::kNoScreen ? kNoScreen
                                                    : screen.number());
  Next(false);
  Key("title");
  Quoted(TitleOf(screen, options_.code_page, !c_.help.old_layout), out_);
  Next(false);
  Key("tag");
  if (extras.tag) {
    Text(*extras.tag);
  } else {
    out_ += "null";
  }
  Next(false);
  Key("index_names");
  out_ += '[';
  for (size_t i = 0; i < extras.index_names.size(); ++i) {
    if (i > 0) out_ += ", ";
    Text(extras.index_names[i]);
  }
  out_ += ']';
  Next(false);
  std::vector<text::LinkSpan> spans;
  if (c_.help.old_layout) {
    spans = text::PlaceOldLinks(screen.pages.front().text, screen.old_keywords);
  } else {
    std::vector<std::string_view> texts;
    for (const html::Page& page : screen.pages) texts.push_back(page.text);
    spans = text::PlaceMarkedLinks(texts, screen.keywords.size());
  }
  Key("pages");
  Open('[');
  for (size_t p = 0; p < screen.pages.size(); ++p) {
    out_ += indent_;
    Page(s, p, spans);
    Next(p + 1 == screen.pages.size());
  }
  Close(']');
  Close('}');
}

void JsonWriter::Write(const ScreenWindows& windows, const ByteSink& write) {
  write_ = &write;
  Open('{');
  Key("format");
  out_ += "\"lorvane-export\"";
  Next(false);
  Key("version");
  Number(kJsonVersion);
  Next(false);
  Key("stamp");
  Text(c_.help.stamp);
  Next(false);
  Key("signature");
  Text(c_.signature);
  Next(false);
  Key("format_version");
  if (c_.help.format_version) {
    Number(*c_.help.format_version);
  } else {
    out_ += "null";
  }
  Next(false);
  Key("version_byte");
  if (c_.version_byte) {
    Number(*c_.version_byte);
  } else {
    out_ += "null";
  }
  Next(false);
  Key("header");
  if (c_.header) {
    out_ += "{\"case_sensitive\": ";
    out_ += (c_.header->options & kCaseSensitive) ? "true" : "false";
    out_ += ", \"height\": ";
    Number(c_.header->height);
    out_ += ", \"width\": ";
    Number(c_.header->width);
    out_ += ", \"left_margin\": ";
    Number(c_.header->left_margin);
    out_ += '}';
  } else {
    out_ += "null";
  }
  Next(false);
  Key("descriptions");
  out_ += '[';
  for (size_t i = 0; i < c_.descriptions.size(); ++i) {
    if (i > 0) out_ += ", ";
    Text(c_.descriptions[i]);
  }
  out_ += ']';
  Next(false);
  Key("code_page");
  Quoted(CodePageName(options_.code_page), out_);
  Next(false);
  Key("keyword_layout");
  out_ += c_.help.old_layout ? "\"old\"" : "\"new\"";
  Next(false);
  Key("complete");
  out_ += options_.early_end ? "false" : "true";
  Next(false);
  if (options_.early_end) {
    Key("ended_early");
    Quoted(*options_.early_end, out_);
    Next(false);
  }
  Key("main_index");
  if (c_.help.main_index) {
    NumberOrNull(*c_.help.main_index);
  } else {
    out_ += "null";
  }
  Next(false);
  Key("screens");
  if (windows.count == 0) {
    out_ += "[]";
  } else {
    Open('[');
    const size_t n = windows.count;
    // Room enough for the keys of many tiny screens too: a piece that
    // outgrows its room is copied, and its thread keeps the room it left.
    Flush();
    windows.walk([&](const ExportContents& window, size_t base) {
      MakeScreenPieces(
          ScreenWeights(window.help),
          [&](size_t first, size_t last, std::string& piece) {
            JsonWriter w(*this, indent_, window);
            w.out_ = std::move(piece);
            for (size_t s = first; s < last; ++s) {
              w.out_ += w.indent_;
              w.Screen(s);
              w.Next(base + s + 1 == n);
            }
            piece = std::move(w.out_);
          },
          write, 4.0);
    });
    Close(']');
  }
  Next(false);
  Key("index");
  if (c_.help.index_list.empty()) {
    out_ += "[]";
  } else {
    // The first tag of each index entry.
    std::unordered_map<uint16_t, std::string_view> tag_of;
    for (const TagEntry& t : c_.tags) {
      if (t.id != kDescriptionTag) tag_of.emplace(t.id, t.text);
    }
    Open('[');
    for (size_t i = 0; i < c_.help.index_list.size(); ++i) {
      const IndexEntry& e = c_.help.index_list[i];
      out_ += indent_;
      out_ += "{\"name\": ";
      Text(e.name);
      out_ += ", \"target\": ";
      Number(e.screen);
      out_ += ", \"tag\": ";
      auto tag = tag_of.find(e.number);
      if (tag != tag_of.end()) {
        Text(tag->second);
      } else {
        out_ += "null";
      }
      out_ += '}';
      Next(i + 1 == c_.help.index_list.size());
      Flush(64 * 1024);
    }
    Close(']');
  }
  Close('}');
  out_ += '\n';
  Flush();
}

}  // namespace

void WriteJson(const ExportContents& contents, const JsonOptions& options,
               const ByteSink& write) {
  WriteJson(contents, WholeWindow(contents), options, write);
}

void WriteJson(const ExportContents& contents, const ScreenWindows& windows,
               const JsonOptions& options, const ByteSink& write) {
  JsonWriter(contents, options).Write(windows, write);
}

std::string WriteJson(const ExportContents& contents,
                      const JsonOptions& options) {
  std::string out;
  WriteJson(contents, options, [&](std::string_view bytes) { out += bytes; });
  return out;
}

}  // namespace lorvane::exporting
