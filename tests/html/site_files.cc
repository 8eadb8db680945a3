#include "site_files.h"

namespace lorvane::testing {

Platform& NativePlatform() {
  static std::unique_ptr<Platform> platform = MakeNativePlatform();
  return *platform;
}

void MemorySite::WriteFile(std::string name, std::string text) {
  std::lock_guard lock(*mutex_);
  files[std::move(name)] = std::move(text);
}

void MemorySite::Write(std::string_view bytes) {
  std::lock_guard lock(*mutex_);
  files[current_] += bytes;
}

void MemorySite::Open(std::string_view name) {
  std::lock_guard lock(*mutex_);
  current_ = std::string(name);
  files[current_];
}

std::vector<std::string> AttributeValues(std::string_view html,
                                         std::string_view attribute) {
  std::vector<std::string> values;
  std::string key(" ");
  key += attribute;
  key += "=\"";
  for (size_t at = html.find(key); at != std::string_view::npos;
       at = html.find(key, at + 1)) {
    size_t start = at + key.size();
    size_t end = html.find('"', start);
    values.emplace_back(html.substr(start, end - start));
  }
  return values;
}

std::vector<std::string> ScreenElements(std::string_view page) {
  std::vector<std::string> screens;
  constexpr std::string_view kOpen = "<pre class=\"screen\"";
  for (size_t at = page.find(kOpen); at != std::string_view::npos;
       at = page.find(kOpen, at + 1)) {
    size_t start = page.find('>', at) + 1;
    size_t end = page.find("</pre>", start);
    screens.emplace_back(page.substr(start, end - start));
  }
  return screens;
}

std::vector<std::string> LinkTargets(std::string_view fragment) {
  std::vector<std::string> targets;
  constexpr std::string_view kOpen = "<a href=\"";
  for (size_t at = fragment.find(kOpen); at != std::string_view::npos;
       at = fragment.find(kOpen, at + 1)) {
    size_t start = at + kOpen.size();
    targets.emplace_back(
        fragment.substr(start, fragment.find('"', start) - start));
  }
  return targets;
}

std::string PlainText(std::string_view fragment) {
  std::string out;
  if (!fragment.empty() && fragment[0] == '\n') fragment.remove_prefix(1);
  for (size_t i = 0; i < fragment.size(); ++i) {
    char c = fragment[i];
    if (c == '<') {
      i = fragment.find('>', i);
      continue;
    }
    if (c == '&') {
      size_t end = fragment.find(';', i);
      std::string_view entity = fragment.substr(i, end - i + 1);
      if (entity == "&amp;") out += '&';
      if (entity == "&lt;") out += '<';
      if (entity == "&gt;") out += '>';
      if (entity == "&quot;") out += '"';
      i = end;
      continue;
    }
    out += c;
  }
  return out;
}

std::vector<std::string> BrokenLinks(
    const std::map<std::string, std::string>& files) {
  std::map<std::string, std::set<std::string>> ids;
  for (const auto& [name, text] : files) {
    for (const std::string& id : AttributeValues(text, "id")) {
      ids[name].insert(id);
    }
  }
  std::vector<std::string> broken;
  for (const auto& [name, text] : files) {
    if (name.size() < 5 || name.substr(name.size() - 5) != ".html") continue;
    std::vector<std::string> refs = AttributeValues(text, "href");
    for (const std::string& v : AttributeValues(text, "src")) refs.push_back(v);
    // The refresh of a redirect page.
    for (const std::string& v : AttributeValues(text, "content")) {
      if (v.rfind("0; url=", 0) == 0) refs.push_back(v.substr(7));
    }
    for (const std::string& href : refs) {
      size_t hash = href.find('#');
      std::string file = href.substr(0, hash);
      std::string id = hash == std::string::npos ? "" : href.substr(hash + 1);
      if (file.empty()) file = name;
      if (!files.count(file) || (!id.empty() && !ids[file].count(id))) {
        broken.push_back(name + ": " + href);
      }
    }
  }
  return broken;
}

}  // namespace lorvane::testing
