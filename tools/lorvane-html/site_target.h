// The folder DIR that a run of lorvane-html writes: whether it may be
// replaced, and whether a folder holds a site that lorvane-html wrote.
#ifndef LORVANE_HTML_TOOL_SITE_TARGET_H_
#define LORVANE_HTML_TOOL_SITE_TARGET_H_

#include <string>

#include "platform/platform.h"

namespace lorvane::html {

// The folder that a run writes, as found before the run.
struct Target {
  std::string dir;  // absolute, without a trailing separator
  bool exists = false;
  bool empty = false;
};

// Finds DIR (`dir_name` as given) and checks that it may be written: not
// the root, no symbolic link, a folder if anything; one that holds anything
// only with `force`, and then only an earlier site that holds neither the
// current folder nor `input`. The refusal, empty when DIR may be written.
std::string CheckTarget(Platform& platform, const std::string& dir_name,
                        bool force, const std::string& input, Target& t);

// True when `dir` holds a site or a catalogue that lorvane-html wrote: its
// index.html names the program as its generator.
bool IsOwnSite(Platform& platform, const std::string& dir);

}  // namespace lorvane::html

#endif  // LORVANE_HTML_TOOL_SITE_TARGET_H_
