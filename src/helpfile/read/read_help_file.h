// Reading a whole help file: the one loop over the reader's steps that every
// program, fuzzer, benchmark and test runs.
#ifndef LORVANE_READ_READ_HELP_FILE_H_
#define LORVANE_READ_READ_HELP_FILE_H_

#include <cstdint>

#include "format/help_handler.h"
#include "helpfile/decode/text_pipeline.h"
#include "helpfile/read/help_reader.h"
#include "io/io.h"

namespace lorvane {

// How far a reading came, also when it stopped: where a report says it
// stopped.
struct ReadProgress {
  // The prologue was read whole: the input is a help file, whatever stops
  // it later.
  bool prologue_read = false;
  // Bytes consumed when the reading ended or stopped.
  int64_t position = 0;
};

struct ReadOptions {
  // Hands the large screen texts to this pipeline's workers (see
  // HelpReader::set_text_pipeline); null: every text is decoded in place.
  TextPipeline* text = nullptr;
  // Takes screen texts' packed bodies to decode them itself (see
  // HelpReader::set_packed_taker); null: none.
  PackedTextTaker* packed = nullptr;
  // Decodes by the plain rule alone, for comparing the decoder's fast steps
  // with it.
  bool plain_decoding = false;
  // Kept up to date when set.
  ReadProgress* progress = nullptr;
};

// Nothing to do after a record.
struct NoRecordStep {
  void operator()() const {}
};

// Reads the help file that `input` gives from its first byte to its last,
// telling `handler` what it holds: the prologue, then record after record up
// to the end of the file (at least one), calling on_record() after each
// record and before looking for the next. Returns once the last record is
// read; the caller then tells the handler that the help file ended
// (HelpHandler::EndOfHelpFile), after whatever it shows of the end itself.
// Stops by the exceptions of HelpReader (FatalErrorStop, IoError,
// InterruptStop) and whatever on_record() throws. on_record is a template
// parameter so that the record loop calls it inline.
template <typename OnRecord = NoRecordStep>
void ReadHelpFile(InputFile& input, HelpHandler& handler,
                  OnRecord&& on_record = {}, const ReadOptions& options = {}) {
  HelpReader reader(input, handler);
  reader.set_text_pipeline(options.text);
  reader.set_packed_taker(options.packed);
  reader.set_plain_decoding(options.plain_decoding);
  ReadProgress* const progress = options.progress;
  try {
    reader.ReadPrologue();
    if (progress != nullptr) progress->prologue_read = true;
    do {
      reader.ReadRecord();
      on_record();
    } while (!reader.AtEndOfFile());
  } catch (...) {
    if (progress != nullptr) progress->position = reader.FilePosition();
    throw;
  }
  if (progress != nullptr) progress->position = reader.FilePosition();
}

}  // namespace lorvane

#endif  // LORVANE_READ_READ_HELP_FILE_H_
