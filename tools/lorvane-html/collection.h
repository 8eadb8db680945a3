// A folder given as the input: the files in it and below, and the names of
// their sites in the catalogue.
#ifndef LORVANE_HTML_TOOL_COLLECTION_H_
#define LORVANE_HTML_TOOL_COLLECTION_H_

#include <string>
#include <vector>

#include "html/catalogue.h"
#include "html/site.h"
#include "lorvane-html/input.h"
#include "platform/platform.h"

namespace lorvane::html {

// One file of a collection and what became of it.
struct Member {
  std::string path;     // as found under the folder ("books/demo.hlp")
  std::string name;     // its path in the folder, '/' between names
  bool help = false;    // a site was written, into its work directory
  bool failed = false;  // not exported completely (unreadable, ends early)
  InputOutcome outcome;
  SiteReport report;
  CatalogueEntry entry;
  std::string why;  // the code page chosen, for -v
};

// The files under `folder`, sorted by their path in it with case ignored;
// the folder `target` (absolute) and the sites that lorvane-html wrote
// earlier are left out (they may lie inside the folder), and links to
// folders are not followed. A folder below that cannot be read is a member
// of its own that failed, named with a '/' at its end. Throws IoError when
// `folder` itself cannot be read.
std::vector<Member> FindFiles(Platform& platform, const std::string& folder,
                              const std::string& target);

// The last name of `path`: "demo.hlp" of "books/demo.hlp".
std::string BaseName(const std::string& path);

// Gives each member with a site its name in the catalogue, in the order of
// their paths: the default site name of its file, with "-2", "-3", ... for
// the second and later of one name.
void NameSites(std::vector<Member>& members);

}  // namespace lorvane::html

#endif  // LORVANE_HTML_TOOL_COLLECTION_H_
