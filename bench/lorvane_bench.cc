// In-process benchmarks: the nibble decoder alone, the record loop on tiny
// records, console writes, and keyword records in the worst case of the
// index and tag lookups, with the list walk that reads both lists in full
// for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench_files.h"
#include "help_file_builder.h"
#include "helpfile/decode/nibble_decoder.h"
#include "helpfile/read/read_help_file.h"
#include "hlx/hlx_writer.h"
#include "io/input_buffer.h"
#include "io/memory_input.h"
#include "io/output_buffer.h"
#include "lorvane/console.h"
#include "lorvane/run.h"
#include "memory_platform.h"

namespace lorvane::bench {
namespace {

// The bytes from memory, started over at their end.
class CyclicInput : public MemoryInput {
 public:
  using MemoryInput::MemoryInput;
  size_t Read(uint8_t* dst, size_t size) override {
    if (AtEnd()) Rewind();
    return MemoryInput::Read(dst, size);
  }
};

// Counts the help source file's bytes and keeps none.
class CountingOutput : public OutputFile {
 public:
  void Write(const char* data, size_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
  }
  void Close() override {}
  uint64_t bytes = 0;
};

std::string SlurpFile(void (*write)(uint64_t, bool, const Sink&), uint64_t size,
                      bool flag) {
  std::string s;
  write(size, flag, [&s](const std::string& b) { s += b; });
  return s;
}

CompressionInfo CodeChars() {
  CompressionInfo info;
  std::string body = testing::CompressionBody(kCodeChars).str();
  std::memcpy(info.bytes.data(), body.data(), info.bytes.size());
  return info;
}

// A decoder over one 65535-byte body of realistic text, read over and over.
struct DecoderBench {
  explicit DecoderBench(bool plain_only)
      : body(TextBody(65535, 7)),
        info(CodeChars()),
        in(body),
        buffer(in),
        out(file) {
    decoder.set_plain_only(plain_only);
  }
  // Decodes the body once, as a text record does.
  void Decode() {
    decoder.DecodeText(buffer, static_cast<int32_t>(body.size()), info, out);
  }

  const std::string body;
  const CompressionInfo info;
  CyclicInput in;
  InputBuffer buffer;
  CountingOutput file;
  OutputBuffer out;
  NibbleDecoder decoder;
};

// The decoder on one body per iteration, as a text record runs it.
void BM_DecodeText(benchmark::State& state) {
  DecoderBench b(/*plain_only=*/false);
  for (auto _ : state) b.Decode();
  b.out.Flush();
  state.SetBytesProcessed(static_cast<int64_t>(b.file.bytes));
  state.counters["input_bytes_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * b.body.size()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeText);

// The same body code by code, by the plain step alone.
void BM_DecodeStepOnly(benchmark::State& state) {
  DecoderBench b(/*plain_only=*/true);
  for (auto _ : state) b.Decode();
  b.out.Flush();
  state.SetBytesProcessed(static_cast<int64_t>(b.file.bytes));
}
BENCHMARK(BM_DecodeStepOnly);

// The whole run in memory on a file of tiny records: the record loop, the
// handlers, the working indicator and the console.
void BM_RecordLoopTinyRecords(benchmark::State& state) {
  const uint64_t records = static_cast<uint64_t>(state.range(0));
  std::string file;
  WriteTinyRecords(records, [&file](const std::string& b) { file += b; });
  for (auto _ : state) {
    MemoryPlatform platform;
    platform.files["TINY.HLP"] = file;
    int status = Run({"lorvane", "TINY.HLP"}, platform);
    if (status != 0) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(platform.files);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
}
BENCHMARK(BM_RecordLoopTinyRecords)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

// A platform with the real clock and a console that keeps nothing.
class ClockPlatform : public MemoryPlatform {
 public:
  void WriteConsole(const char*, size_t size) override { bytes += size; }
  int64_t MonotonicMillis() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  uint64_t bytes = 0;
};

// One working-indicator turn when standard output is not a terminal.
void BM_ConsoleWrite(benchmark::State& state) {
  ClockPlatform platform;
  Console console(platform);
  const char turn[2] = {'\b', '|'};
  for (auto _ : state) console.Write(std::string_view(turn, 2));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleWrite);

// The whole worst-case file through the reader: index and tag records, then
// range(0) keyword records of the screen that has every index entry
// (range(1) = 1) or of a screen that has none (range(1) = 0).
void BM_KeywordWorstCase(benchmark::State& state) {
  const uint64_t records = static_cast<uint64_t>(state.range(0));
  const bool matching = state.range(1) != 0;
  const std::string file = SlurpFile(WriteKeywordWorstCase, records, matching);
  uint64_t output = 0;
  for (auto _ : state) {
    MemoryInput in(file);
    CountingOutput sink;
    OutputBuffer out(sink);
    HlxWriter writer(out);
    ReadHelpFile(in, writer);
    out.Flush();
    output = sink.bytes;
  }
  state.counters["output_MB"] = static_cast<double>(output) / 1e6;
}
BENCHMARK(BM_KeywordWorstCase)
    ->ArgsProduct({{1000, 10000}, {1, 0}})
    ->ArgNames({"records", "matching"})
    ->Unit(benchmark::kMillisecond);

// The walk that reads the whole index list for every keyword record and the
// whole tag list for every index entry of the screen, over the lists of the
// worst case, writing the same lines. One keyword record per iteration; the
// counters give what 1,000 and 10,000 records would take.
void BM_LiteralListWalk(benchmark::State& state) {
  const bool matching = state.range(0) != 0;
  struct Entry {
    uint16_t number, screen;
    std::string name;
  };
  struct TagItem {
    uint16_t id;
    std::string text;
  };
  std::vector<Entry> index;
  for (size_t i = 0; i < WorstCaseIndexEntries(); ++i) {
    index.push_back({static_cast<uint16_t>(i),
                     static_cast<uint16_t>(matching ? 0 : 1), "topic"});
  }
  // Newest first: the tag of entry 0, read last, heads the list.
  std::vector<TagItem> tags;
  for (unsigned id = 0; id < kWorstCaseTags; ++id) {
    tags.push_back({static_cast<uint16_t>(id), id == 0 ? "worst case" : ""});
  }
  const uint16_t current_screen = 0;
  CountingOutput sink;
  OutputBuffer out(sink);
  for (auto _ : state) {
    bool tag_written = false;
    for (const Entry& e : index) {
      if (e.screen != current_screen) continue;
      for (const TagItem& t : tags) {
        if (t.id == e.number && !tag_written) {
          out.Write(";SCREENTAG ");
          out.Line(t.text);
          tag_written = true;
        }
      }
      out.Write(";INDEX ");
      out.Line(e.name);
    }
  }
  out.Flush();
  // Seconds per record times the record count.
  const double n = static_cast<double>(state.iterations());
  state.counters["est_1000_records_s"] = benchmark::Counter(
      n / 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["est_10000_records_s"] = benchmark::Counter(
      n / 10000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LiteralListWalk)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("matching")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lorvane::bench

BENCHMARK_MAIN();
