// Help files that the export's tests and its schema check start from, made
// by the project's builder: both keyword layouts, every byte value in the
// texts (control bytes, the link, product-name and sample-code marks, every
// high byte), further pages, records the context table lacks, an index
// with tags, and titles that Markdown reads as markup.
#ifndef LORVANE_TESTS_EXPORT_EXPORT_SAMPLES_H_
#define LORVANE_TESTS_EXPORT_EXPORT_SAMPLES_H_

#include <string>
#include <vector>

namespace lorvane::testing {

struct ExportSample {
  std::string name;  // a DOS file name: "NEW.HLP"
  std::string help_file;
};

std::vector<ExportSample> ExportSamples();

}  // namespace lorvane::testing

#endif  // LORVANE_TESTS_EXPORT_EXPORT_SAMPLES_H_
