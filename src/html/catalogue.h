// The catalogue of a collection: the page that lists the sites made of a
// folder of help files, and its search over all of them.
//
//   index.html          every help file (its site, description, stamp,
//                       format version, screens), then the files skipped
//   search.html         the search; catalogue-index.js names the sites,
//                       whose own search-index.js it reads
//   style.css, site.js  as in every site
//
// The same entries give the same bytes.
#ifndef LORVANE_HTML_CATALOGUE_H_
#define LORVANE_HTML_CATALOGUE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "html/site.h"

namespace lorvane::html {

// One file of the folder. Texts are UTF-8.
struct CatalogueEntry {
  std::string file;         // its path in the folder, '/' between names
  std::string site;         // its site's directory; empty when skipped
  std::string description;  // the help file's description
  std::string title;        // the site's title: the description, else the
                            // stamp, else the file's name
  std::string stamp;
  int format_version = -1;  // -1 when the file gave none
  std::string code_page;    // the code page its text was read in
  size_t screens = 0;
  // Why it was skipped (no site), or the report of a help file that ends
  // early (a site of what was read); empty for a complete help file.
  std::string report;
};

// Writes the catalogue of `entries`, in the order given.
void WriteCatalogue(const std::vector<CatalogueEntry>& entries,
                    SiteOutput& out);

// `name` as it stands in an address: bytes other than letters, digits and
// "-._~/" as %XX.
std::string PercentEncoded(std::string_view name);

}  // namespace lorvane::html

#endif  // LORVANE_HTML_CATALOGUE_H_
