// Large help files for the benchmarks, written with the tests' builder. Each
// file is handed out piece by piece, so that files of hundreds of megabytes
// never have to sit in memory whole.
#ifndef LORVANE_BENCH_BENCH_FILES_H_
#define LORVANE_BENCH_BENCH_FILES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lorvane::bench {

// Receives the file's bytes in order.
using Sink = std::function<void(const std::string& bytes)>;

// The characters of nibble codes 1 to 13 in every benchmark file.
inline constexpr char kCodeChars[] = " etaonisrhldu";

// The body of one text record of exactly `size` bytes: English-like text
// with every code kind (characters, line ends, literal bytes, the dropped
// literal byte 1, and repeats of characters, line ends and literal bytes).
// Every code ends inside the body. `seed` varies the text.
std::string TextBody(size_t size, uint32_t seed);

// Text-heavy: text records of the largest body (65535 bytes), each with its
// keyword record, until the file holds at least `target_bytes`. The first
// screens are in the context table, the others are "noscreen".
void WriteTextHeavy(uint64_t target_bytes, const Sink& sink);

// Many tiny records, `record_count` of them after the header and
// compression records: in turn unknown types of length 0, short text records
// and keyword records with 0 to 3 keywords.
void WriteTinyRecords(uint64_t record_count, const Sink& sink);

// The keyword-lookup worst case: one index record that fills its 65535
// bytes with entries of one screen, one tag record of 16000 tags, one text
// record and then `keyword_records` keyword records. With `matching` the
// text record is that screen, so every keyword record writes every index
// line; otherwise it is another screen and they write no index line.
void WriteKeywordWorstCase(uint64_t keyword_records, bool matching,
                           const Sink& sink);

// A help file like the large real ones: screens of English-like text with
// links, frames and pages, keywords, an index name or two per screen and a
// description, about `target_bytes` long; its .hlx is what lorvane-build's
// benchmark rebuilds.
void WriteRealistic(uint64_t target_bytes, const Sink& sink);

// The sizes of that worst case.
inline constexpr size_t kWorstCaseTags = 16000;
size_t WorstCaseIndexEntries();

}  // namespace lorvane::bench

#endif  // LORVANE_BENCH_BENCH_FILES_H_
