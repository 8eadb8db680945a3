#include "codepage/detect.h"

#include <vector>

namespace lorvane {
namespace {

constexpr int kBrokenFrameWeight = 2;
// A Cyrillic letter beside a Latin one says more against a reading than one
// odd symbol: it would be a typing error in any of these languages.
constexpr int kScriptMixWeight = 2;
constexpr int kClearMargin = 10;
constexpr int kMinDistinctLetters = 5;

// The letters beyond ASCII that a language writes, small and capital.
struct Language {
  std::string_view name;
  std::u16string_view letters;
};

constexpr Language kEnglish{"English", u""};
constexpr Language kFrench{"French", u"àâæçéèêëîïôœùûüÿÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ"};
constexpr Language kGerman{"German", u"äöüßÄÖÜ"};
constexpr Language kSpanish{"Spanish", u"áéíñóúüÁÉÍÑÓÚÜ"};
constexpr Language kPortuguese{"Portuguese", u"àáâãçéêíóôõúÀÁÂÃÇÉÊÍÓÔÕÚ"};
constexpr Language kNordic{"Nordic", u"åæøäöéÅÆØÄÖÉ"};
constexpr Language kCzechSlovak{"Czech/Slovak",
                                u"áäčďéěíĺľňóôŕřšťúůýžÁÄČĎÉĚÍĹĽŇÓÔŔŘŠŤÚŮÝŽ"};
constexpr Language kPolish{"Polish", u"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ"};
constexpr Language kHungarian{"Hungarian", u"áéíóöőúüűÁÉÍÓÖŐÚÜŰ"};
constexpr Language kCroatianSlovene{"Croatian/Slovene", u"čćđšžČĆĐŠŽ"};
constexpr Language kRomanian{"Romanian", u"ăâîşţșțĂÂÎŞŢȘȚ"};
// Russian, Ukrainian and Belarusian: all of U+0400-U+045F.
constexpr Language kCyrillic{"Russian", u""};

struct TableLanguages {
  std::array<const Language*, 6> list;
  size_t size;
};

// The languages each table was made for, in kAllCodePages order.
const TableLanguages& LanguagesOf(CodePage page) {
  static const std::array<TableLanguages, kAllCodePages.size()> kTables = {{
      {{&kEnglish, &kFrench, &kGerman, &kSpanish, &kNordic}, 5},
      {{&kEnglish, &kFrench, &kGerman, &kSpanish, &kPortuguese, &kNordic}, 6},
      {{&kCzechSlovak, &kPolish, &kHungarian, &kCroatianSlovene, &kRomanian,
        &kGerman},
       6},
      {{&kCyrillic}, 1},
      {{&kCzechSlovak}, 1},
      {{&kPolish}, 1},
  }};
  return kTables[static_cast<size_t>(page)];
}

bool IsCyrillic(char32_t c) { return c >= 0x400 && c <= 0x45F; }
bool IsBoxPiece(char32_t c) { return c >= 0x2500 && c <= 0x259F; }
bool IsAsciiLetter(uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// 1 for a capital, -1 for a small letter, 0 for anything else, over the
// letters the tables hold (ASCII, Latin-1, Latin Extended-A, Cyrillic).
int LetterCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return 1;
  if (c >= 'a' && c <= 'z') return -1;
  if (c >= 0xC0 && c <= 0xDE) return c == 0xD7 ? 0 : 1;
  if (c >= 0xDF && c <= 0xFF) return c == 0xF7 ? 0 : -1;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x138 || c == 0x149 || c == 0x17F) return -1;
    if (c == 0x178) return 1;
    bool odd_is_capital = (c >= 0x139 && c <= 0x148) || c >= 0x179;
    return ((c & 1) != 0) == odd_is_capital ? 1 : -1;
  }
  if (c >= 0x218 && c <= 0x21B) return (c & 1) != 0 ? -1 : 1;  // Ș ș Ț ț
  if (c >= 0x400 && c <= 0x42F) return 1;
  if (c >= 0x430 && c <= 0x45F) return -1;
  return 0;
}

bool InLanguage(const Language& language, char32_t c) {
  if (&language == &kCyrillic) return IsCyrillic(c);
  for (char16_t l : language.letters) {
    if (l == c) return true;
  }
  return false;
}

// What the detector needs to know of each byte under each table.
struct Readings {
  std::array<std::array<std::bitset<256>, 6>, kAllCodePages.size()> letter;
  std::array<std::bitset<256>, kAllCodePages.size()> box;
  std::array<std::bitset<256>, kAllCodePages.size()> any_letter;
  // Bytes that every table reads alike (most box pieces, the bullet): they
  // tell no table from another, so they count for none.
  std::bitset<256> shared;
};

const Readings& TableReadings() {
  static const Readings kReadings = [] {
    Readings r;
    for (size_t t = 0; t < kAllCodePages.size(); ++t) {
      const TableLanguages& languages = LanguagesOf(kAllCodePages[t]);
      for (int b = 0; b < 256; ++b) {
        char32_t c = CodePoint(kAllCodePages[t], static_cast<uint8_t>(b));
        r.box[t][b] = IsBoxPiece(c);
        r.any_letter[t][b] = LetterCase(c) != 0;
        for (size_t l = 0; l < languages.size; ++l) {
          r.letter[t][l][b] = InLanguage(*languages.list[l], c);
        }
      }
    }
    for (int b = 0; b < 256; ++b) {
      bool same = true;
      for (CodePage page : kAllCodePages) {
        same &= CodePoint(page, static_cast<uint8_t>(b)) ==
                CodePoint(CodePage::kCp437, static_cast<uint8_t>(b));
      }
      r.shared[b] = same;
    }
    return r;
  }();
  return kReadings;
}

bool IsBox437(uint8_t b) { return b >= 0xB0 && b <= 0xDF; }

}  // namespace

CodePageDetector::CodePageDetector() { TableReadings(); }

void CodePageDetector::Add(std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      if (i > start) AddLine(text.substr(start, i - start));
      start = i + 1;
    }
  }
}

void CodePageDetector::AddLine(std::string_view line) {
  const Readings& readings = TableReadings();
  auto byte_at = [&](size_t i) { return static_cast<uint8_t>(line[i]); };
  size_t n = line.size();

  // Runs of two or more bytes that code page 437 reads as box drawing.
  struct Run {
    size_t begin, end;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < n;) {
    if (!IsBox437(byte_at(i))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && IsBox437(byte_at(j))) ++j;
    if (j - i >= 2) runs.push_back({i, j});
    i = j;
  }

  std::vector<bool> framed(n);
  for (size_t t = 0; t < kAllCodePages.size(); ++t) {
    CodePage page = kAllCodePages[t];
    Counts& counts = counts_[t];
    const TableLanguages& languages = LanguagesOf(page);

    // A run that this table reads as box drawing throughout is a frame; one
    // that it reads as letters throughout is a word; anything between is a
    // frame that the table breaks.
    std::fill(framed.begin(), framed.end(), false);
    for (const Run& run : runs) {
      size_t box = 0, letters = 0;
      for (size_t i = run.begin; i < run.end; ++i) {
        box += readings.box[t][byte_at(i)];
        letters += readings.any_letter[t][byte_at(i)];
      }
      size_t length = run.end - run.begin;
      if (letters == length) continue;
      if (box != length) ++counts.broken_frames;
      for (size_t i = run.begin; i < run.end; ++i) framed[i] = true;
    }

    // Words: runs of ASCII letters and high bytes outside frames.
    for (size_t i = 0; i < n;) {
      // A box piece that this table reads is word material only between
      // two letters: "n\xD8co" is a word, a "\xB3" beside one is a frame.
      auto letter_like = [&](size_t k) {
        uint8_t b = byte_at(k);
        return IsAsciiLetter(b) || (b >= 0x80 && !readings.box[t][b]);
      };
      auto in_word = [&](size_t k) {
        if (framed[k]) return false;
        uint8_t b = byte_at(k);
        if (IsAsciiLetter(b)) return true;
        if (b < 0x80) return false;
        if (!readings.box[t][b]) return true;
        return k > 0 && k + 1 < n && letter_like(k - 1) && letter_like(k + 1);
      };
      if (!in_word(i)) {
        ++i;
        continue;
      }
      size_t j = i;
      bool high = false;
      while (j < n && in_word(j)) high |= byte_at(j++) >= 0x80;
      if (high && j - i >= 2) {
        for (size_t k = i; k < j; ++k) {
          uint8_t b = byte_at(k);
          if (b >= 0x80 && !readings.shared[b]) {
            ++counts.in_words;
            for (size_t l = 0; l < languages.size; ++l) {
              if (readings.letter[t][l][b]) {
                ++counts.letters[l];
                counts.letter_bytes[l].set(b);
              }
            }
          }
          if (k + 1 == j || (b < 0x80 && byte_at(k + 1) < 0x80)) continue;
          char32_t here = CodePoint(page, b);
          char32_t next = CodePoint(page, byte_at(k + 1));
          if (LetterCase(here) < 0 && LetterCase(next) > 0) ++counts.misfits;
          if (LetterCase(here) != 0 && LetterCase(next) != 0 &&
              IsCyrillic(here) != IsCyrillic(next)) {
            counts.misfits += kScriptMixWeight;
          }
        }
      }
      i = j;
    }
  }
}

CodePageGuess CodePageDetector::Guess() const {
  CodePageGuess guess;
  for (size_t t = 0; t < kAllCodePages.size(); ++t) {
    CodePage page = kAllCodePages[t];
    const Counts& counts = counts_[t];
    const TableLanguages& languages = LanguagesOf(page);
    CodePageScore& s = guess.scores[t];
    s.page = page;
    bool first = true;
    for (size_t l = 0; l < languages.size; ++l) {
      int letters = counts.letters[l];
      int misfits = counts.in_words - letters + counts.misfits;
      int score = letters - misfits - kBrokenFrameWeight * counts.broken_frames;
      if (!first && score <= s.score) continue;
      first = false;
      s.language = languages.list[l]->name;
      s.letters = letters;
      s.misfits = misfits;
      s.broken_frames = counts.broken_frames;
      s.score = score;
      s.distinct_letters = 0;
      for (int b = 0x80; b < 256; ++b) {
        uint8_t byte = static_cast<uint8_t>(b);
        if (counts.letter_bytes[l][b] &&
            CodePoint(page, byte) != CodePoint(CodePage::kCp437, byte)) {
          ++s.distinct_letters;
        }
      }
    }
  }
  const CodePageScore& base = guess.scores[0];
  const CodePageScore* best = nullptr;
  for (size_t t = 1; t < guess.scores.size(); ++t) {
    if (best == nullptr || guess.scores[t].score > best->score) {
      best = &guess.scores[t];
    }
  }
  if (best->score - base.score >= kClearMargin &&
      best->distinct_letters >= kMinDistinctLetters) {
    guess.chosen = best->page;
  }
  return guess;
}

CodePageGuess GuessCodePage(std::string_view text) {
  CodePageDetector detector;
  detector.Add(text);
  return detector.Guess();
}

std::string DescribeGuess(const CodePageGuess& guess) {
  const CodePageScore& base = guess.scores[0];
  const CodePageScore& chosen = guess.scores[static_cast<size_t>(guess.chosen)];
  std::string out(CodePageName(guess.chosen));
  if (guess.chosen == CodePage::kCp437) {
    out += " (no table scores " + std::to_string(kClearMargin) +
           " above cp437 with letters of " +
           std::to_string(kMinDistinctLetters) + " different bytes)";
  } else {
    out += " (" + std::string(chosen.language) + ", " +
           std::to_string(chosen.score - base.score) + " above cp437)";
  }
  out += "; scores:";
  for (const CodePageScore& s : guess.scores) {
    out += ' ';
    out += CodePageName(s.page);
    out += ' ' + std::to_string(s.score) + " (" + std::string(s.language) +
           ": " + std::to_string(s.letters) + " letters of " +
           std::to_string(s.distinct_letters) + " bytes, " +
           std::to_string(s.misfits) + " misfits, " +
           std::to_string(s.broken_frames) + " broken frames)";
    if (&s != &guess.scores.back()) out += ',';
  }
  return out;
}

}  // namespace lorvane
