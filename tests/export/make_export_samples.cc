// Writes the export's sample help files into a directory:
//   make_export_samples DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "export_samples.h"

// Exits with 2 on wrong usage and 1 at the first failed write, leaving files already written in
// place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_export_samples DIR\n");
    return 2;
  }
  for (const lorvane::testing::ExportSample& s :
       lorvane::testing::ExportSamples()) {
    std::ofstream out(std::string(argv[1]) + "/" + s.name, std::ios::binary);
    out << s.help_file;
    // A failed open, such as for a missing DIR, also shows here, since the stream stays failed;
    // flushing brings out errors on buffered bytes.
    if (!out.flush()) {
      std::fprintf(stderr, "make_export_samples: cannot write %s\n",
                   s.name.c_str());
      return 1;
    }
  }
  return 0;
}
