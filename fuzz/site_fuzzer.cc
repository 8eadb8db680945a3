// Makes the whole website of one input in memory: read as a help file
// (or, when it looks like one, as a help source file) up to wherever it
// stops, then every page written, and the single page (every line break
// kept for inputs of odd length). Checks that no input crashes the site,
// trips a sanitizer, or gives different bytes when the pages are made by
// several threads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "format/fatal_error.h"
#include "helpfile/read/read_help_file.h"
#include "hlx/hlx_reader.h"
#include "html/help_contents.h"
#include "html/site.h"
#include "io/io.h"
#include "io/io_error.h"
#include "io/memory_input.h"

namespace {

class MemorySite : public lorvane::html::SiteOutput {
 public:
  void WriteFile(std::string name, std::string text) override {
    std::lock_guard lock(mutex_);
    files[std::move(name)] = std::move(text);
  }
  void Open(std::string_view name) override { current_ = std::string(name); }
  void Write(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    files[current_] += bytes;
  }
  void Close() override {}
  std::map<std::string, std::string> files;

 private:
  std::mutex mutex_;
  std::string current_;
};

lorvane::html::HelpContents Read(const uint8_t* data, size_t size) {
  lorvane::html::ContentsCollector collector;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!text.empty() && text[0] == ';') {
    lorvane::HlxReader reader;
    reader.Read(text, collector);
    return collector.Finish();
  }
  lorvane::MemoryInput input(text);
  try {
    lorvane::ReadHelpFile(input, collector);
    collector.EndOfHelpFile();
  } catch (const lorvane::FatalErrorStop&) {
  } catch (const lorvane::IoError&) {
  }
  return collector.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lorvane::html::HelpContents contents = Read(data, size);
  lorvane::html::SiteOptions one;
  one.early_end = "a report";
  MemorySite a;
  lorvane::html::WriteSite(contents, one, a);
  lorvane::html::SiteOptions three = one;
  three.threads = 3;
  MemorySite b;
  lorvane::html::WriteSite(contents, three, b);
  if (a.files != b.files || !a.files.count("index.html")) {
    std::fprintf(stderr, "the site depends on the threads\n");
    std::abort();
  }
  lorvane::html::SiteOptions single = one;
  single.single_page = true;
  single.keep_lines = size % 2 == 1;
  MemorySite c;
  lorvane::html::WriteSite(contents, single, c);
  if (!c.files.count("index.html")) {
    std::fprintf(stderr, "the single page has no index.html\n");
    std::abort();
  }
  return 0;
}
