// A site held in memory, and what the tests read back from its pages.
#ifndef LORVANE_TESTS_HTML_SITE_FILES_H_
#define LORVANE_TESTS_HTML_SITE_FILES_H_

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "html/site.h"
#include "platform/platform.h"

namespace lorvane::testing {

// The platform the tests run on, made once.
Platform& NativePlatform();

class MemorySite : public html::SiteOutput {
 public:
  void WriteFile(std::string name, std::string text) override;
  void Open(std::string_view name) override;
  void Write(std::string_view bytes) override;
  void Close() override {}
  std::map<std::string, std::string> files;

 private:
  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
  std::string current_;
};

// The values of every `attribute="..."` in `html`, in order.
std::vector<std::string> AttributeValues(std::string_view html,
                                         std::string_view attribute);
// The inner HTML of each <pre class="screen"> of `page`, in order.
std::vector<std::string> ScreenElements(std::string_view page);
// The href of each <a> inside `fragment`, in order.
std::vector<std::string> LinkTargets(std::string_view fragment);
// `fragment` without its tags and with the escapes undone; the newline
// right after the <pre> tag is not part of it.
std::string PlainText(std::string_view fragment);
// Checks that every local href of every page names a file of the site and,
// after '#', an id in that file; returns the broken ones as "file: href".
std::vector<std::string> BrokenLinks(
    const std::map<std::string, std::string>& files);

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_HTML_SITE_FILES_H_
