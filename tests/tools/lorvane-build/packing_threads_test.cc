// The help-file writer's threads: counting and packing on them gives what
// one chooser and one packer give on the caller's thread, whatever the
// number of threads, the batch size and the number of batches held.
#include "helpfile/write/packing_threads.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "helpfile/write/record_writer.h"

namespace lorvane {
namespace {

// Texts of every kind the packer tells apart: plain bytes, runs of a byte
// (of code characters and of others), line ends and runs of them, runs of
// the byte 1, empty texts, texts that end with a line end; one text late
// in the list holds a lone byte 1.
std::vector<std::string> Texts() {
  std::mt19937 rng(26);
  auto pick = [&](unsigned n) {
    return std::uniform_int_distribution<unsigned>(0, n - 1)(rng);
  };
  std::vector<std::string> texts(700);
  for (std::string& text : texts) {
    const unsigned pieces = pick(5) == 0 ? 0 : pick(120);
    for (unsigned p = 0; p < pieces; ++p) {
      switch (pick(6)) {
        case 0:
          text += "\r\n";
          break;
        case 1:
          text += std::string(1 + pick(40), " -=*"[pick(4)]);
          break;
        case 2: {
          const unsigned c = pick(256);
          text += std::string(1 + pick(40), static_cast<char>(c == 1 ? 0 : c));
          break;
        }
        case 3:
          text.append(2 + pick(20), '\x01');
          break;
        case 4:
          for (unsigned k = pick(3); k > 0; --k) text += "\r\n";
          break;
        default:
          for (unsigned k = 1 + pick(12); k > 0; --k) {
            const unsigned c = pick(256);
            text += static_cast<char>(c == 1 ? 'a' : c);
          }
      }
    }
    if (pick(2) == 0) text += "\r\n";
  }
  texts[650] +=
      "a\x01"
      "b";
  return texts;
}

CompressionInfo ChooseAlone(const std::vector<std::string>& texts) {
  CodeCharChooser chooser;
  for (const std::string& text : texts) chooser.Add(text);
  return chooser.Choose();
}

TEST(PackingThreadsTest, CountsOnThreadsAsOneChooser) {
  const std::vector<std::string> texts = Texts();
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  const CompressionInfo alone = ChooseAlone(texts);
  EXPECT_EQ(alone.CodeChar(NC_FirstChar), 1u) << "the lone byte 1 is coded";
  for (unsigned threads : {0u, 1u, 3u, 16u}) {
    SCOPED_TRACE(threads);
    CodeCharChooser chooser;
    chooser.Add(texts[0]);  // added before, as the copied texts are
    CountTexts(std::span(views).subspan(1), threads, chooser);
    EXPECT_EQ(chooser.Choose().bytes, alone.bytes);
  }
}

TEST(PackingThreadsTest, PacksOnThreadsAsOnePacker) {
  const std::vector<std::string> texts = Texts();
  // CodeChars without the byte 1: its runs are literals, and the late
  // text with a lone one does not pack and says so.
  const CompressionInfo info = MakeCompressionInfo(" -=*etaoinsrh");
  const NibblePacker::EndForm kForms[] = {NibblePacker::EndForm::kEither,
                                          NibblePacker::EndForm::kAfterMark,
                                          NibblePacker::EndForm::kBeforeMark};
  struct Packed {
    std::string bytes;
    bool packed;
  };
  std::vector<Packed> alone;
  NibblePacker packer(info);
  for (size_t i = 0; i < texts.size(); ++i) {
    Packed p;
    p.packed = i % 4 == 0 ? packer.Pack(texts[i], p.bytes)
                          : packer.PackEnded(texts[i], p.bytes, kForms[i % 3]);
    alone.push_back(p);
  }
  EXPECT_FALSE(alone[650].packed);

  struct Case {
    unsigned workers;
    size_t batch_bytes, max_batches;
  };
  for (const Case c : {Case{0, 1, 1}, Case{0, 4000, 3}, Case{1, 1, 1},
                       Case{1, 4000, 2}, Case{3, 1, 8}, Case{3, 4000, 3},
                       Case{3, size_t{32} << 10, 8}, Case{8, 100, 64}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.workers << " workers, batches of " << c.batch_bytes
                 << " bytes, at most " << c.max_batches);
    PackingPipeline pipeline(info, c.workers, c.batch_bytes, c.max_batches);
    std::deque<std::pair<size_t, PackingPipeline::Ticket>> given;
    size_t taken = 0;
    auto take = [&] {
      auto [i, ticket] = given.front();
      given.pop_front();
      std::string out = "before";
      const bool packed = pipeline.Take(ticket, out);
      EXPECT_EQ(out, "before" + alone[i].bytes) << "text " << i;
      EXPECT_EQ(packed, alone[i].packed) << "text " << i;
      ++taken;
    };
    for (size_t i = 0; i < texts.size(); ++i) {
      while (pipeline.Full()) take();
      // Half the texts as views, half given over; the texts that are
      // ready are taken at once, as the writer does.
      std::string own = i % 2 == 0 ? texts[i] : std::string();
      const std::string_view view =
          i % 2 == 0 ? std::string_view() : std::string_view(texts[i]);
      given.emplace_back(
          i, pipeline.Add(view, std::move(own), i % 4 != 0, kForms[i % 3]));
      while (!given.empty() && pipeline.Ready(given.front().second)) take();
    }
    while (!given.empty()) take();
    EXPECT_EQ(taken, texts.size());
  }
}

}  // namespace
}  // namespace lorvane
