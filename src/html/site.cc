#include "html/site.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "html/assets.h"
#include "html/html_writer.h"
#include "html/link_placement.h"
#include "html/templates.h"

namespace lorvane::html {
namespace {

// Generated text is handed to the output in pieces of about this size.
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kMaxTitle = 78;

// How the site treats each byte of a code page: whether a title keeps it,
// whether it makes a line a title line, whether the search leaves it out.
struct ByteClasses {
  std::array<bool, 256> title{};  // printable ASCII and letters
  std::array<bool, 256> word{};   // letters and digits
  std::array<bool, 256> blank{};  // frames, blocks and symbols for search
};

// A letter of the scripts that the code pages hold.
bool IsLetter(char32_t c) {
  return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ||
         (c >= 0x370 && c <= 0x3FF) || (c >= 0x400 && c <= 0x4FF) ||
         c == 0xAA || c == 0xB5 || c == 0xBA;
}

ByteClasses MakeClasses(CodePage page) {
  ByteClasses k;
  for (unsigned b = 0; b < 256; ++b) {
    const bool ascii_word = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
                            (b >= 'a' && b <= 'z');
    if (page == CodePage::kCp437) {
      // Code page 437 keeps its own ranges: the accented letters and the
      // currency signs, the Greek letters.
      k.title[b] = (b >= 0x20 && b < 0x7F) || (b >= 0x80 && b <= 0xA8) ||
                   (b >= 0xE0 && b <= 0xEB);
      k.word[b] =
          ascii_word || (b >= 0x80 && b <= 0xA5) || (b >= 0xE0 && b <= 0xEB);
      k.blank[b] =
          b <= ' ' || b == 0x7F || (b >= 0xB0 && b <= 0xDF) || b >= 0xF0;
      continue;
    }
    const char32_t c = CodePoint(page, static_cast<uint8_t>(b));
    const bool letter = b >= 0x80 && IsLetter(c);
    const bool frame = c >= 0x2500 && c <= 0x25A0;
    k.title[b] = (b >= 0x20 && b < 0x7F) || letter;
    k.word[b] = ascii_word || letter;
    k.blank[b] = b <= ' ' || b == 0x7F || frame || c == 0xA0 ||
                 (b >= 0x80 && !letter && c >= 0x2000);
  }
  return k;
}

const ByteClasses& Classes(CodePage page) {
  static const std::array<ByteClasses, kAllCodePages.size()> all = [] {
    std::array<ByteClasses, kAllCodePages.size()> a;
    for (size_t i = 0; i < kAllCodePages.size(); ++i) {
      a[i] = MakeClasses(kAllCodePages[i]);
    }
    return a;
  }();
  return all[static_cast<size_t>(page)];
}

std::string PageId(const Page& page, size_t index_in_screen) {
  if (page.number != kNoScreen) return "page-" + std::to_string(page.number);
  return "page-x" + std::to_string(index_in_screen + 1);
}

// The index group of a name: 1 to 26 for a name that begins with a letter,
// 0 for any other.
int LetterGroup(std::string_view name) {
  if (name.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(name[0]);
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c - 'A' + 1 : 0;
}

bool ByteLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
      });
}

struct Target {
  int32_t screen = -1;
  int32_t page = 0;
};

class SiteWriter {
 public:
  SiteWriter(const HelpContents& contents, const SiteOptions& options,
             SiteOutput& out)
      : c_(contents),
        options_(options),
        out_(out),
        chars_(options.code_page),
        drop_marks_(!contents.old_layout),
        targets_(65536) {}

  SiteReport Write();

 private:
  void AssignFiles();
  const std::string* Href(uint16_t number) const;
  void Emit(std::string_view name, std::string text);
  void Head(HtmlWriter& w, std::string_view title_utf8, int prev, int next,
            const std::string* canonical);
  void Nav(HtmlWriter& w, int prev, int next);
  void Foot(HtmlWriter& w);
  // Writes the page of screen `s` as `file`; its links to screens the
  // file lacks go to `unresolved` when it is given.
  void ScreenPage(size_t s, std::string_view file,
                  std::vector<UnresolvedLink>* unresolved);
  void ScreenPages();
  void PageText(HtmlWriter& w, size_t s, size_t p,
                const std::vector<LinkSpan>& spans, size_t& next_span,
                const std::string& file,
                std::vector<UnresolvedLink>* unresolved);
  void Redirect(std::string_view file, const std::string& href, uint16_t number,
                size_t s);
  void Names();
  void SearchPage();
  void SearchIndex();
  void Assets();

  const HelpContents& c_;
  const SiteOptions& options_;
  SiteOutput& out_;
  HtmlCharTable chars_;
  bool drop_marks_;
  std::vector<Target> targets_;      // by screen number
  std::vector<std::string> files_;   // by screen index
  std::vector<std::string> titles_;  // by screen index
  // "file" or "file#page-P" of every page, by screen and page index.
  std::vector<std::vector<std::string>> hrefs_;
  // Aliases: context entries that hold the offset of a text record of
  // another number.
  std::unordered_map<uint16_t, Target> aliases_;
  std::set<std::string> used_;
  std::string site_title_;  // UTF-8, unescaped
  SiteReport report_;
  std::atomic<size_t> files_written_{0};
  // The unresolved links of each screen's page, merged in screen order.
  std::vector<std::vector<UnresolvedLink>> unresolved_by_screen_;
};

void SiteWriter::AssignFiles() {
  const size_t n = c_.screens.size();
  files_.resize(n);
  titles_.resize(n);
  hrefs_.resize(n);
  used_ = {"index.html", "names.html", "search.html", "search-index.js",
           "style.css",  "site.js",    "user.css"};
  for (size_t s = 0; s < n; ++s) {
    const Screen& screen = c_.screens[s];
    std::string name = ScreenFileName(screen);
    if (used_.count(name)) {
      std::string stem = name.substr(0, name.size() - 5);
      for (int k = 2; used_.count(name); ++k) {
        name = stem + "-" + std::to_string(k) + ".html";
      }
    }
    used_.insert(name);
    files_[s] = name;
    titles_[s] = ScreenTitle(screen, chars_.page(), drop_marks_);
    for (size_t p = 0; p < screen.pages.size(); ++p) {
      const Page& page = screen.pages[p];
      hrefs_[s].push_back(p == 0 ? name : name + "#" + PageId(page, p));
      if (page.number != kNoScreen && targets_[page.number].screen < 0) {
        targets_[page.number] = {static_cast<int32_t>(s),
                                 static_cast<int32_t>(p)};
      }
    }
  }
  if (!c_.contexts.empty()) {
    std::unordered_map<uint32_t, Target> by_offset;
    for (size_t s = 0; s < n; ++s) {
      for (size_t p = 0; p < c_.screens[s].pages.size(); ++p) {
        by_offset.emplace(
            static_cast<uint32_t>(c_.screens[s].pages[p].offset),
            Target{static_cast<int32_t>(s), static_cast<int32_t>(p)});
      }
    }
    for (size_t m = 0; m < c_.contexts.size() && m < kNoScreen; ++m) {
      if (targets_[m].screen >= 0) continue;
      auto it = by_offset.find(c_.contexts[m]);
      if (it != by_offset.end()) {
        targets_[m] = it->second;
        aliases_.emplace(static_cast<uint16_t>(m), it->second);
      }
    }
  }
}

const std::string* SiteWriter::Href(uint16_t number) const {
  if (number == kNoScreen) return nullptr;
  const Target& t = targets_[number];
  if (t.screen < 0) return nullptr;
  return &hrefs_[t.screen][t.page];
}

void SiteWriter::Emit(std::string_view name, std::string text) {
  out_.WriteFile(std::string(name), std::move(text));
  ++files_written_;
}

void SiteWriter::Head(HtmlWriter& w, std::string_view title_utf8, int prev,
                      int next, const std::string* canonical) {
  w.Raw(kHeadStart);
  if (!title_utf8.empty()) w.Text(title_utf8).Raw(" - ");
  w.Text(site_title_).Raw(kHeadLinks);
  if (options_.user_css) w.Raw(kUserStyle);
  w.Raw(kSiteLinks);
  if (prev >= 0)
    w.Raw("<link rel=\"prev\" href=\"").Text(files_[prev]).Raw("\">\n");
  if (next >= 0)
    w.Raw("<link rel=\"next\" href=\"").Text(files_[next]).Raw("\">\n");
  if (canonical) {
    w.Raw("<link rel=\"canonical\" href=\"").Text(*canonical).Raw("\">\n");
  }
  w.Raw(kHeadEnd);
  w.Raw("<header class=\"site\"><a class=\"site-title\" href=\"index.html\">")
      .Text(site_title_)
      .Raw("</a></header>\n");
  Nav(w, prev, next);
  if (options_.early_end) {
    w.Raw(kEarlyEndStart).Text(*options_.early_end).Raw(kEarlyEndEnd);
  }
}

void SiteWriter::Nav(HtmlWriter& w, int prev, int next) {
  w.Raw(kNavStart);
  if (prev >= 0) {
    w.Raw("<a href=\"")
        .Text(files_[prev])
        .Raw("\" rel=\"prev\" accesskey=\"p\">");
    w.Raw(kPrevLabel).Raw("</a>\n");
  } else {
    w.Raw("<span class=\"off\">").Raw(kPrevLabel).Raw("</span>\n");
  }
  if (next >= 0) {
    w.Raw("<a href=\"")
        .Text(files_[next])
        .Raw("\" rel=\"next\" accesskey=\"n\">");
    w.Raw(kNextLabel).Raw("</a>\n");
  } else {
    w.Raw("<span class=\"off\">").Raw(kNextLabel).Raw("</span>\n");
  }
  w.Raw(kNavEnd);
}

void SiteWriter::Foot(HtmlWriter& w) {
  w.Raw("<footer class=\"stamp\">").Bytes(c_.stamp).Raw(kPageEnd);
}

void SiteWriter::PageText(HtmlWriter& w, size_t s, size_t p,
                          const std::vector<LinkSpan>& spans, size_t& next_span,
                          const std::string& file,
                          std::vector<UnresolvedLink>* unresolved) {
  const Screen& screen = c_.screens[s];
  std::string_view text = screen.pages[p].text;
  size_t i = 0;
  // Copies the text up to `end`: a line end as a newline, the link marks
  // left out, every other byte through the table.
  auto copy_to = [&](size_t end) {
    while (i < end) {
      size_t stop = i;
      while (stop < end && text[stop] != '\r' &&
             !(drop_marks_ && text[stop] == kLinkMark)) {
        ++stop;
      }
      w.Bytes(text.substr(i, stop - i));
      i = stop;
      if (i == end) break;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        w.Raw("\n");
        i += 2;
      } else if (text[i] == '\r') {
        w.Byte('\r');
        ++i;
      } else {
        ++i;  // a link mark
      }
    }
  };
  for (; next_span < spans.size() && spans[next_span].page == p; ++next_span) {
    const LinkSpan& span = spans[next_span];
    copy_to(span.begin);
    std::string_view span_text = text.substr(span.begin, span.end - span.begin);
    if (span.keyword == kNoKeyword) {
      w.Raw("<span class=\"nolink\" title=\"No keyword for this link\">");
      copy_to(span.end);
      w.Raw("</span>");
      continue;
    }
    uint16_t value = c_.old_layout ? screen.old_keywords[span.keyword].value
                                   : screen.keywords[span.keyword];
    if (const std::string* href = Href(value)) {
      w.Raw("<a href=\"").Text(*href).Raw("\">");
      copy_to(span.end);
      w.Raw("</a>");
    } else {
      w.Raw("<span class=\"unresolved\" title=\"Screen ")
          .Number(value)
          .Raw(" is not in this help file\">");
      copy_to(span.end);
      w.Raw("</span>");
      // A span continued from the page before is counted once.
      if (unresolved && !(span.begin == 0 && p > 0 && next_span > 0 &&
                          spans[next_span - 1].keyword == span.keyword)) {
        unresolved->push_back(
            {file, Decode(span_text, chars_.page(), drop_marks_), value});
      }
    }
  }
  copy_to(text.size());
}

void SiteWriter::ScreenPage(size_t s, std::string_view file,
                            std::vector<UnresolvedLink>* unresolved) {
  const Screen& screen = c_.screens[s];
  int prev = s > 0 ? static_cast<int>(s - 1) : -1;
  int next = s + 1 < c_.screens.size() ? static_cast<int>(s + 1) : -1;
  bool is_index = file == "index.html";
  HtmlWriter w(chars_);
  Head(w, titles_[s], prev, next, is_index ? &files_[s] : nullptr);

  std::vector<LinkSpan> spans;
  if (c_.old_layout) {
    spans = PlaceOldLinks(screen.pages.front().text, screen.old_keywords);
  } else {
    std::vector<std::string_view> pages;
    for (const Page& page : screen.pages) pages.push_back(page.text);
    spans = PlaceMarkedLinks(pages, screen.keywords.size());
  }
  w.Raw("<main>\n");
  size_t next_span = 0;
  std::string report_file(file);
  for (size_t p = 0; p < screen.pages.size(); ++p) {
    w.Raw("<pre class=\"screen\" id=\"")
        .Text(PageId(screen.pages[p], p))
        .Raw("\">\n");
    PageText(w, s, p, spans, next_span, report_file, unresolved);
    w.Raw("</pre>\n");
  }
  w.Raw("</main>\n");
  Foot(w);
  Emit(file, std::move(w.str()));
}

void SiteWriter::ScreenPages() {
  const size_t n = c_.screens.size();
  unresolved_by_screen_.resize(n);
  std::atomic<size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto work = [&] {
    try {
      for (size_t s; (s = next.fetch_add(1)) < n;) {
        ScreenPage(s, files_[s], &unresolved_by_screen_[s]);
      }
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      next = n;
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < options_.threads && t < n; ++t) {
    // A helper that the system cannot start leaves its pages to the
    // others.
    try {
      helpers.emplace_back(work);
    } catch (...) {
      break;
    }
  }
  // The search index is written meanwhile, here.
  try {
    SearchIndex();
  } catch (...) {
    std::lock_guard lock(failure_mutex);
    if (!failure) failure = std::current_exception();
    next = n;
  }
  work();
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
  for (auto& links : unresolved_by_screen_) {
    for (UnresolvedLink& link : links) {
      report_.unresolved.push_back(std::move(link));
    }
  }
}

void SiteWriter::Redirect(std::string_view file, const std::string& href,
                          uint16_t number, size_t s) {
  HtmlWriter w(chars_);
  w.Raw(
       "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
       "<title>Screen ")
      .Number(number)
      .Raw(" - ")
      .Text(site_title_)
      .Raw("</title>\n<meta http-equiv=\"refresh\" content=\"0; url=")
      .Text(href)
      .Raw("\">\n<link rel=\"canonical\" href=\"")
      .Text(href)
      .Raw("\">\n<link rel=\"stylesheet\" href=\"style.css\">\n")
      .Raw("<script src=\"site.js\"></script>\n</head>\n<body>\n")
      .Raw("<p class=\"note\">Screen ")
      .Number(number)
      .Raw(" is part of <a href=\"")
      .Text(href)
      .Raw("\">")
      .Text(titles_[s])
      .Raw("</a>.</p>\n</body>\n</html>\n");
  Emit(file, std::move(w.str()));
}

void SiteWriter::Names() {
  struct Name {
    std::string_view name;
    uint16_t screen;
  };
  std::vector<Name> names;
  for (const IndexName& n : c_.index_names) names.push_back({n.name, n.screen});
  for (const IndexEntry& e : c_.index_list) names.push_back({e.name, e.screen});
  std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
    int ga = LetterGroup(a.name), gb = LetterGroup(b.name);
    if (ga != gb) return ga < gb;
    if (a.name != b.name) return ByteLess(a.name, b.name);
    return a.screen < b.screen;
  });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const Name& a, const Name& b) {
                            return a.name == b.name && a.screen == b.screen;
                          }),
              names.end());

  HtmlWriter w(chars_);
  Head(w, "Index", -1, -1, nullptr);
  w.Raw("<main class=\"names-page\">\n<h1>Index</h1>\n");
  std::array<bool, 27> present{};
  for (const Name& n : names) present[LetterGroup(n.name)] = true;
  w.Raw("<p class=\"letters\">\n");
  for (int g = 0; g <= 26; ++g) {
    std::string label =
        g == 0 ? "#" : std::string(1, static_cast<char>('A' + g - 1));
    std::string id = g == 0 ? "letter-other" : "letter-" + label;
    if (present[g]) {
      w.Raw("<a href=\"#").Raw(id).Raw("\">").Raw(label).Raw("</a>\n");
    } else if (g > 0) {
      w.Raw("<span class=\"off\">").Raw(label).Raw("</span>\n");
    }
  }
  w.Raw("</p>\n");
  if (names.empty())
    w.Raw("<p class=\"note\">This help file has no index.</p>\n");
  int group = -1;
  for (size_t i = 0; i < names.size();) {
    int g = LetterGroup(names[i].name);
    if (g != group) {
      if (group >= 0) w.Raw("</ul>\n");
      group = g;
      w.Raw("<h2 id=\"")
          .Raw(g == 0
                   ? std::string("letter-other")
                   : "letter-" + std::string(1, static_cast<char>('A' + g - 1)))
          .Raw("\">")
          .Raw(g == 0 ? std::string("#")
                      : std::string(1, static_cast<char>('A' + g - 1)))
          .Raw("</h2>\n<ul class=\"names\">\n");
    }
    size_t j = i;
    while (j < names.size() && names[j].name == names[i].name) ++j;
    w.Raw("<li>");
    auto link = [&](const Name& n, bool own_text) {
      if (const std::string* href = Href(n.screen)) {
        w.Raw("<a href=\"").Text(*href).Raw("\">");
        if (own_text) {
          w.Bytes(n.name);
        } else {
          const Target& t = targets_[n.screen];
          std::string title =
              t.page == 0 ? std::string()
                          : PageTitle(c_.screens[t.screen].pages[t.page].text,
                                      chars_.page(), drop_marks_);
          w.Text(title.empty() ? titles_[t.screen] : title);
        }
        w.Raw("</a>");
      } else {
        w.Raw("<span class=\"unresolved\" title=\"Screen ")
            .Number(n.screen)
            .Raw(" is not in this help file\">");
        if (own_text) {
          w.Bytes(n.name);
        } else {
          w.Raw("screen ").Number(n.screen);
        }
        w.Raw("</span>");
        report_.unresolved.push_back(
            {"names.html", Decode(n.name, chars_.page()), n.screen});
      }
    };
    if (j - i == 1) {
      link(names[i], true);
    } else {
      w.Bytes(names[i].name).Raw(": ");
      for (size_t k = i; k < j; ++k) {
        if (k > i) w.Raw(", ");
        link(names[k], false);
      }
    }
    w.Raw("</li>\n");
    i = j;
  }
  if (group >= 0) w.Raw("</ul>\n");
  w.Raw("</main>\n");
  Foot(w);
  Emit("names.html", std::move(w.str()));
}

void SiteWriter::SearchPage() {
  HtmlWriter w(chars_);
  Head(w, "Search", -1, -1, nullptr);
  w.Raw(kSearchMain);
  Foot(w);
  Emit("search.html", std::move(w.str()));
}

void SiteWriter::SearchIndex() {
  // What each byte of a screen's text becomes in the script: nothing but a
  // blank for blanks, control glyphs, frames, blocks and symbols; else its
  // character in UTF-8, escaped for a JSON string ('<' too, so that no text
  // can end a script element).
  std::array<std::string, 256> json;
  const ByteClasses& classes = Classes(chars_.page());
  std::array<bool, 256> blank{};
  std::array<bool, 256> plain{};  // printable ASCII that stays as it is
  for (unsigned b = 0; b < 256; ++b) {
    uint8_t byte = static_cast<uint8_t>(b);
    blank[b] = classes.blank[b];
    plain[b] = b > ' ' && b < 0x7F && b != '"' && b != '\\' && b != '<' &&
               !(drop_marks_ && b == static_cast<uint8_t>(kLinkMark));
    if (b == '"' || b == '\\') {
      json[b] = std::string("\\") + static_cast<char>(b);
    } else if (b == '<') {
      json[b] = "\\u003c";
    } else {
      AppendUtf8(chars_.page(), byte, json[b]);
    }
  }
  out_.Open("search-index.js");
  std::string w =
      "// What search.html searches: file, title and text of every screen.\n"
      "window.lorvaneSearchIndex = [\n";
  for (size_t s = 0; s < c_.screens.size(); ++s) {
    w += "[\"";
    AppendJsonString(files_[s], w);
    w += "\",\"";
    AppendJsonString(titles_[s], w);
    w += "\",\"";
    // Words with one blank between them, one line per line with words.
    const size_t text_start = w.size();
    bool gap = false;       // blanks since the last word character
    bool line_end = false;  // a line end since the last word character
    for (const Page& page : c_.screens[s].pages) {
      std::string_view t = page.text;
      for (size_t i = 0; i < t.size();) {
        uint8_t b = static_cast<uint8_t>(t[i]);
        if (b == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
          line_end = true;
          i += 2;
          continue;
        }
        if ((drop_marks_ && t[i] == kLinkMark) || blank[b]) {
          if (t[i] != kLinkMark || !drop_marks_) gap = true;
          ++i;
          continue;
        }
        if (w.size() > text_start) {
          if (line_end) {
            w += "\\n";
          } else if (gap) {
            w += ' ';
          }
        }
        gap = line_end = false;
        // A run of bytes that stand for themselves goes over in one piece.
        size_t run = i;
        while (run < t.size() && plain[static_cast<uint8_t>(t[run])]) ++run;
        if (run > i) {
          w.append(t.data() + i, run - i);
          i = run;
        } else {
          w += json[b];
          ++i;
        }
      }
      line_end = true;
    }
    w += "\"],\n";
    if (w.size() >= kChunk) {
      out_.Write(w);
      w.clear();
    }
  }
  w += "];\n";
  out_.Write(w);
  out_.Close();
  ++files_written_;
}

void SiteWriter::Assets() {
  std::string css(kStyleCss);
  if (c_.width > 0) {
    css += "\n/* The help file's screen width. */\n:root { --screen-width: ";
    css += std::to_string(c_.width);
    css += "ch; }\n";
  }
  Emit("style.css", std::move(css));
  Emit("site.js", std::string(kSiteJs));
  if (options_.user_css) Emit("user.css", *options_.user_css);
}

SiteReport SiteWriter::Write() {
  if (c_.description && !c_.description->empty()) {
    site_title_ = Decode(*c_.description, chars_.page());
  } else if (!c_.stamp.empty()) {
    site_title_ = Decode(c_.stamp, chars_.page());
  } else {
    site_title_ = "Help";
  }
  AssignFiles();
  report_.screens = c_.screens.size();
  ScreenPages();

  // index.html: the main-index screen, or the first one.
  size_t main = 0;
  if (c_.main_index && targets_[*c_.main_index].screen >= 0) {
    main = static_cast<size_t>(targets_[*c_.main_index].screen);
  }
  if (!c_.screens.empty()) {
    // The same links as the screen's own page: reported once, there.
    ScreenPage(main, "index.html", nullptr);
  } else {
    HtmlWriter w(chars_);
    Head(w, "", -1, -1, nullptr);
    w.Raw(
        "<main>\n<p class=\"note\">This help file holds no "
        "screens.</p>\n</main>\n");
    Foot(w);
    Emit("index.html", std::move(w.str()));
  }

  // Further pages and aliases lead to the page in its screen's file.
  for (size_t s = 0; s < c_.screens.size(); ++s) {
    const Screen& screen = c_.screens[s];
    for (size_t p = 1; p < screen.pages.size(); ++p) {
      uint16_t n = screen.pages[p].number;
      if (n == kNoScreen) continue;
      if (targets_[n].screen != static_cast<int32_t>(s) ||
          targets_[n].page != static_cast<int32_t>(p)) {
        continue;
      }
      std::string name = "screen-" + std::to_string(n) + ".html";
      if (!used_.insert(name).second) continue;
      Redirect(name, hrefs_[s][p], n, s);
    }
  }
  std::vector<std::pair<uint16_t, Target>> aliases(aliases_.begin(),
                                                   aliases_.end());
  std::sort(aliases.begin(), aliases.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [number, target] : aliases) {
    std::string name = "screen-" + std::to_string(number) + ".html";
    if (!used_.insert(name).second) continue;
    Redirect(name, hrefs_[target.screen][target.page], number,
             static_cast<size_t>(target.screen));
  }

  Names();
  SearchPage();
  Assets();
  report_.files = files_written_;
  return std::move(report_);
}

}  // namespace

std::string ScreenFileName(const Screen& screen) {
  if (screen.kind == ScreenKind::kNoScreen || screen.number() == kNoScreen) {
    return "noscreen-" + std::to_string(screen.pages.front().offset) + ".html";
  }
  return "screen-" + std::to_string(screen.number()) + ".html";
}

std::string PageTitle(std::string_view text, CodePage code_page,
                      bool drop_marks) {
  const ByteClasses& classes = Classes(code_page);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 2;
    if (std::none_of(line.begin(), line.end(), [&](char ch) {
          return classes.word[static_cast<uint8_t>(ch)];
        })) {
      continue;
    }
    std::string title;
    bool blank = false;
    size_t chars = 0;
    for (char ch : line) {
      uint8_t b = static_cast<uint8_t>(ch);
      if (drop_marks && ch == kLinkMark) continue;
      if (b == ' ' || !classes.title[b]) {
        blank = true;
        continue;
      }
      if (chars >= kMaxTitle) break;
      if (blank && !title.empty()) {
        title += ' ';
        ++chars;
      }
      blank = false;
      AppendUtf8(code_page, b, title);
      ++chars;
    }
    return title;
  }
  return "";
}

std::string ScreenTitle(const Screen& screen, CodePage code_page,
                        bool drop_marks) {
  for (const Page& page : screen.pages) {
    std::string title = PageTitle(page.text, code_page, drop_marks);
    if (!title.empty()) return title;
  }
  if (screen.number() == kNoScreen) {
    return "Text at " + std::to_string(screen.pages.front().offset);
  }
  return "Screen " + std::to_string(screen.number());
}

SiteReport WriteSite(const HelpContents& contents, const SiteOptions& options,
                     SiteOutput& out) {
  return SiteWriter(contents, options, out).Write();
}

}  // namespace lorvane::html
