#include "html/catalogue.h"

#include <string_view>

#include "html/assets.h"
#include "html/html_writer.h"
#include "html/templates.h"
#include "io/hex.h"

namespace lorvane::html {
namespace {

constexpr std::string_view kTitle = "Help files";

void Head(HtmlWriter& w, std::string_view title) {
  w.Raw(kHeadStart);
  if (!title.empty()) w.Text(title).Raw(" - ");
  w.Text(kTitle).Raw(kHeadLinks);
  w.Raw(
      "<link rel=\"contents\" href=\"index.html\">\n"
      "<link rel=\"search\" href=\"search.html\">\n");
  w.Raw(kHeadEnd);
  w.Raw("<header class=\"site\"><a class=\"site-title\" href=\"index.html\">")
      .Text(kTitle)
      .Raw("</a></header>\n");
  w.Raw(
      "<nav class=\"bar\" aria-label=\"Catalogue navigation\">\n"
      "<a href=\"index.html\" accesskey=\"c\">Catalogue</a>\n"
      "<a href=\"search.html\" accesskey=\"s\">Search</a>\n"
      "<span class=\"theme-slot\"></span>\n"
      "</nav>\n");
}

void Foot(HtmlWriter& w) {
  w.Raw("<footer class=\"stamp\">Made by lorvane-html").Raw(kPageEnd);
}

constexpr std::string_view kSearchForm =
    "<form class=\"search\" action=\"search.html\" method=\"get\" "
    "role=\"search\">\n"
    "<input type=\"search\" name=\"q\" id=\"q\" aria-label=\"Words to "
    "search for in every help file\">\n"
    "<label><input type=\"checkbox\" name=\"titles\" value=\"1\" "
    "id=\"titles\"> titles only</label>\n"
    "<button type=\"submit\">Search</button>\n"
    "</form>\n";

void IndexPage(const std::vector<CatalogueEntry>& entries, SiteOutput& out,
               const HtmlCharTable& chars) {
  size_t sites = 0, screens = 0, skipped = 0, damaged = 0;
  for (const CatalogueEntry& e : entries) {
    if (e.site.empty()) {
      ++skipped;
      continue;
    }
    ++sites;
    screens += e.screens;
    if (!e.report.empty()) ++damaged;
  }
  HtmlWriter w(chars);
  Head(w, "");
  w.Raw("<main class=\"catalogue\">\n<h1>").Text(kTitle).Raw("</h1>\n");
  w.Raw("<p class=\"note\">")
      .Number(static_cast<int64_t>(sites))
      .Raw(sites == 1 ? " help file, " : " help files, ")
      .Number(static_cast<int64_t>(screens))
      .Raw(screens == 1 ? " screen" : " screens");
  if (damaged > 0) {
    w.Raw("; ").Number(static_cast<int64_t>(damaged)).Raw(" end early");
  }
  if (skipped > 0) {
    w.Raw("; <a href=\"#skipped\">")
        .Number(static_cast<int64_t>(skipped))
        .Raw(skipped == 1 ? " file skipped" : " files skipped")
        .Raw("</a>");
  }
  w.Raw(".</p>\n");
  w.Raw(kSearchForm);
  if (sites > 0) {
    w.Raw(
        "<table class=\"catalogue\">\n<thead><tr><th>Help file</th>"
        "<th>Description</th><th>Stamp</th><th>Format</th>"
        "<th>Code page</th><th>Screens</th></tr></thead>\n<tbody>\n");
    for (const CatalogueEntry& e : entries) {
      if (e.site.empty()) continue;
      w.Raw(e.report.empty() ? "<tr>" : "<tr class=\"damaged\">");
      w.Raw("<td><a href=\"")
          .Text(PercentEncoded(e.site))
          .Raw("/index.html\">")
          .Text(e.file)
          .Raw("</a>");
      if (!e.report.empty()) {
        w.Raw("<br><span class=\"early-end\">ends early: ")
            .Text(e.report)
            .Raw("</span>");
      }
      w.Raw("</td><td>").Text(e.description).Raw("</td><td>").Text(e.stamp);
      w.Raw("</td><td>");
      if (e.format_version >= 0) w.Number(e.format_version);
      w.Raw("</td><td>").Text(e.code_page).Raw("</td><td class=\"count\">");
      w.Number(static_cast<int64_t>(e.screens)).Raw("</td></tr>\n");
    }
    w.Raw("</tbody>\n</table>\n");
  } else {
    w.Raw("<p class=\"note\">The folder holds no help files.</p>\n");
  }
  if (skipped > 0) {
    w.Raw("<h2 id=\"skipped\">Skipped</h2>\n<ul class=\"skipped\">\n");
    for (const CatalogueEntry& e : entries) {
      if (!e.site.empty()) continue;
      w.Raw("<li><code>")
          .Text(e.file)
          .Raw("</code>: ")
          .Text(e.report)
          .Raw("</li>\n");
    }
    w.Raw("</ul>\n");
  }
  w.Raw("</main>\n");
  Foot(w);
  out.WriteFile("index.html", std::move(w.str()));
}

void SearchPage(const HtmlCharTable& chars, SiteOutput& out) {
  HtmlWriter w(chars);
  Head(w, "Search");
  w.Raw("<main class=\"search-page\">\n<h1>Search every help file</h1>\n")
      .Raw(kSearchForm)
      .Raw(
          "<noscript><p class=\"note\">Search needs JavaScript. The <a "
          "href=\"index.html\">catalogue</a> works without it.</p>"
          "</noscript>\n"
          "<p id=\"search-status\" aria-live=\"polite\"></p>\n"
          "<ol id=\"results\"></ol>\n"
          "</main>\n"
          "<script src=\"catalogue-index.js\"></script>\n");
  Foot(w);
  out.WriteFile("search.html", std::move(w.str()));
}

// The sites that the search reads, each by its own search-index.js.
void CatalogueIndex(const std::vector<CatalogueEntry>& entries,
                    SiteOutput& out) {
  std::string js =
      "// What search.html searches: the directory and title of every "
      "site,\n// whose search-index.js it reads.\n"
      "window.lorvaneCatalogue = [\n";
  for (const CatalogueEntry& e : entries) {
    if (e.site.empty()) continue;
    js += "[\"";
    AppendJsonString(PercentEncoded(e.site), js);
    js += "\",\"";
    AppendJsonString(e.title.empty() ? e.description : e.title, js);
    js += "\"],\n";
  }
  js += "];\n";
  out.WriteFile("catalogue-index.js", std::move(js));
}

}  // namespace

std::string PercentEncoded(std::string_view name) {
  std::string s;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
        c == '~' || c == '/') {
      s += ch;
    } else {
      s += '%';
      s += HexByte(c);
    }
  }
  return s;
}

void WriteCatalogue(const std::vector<CatalogueEntry>& entries,
                    SiteOutput& out) {
  HtmlCharTable chars(CodePage::kCp437);
  IndexPage(entries, out, chars);
  SearchPage(chars, out);
  CatalogueIndex(entries, out);
  out.WriteFile("style.css", std::string(kStyleCss));
  out.WriteFile("site.js", std::string(kSiteJs));
}

}  // namespace lorvane::html
