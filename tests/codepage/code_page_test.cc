// The code-page tables against the published mappings, and the detector on
// texts of each table's languages and on code-page-437 help text.
#include "codepage/code_page.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "codepage/detect.h"
#include "run_support.h"

namespace lorvane {
namespace {

// 0x80-0xFF of the IBM code pages as glibc's iconv converts them, written
// down once when these tests were made, so that the tables are checked
// against a second reading of the consortium's mapping files.
// CP437 of glibc iconv.
constexpr std::array<char32_t, 128> kIconv437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA,
    0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6,
    0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC,
    0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC,
    0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B,
    0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
    0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};
// CP850 of glibc iconv.
constexpr std::array<char32_t, 128> kIconv850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA,
    0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6,
    0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC,
    0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC,
    0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1,
    0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5,
    0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0,
    0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518,
    0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4,
    0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2,
    0x25A0, 0x00A0,
};
// CP852 of glibc iconv.
constexpr std::array<char32_t, 128> kIconv852 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7, 0x0142,
    0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106, 0x00C9, 0x0139,
    0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A, 0x015B, 0x00D6, 0x00DC,
    0x0164, 0x0165, 0x0141, 0x00D7, 0x010D, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x0104, 0x0105, 0x017D, 0x017E, 0x0118, 0x0119, 0x00AC, 0x017A, 0x010C,
    0x015F, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1,
    0x00C2, 0x011A, 0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C,
    0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x0111,
    0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE, 0x011B, 0x2518,
    0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580, 0x00D3, 0x00DF, 0x00D4,
    0x0143, 0x0144, 0x0148, 0x0160, 0x0161, 0x0154, 0x00DA, 0x0155, 0x0170,
    0x00FD, 0x00DD, 0x0163, 0x00B4, 0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159,
    0x25A0, 0x00A0,
};
// CP866 of glibc iconv.
constexpr std::array<char32_t, 128> kIconv866 = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418,
    0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421,
    0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C,
    0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B,
    0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
    0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442,
    0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4,
    0x25A0, 0x00A0,
};

// Kamenický and Mazovia: the bytes that differ from code page 437, from the
// published tables.
const std::vector<std::pair<uint8_t, char32_t>> kKamenickyRows = {
    {0x80, U'Č'}, {0x83, U'ď'}, {0x85, U'Ď'}, {0x86, U'Ť'}, {0x87, U'č'},
    {0x88, U'ě'}, {0x89, U'Ě'}, {0x8A, U'Ĺ'}, {0x8B, U'Í'}, {0x8C, U'ľ'},
    {0x8D, U'ĺ'}, {0x8F, U'Á'}, {0x91, U'ž'}, {0x92, U'Ž'}, {0x95, U'Ó'},
    {0x96, U'ů'}, {0x97, U'Ú'}, {0x98, U'ý'}, {0x9B, U'Š'}, {0x9C, U'Ľ'},
    {0x9D, U'Ý'}, {0x9E, U'Ř'}, {0x9F, U'ť'}, {0xA4, U'ň'}, {0xA5, U'Ň'},
    {0xA6, U'Ů'}, {0xA7, U'Ô'}, {0xA8, U'š'}, {0xA9, U'ř'}, {0xAA, U'ŕ'},
    {0xAB, U'Ŕ'}, {0xAD, U'§'},
};
const std::vector<std::pair<uint8_t, char32_t>> kMazoviaRows = {
    {0x86, U'ą'}, {0x8D, U'ć'}, {0x8F, U'Ą'}, {0x90, U'Ę'}, {0x91, U'ę'},
    {0x92, U'ł'}, {0x95, U'Ć'}, {0x98, U'Ś'}, {0x9C, U'Ł'}, {0x9E, U'ś'},
    {0xA0, U'Ź'}, {0xA1, U'Ż'}, {0xA3, U'Ó'}, {0xA4, U'ń'}, {0xA5, U'Ń'},
    {0xA6, U'ź'}, {0xA7, U'ż'},
};

TEST(CodePageTest, NamesRoundTrip) {
  for (CodePage page : kAllCodePages) {
    EXPECT_EQ(ParseCodePage(CodePageName(page)), page) << CodePageName(page);
  }
  EXPECT_EQ(ParseCodePage("CP852"), CodePage::kCp852);
  EXPECT_EQ(ParseCodePage("Kamenicky"), CodePage::kKamenicky);
  for (const char* bad : {"auto", "", "cp85", "cp4370", "437", "latin2"}) {
    EXPECT_EQ(ParseCodePage(bad), std::nullopt) << bad;
  }
}

TEST(CodePageTest, LowHalfIsSharedByEveryTable) {
  const std::u32string glyphs = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
  for (CodePage page : kAllCodePages) {
    for (int b = 0; b < 0x80; ++b) {
      char32_t want = b < 0x20 ? glyphs[b] : b == 0x7F ? U'⌂' : char32_t(b);
      EXPECT_EQ(CodePoint(page, uint8_t(b)), want)
          << CodePageName(page) << " byte " << b;
    }
  }
}

TEST(CodePageTest, IbmTablesMatchTheMappingFiles) {
  const std::pair<CodePage, const std::array<char32_t, 128>*> tables[] = {
      {CodePage::kCp437, &kIconv437},
      {CodePage::kCp850, &kIconv850},
      {CodePage::kCp852, &kIconv852},
      {CodePage::kCp866, &kIconv866},
  };
  for (const auto& [page, want] : tables) {
    for (int b = 0x80; b < 0x100; ++b) {
      EXPECT_EQ(CodePoint(page, uint8_t(b)), (*want)[b - 0x80])
          << CodePageName(page) << " byte 0x" << std::hex << b;
    }
  }
}

TEST(CodePageTest, KamenickyAndMazoviaDifferFromCp437OnlyInTheirRows) {
  const std::pair<CodePage, const std::vector<std::pair<uint8_t, char32_t>>*>
      tables[] = {{CodePage::kKamenicky, &kKamenickyRows},
                  {CodePage::kMazovia, &kMazoviaRows}};
  for (const auto& [page, rows] : tables) {
    std::array<char32_t, 128> want = kIconv437;
    for (auto [byte, code_point] : *rows) want[byte - 0x80] = code_point;
    for (int b = 0x80; b < 0x100; ++b) {
      EXPECT_EQ(CodePoint(page, uint8_t(b)), want[b - 0x80])
          << CodePageName(page) << " byte 0x" << std::hex << b;
    }
  }
}

TEST(CodePageTest, Utf8OfBytes) {
  EXPECT_EQ(ToUtf8(CodePage::kCp437, std::string("\0\x01"
                                                 "Az\xC9\xFE\x7F",
                                                 7)),
            " ☺Az╔■⌂");
  EXPECT_EQ(ToUtf8(CodePage::kCp852, "\xD8\x9F\xFD"), "ěčř");
  EXPECT_EQ(ToUtf8(CodePage::kCp866, "\x8F\xE0\xA8"), "При");
  std::string out;
  AppendUtf8(U'\U0001F600', out);
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

// --- Detection -------------------------------------------------------------

std::u32string FromUtf8(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0   ? b
                 : extra == 1 ? b & 0x1F
                 : extra == 2 ? b & 0x0F
                              : b & 0x07;
    for (int k = 1; k <= extra && i + k < s.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    out += c;
    i += 1 + extra;
  }
  return out;
}

// `text` (UTF-8) in the bytes of `page`; line ends stay as they are.
std::string Encode(CodePage page, std::string_view text) {
  std::string out;
  for (char32_t c : FromUtf8(text)) {
    if (c == U'\n') {
      out += '\n';
      continue;
    }
    int found = -1;
    for (int b = 0x20; b < 0x100 && found < 0; ++b) {
      if (CodePoint(page, uint8_t(b)) == c) found = b;
    }
    if (found < 0) {
      ADD_FAILURE() << "U+" << std::hex << uint32_t(c) << " is not in "
                    << CodePageName(page);
      found = '?';
    }
    out += char(found);
  }
  return out;
}

// `bytes` read line by line under `page`, back to UTF-8.
std::string Decode(CodePage page, std::string_view bytes) {
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\n') {
      out += ToUtf8(page, bytes.substr(start, i - start));
      if (i < bytes.size()) out += '\n';
      start = i + 1;
    }
  }
  return out;
}

// Frames that every table keeps (single and double lines, never mixed)...
constexpr char kPureFrames[] =
    "╔══════════════════════════════╗\n"
    "║ %TITLE%                      ║\n"
    "╠══════════════╦═══════════════╣\n"
    "║ F1           ║ F2            ║\n"
    "╚══════════════╩═══════════════╝\n"
    "┌──────┬───────┐\n"
    "│  1   │   2   │\n"
    "├──────┼───────┤\n"
    "└──────┴───────┘\n"
    " ░░▒▒▓▓██▄▄▀▀\n";
// ... and the mixed ones of real contents screens, which code pages 850
// and 852 read partly as letters.
constexpr char kMixedFrames[] =
    "╔══════▌ %TITLE% ▐══════╗\n"
    "║ F1           │ F2     ║█\n"
    "╟──────────────┼────────╢█\n"
    "╚══════════════╧════════╝█\n"
    " ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀\n"
    "     ═════╪══════════\n"
    "   ╒════╧════╕    ╓──╖\n"
    "   ╘═════╤═══╛    ╙──╜\n"
    " ┌─[■]─┐ │ (∙) Off │\n";

std::string Framed(const char* frames, std::string_view title) {
  std::string out = frames;
  out.replace(out.find("%TITLE%"), 7, title);
  return out;
}

constexpr char kCzech[] =
    "Nápověda k překladači Pascalu. Stiskněte klávesu F1 a zobrazí se\n"
    "obsah. Příkaz WriteLn vypíše řádek na obrazovku, procedura ReadLn čeká\n"
    "na vstup z klávesnice. Proměnné musí být deklarovány před prvním\n"
    "použitím. Chyba při překladu se ukáže červeně; Ťukněte na ŘÁDEK,\n"
    "ŠIPKA vpravo přesune kurzor na další slovo, Ďábel je v detailech.\n";
constexpr char kPolish[] =
    "Pomoc dla kompilatora Pascala. Naciśnij klawisz F1, aby zobaczyć spis\n"
    "treści. Procedura WriteLn wypisuje wiersz na ekranie, a ReadLn czeka na\n"
    "dane z klawiatury. Zmienne należy zadeklarować przed pierwszym użyciem.\n"
    "Błąd kompilacji pokazuje się na czerwono. Źródło, Żółw, Łódź, Ćma,\n"
    "Śląsk i gęś: każdy wyraz może zawierać znaki ą, ę, ó, ł, ń, ź i ż.\n";
constexpr char kRussian[] =
    "Справка по компилятору Паскаля. Нажмите клавишу F1, чтобы увидеть\n"
    "содержание. Процедура WriteLn выводит строку на экран, а ReadLn ждёт\n"
    "ввода с клавиатуры. Переменные нужно объявить до первого использования.\n"
    "Ошибка компиляции показывается красным цветом.\n";
constexpr char kFrench[] =
    "AIDE DU COMPILATEUR. À propos de l'éditeur : il faut ÊTRE prêt.\n"
    "Appuyez sur F1 pour voir le sommaire. La procédure WriteLn écrit une\n"
    "ligne à l'écran ; ReadLn attend une entrée au clavier. LES PARAMÈTRES\n"
    "SONT DÉCLARÉS AVANT LA PREMIÈRE UTILISATION. Île, Ôter, Ève, FENÊTRE.\n"
    "Un ÂGE d'or, NOËL, OÙ.\n";
constexpr char kGerman[] =
    "Hilfe zum Übersetzer. Drücken Sie F1, um den Inhalt zu sehen. Die\n"
    "Prozedur WriteLn schreibt eine Zeile auf den Bildschirm; ReadLn wartet\n"
    "auf eine Eingabe über die Tastatur. Größe und Maße.\n";
constexpr char kEnglish437[] =
    "» Default = On\n"
    "■ TOUR is an interactive tutorial. Returns values from 0 to π.\n"
    "A delay of 10 µs, 20 µs, 30 µs, 40 µs, 50 µs, 60 µs, 70 µs, 80 µs.\n"
    "The café's crème brûlée, naïve Größe, señor, Ångström, ½ and ¼.\n";
constexpr char kPlainEnglish[] =
    "Press F1 for help on the item at the cursor. Shift-F1 shows the\n"
    "index; Alt-F1 goes back to the screen you saw before.\n";

struct DetectionCase {
  const char* name;
  CodePage page;  // the text's bytes
  std::string text;
  std::vector<CodePage> accepted;  // tables that read it right
};

TEST(CodePageDetectTest, EachLanguageInItsTableWithItsFrames) {
  using enum CodePage;
  const DetectionCase cases[] = {
      {"Czech, Kamenický, mixed frames",
       kKamenicky,
       Framed(kMixedFrames, "Obsah nápovědy") + kCzech,
       {kKamenicky}},
      {"Czech, CP852",
       kCp852,
       Framed(kPureFrames, "Obsah nápovědy") + kCzech,
       {kCp852}},
      {"Polish, Mazovia, mixed frames",
       kMazovia,
       Framed(kMixedFrames, "Spis treści") + kPolish,
       {kMazovia}},
      // Without frames, only the case of ź and ż (U+017A, U+017C) tells
      // Mazovia from Kamenický.
      {"Polish, Mazovia, no frames",
       kMazovia,
       "może każdy już wie że późno jeździć łódź gałąź różne ćma\n",
       {kMazovia}},
      {"Polish, CP852",
       kCp852,
       Framed(kPureFrames, "Spis treści") + kPolish,
       {kCp852}},
      {"Russian, CP866, mixed frames",
       kCp866,
       Framed(kMixedFrames, "Содержание") + kRussian,
       {kCp866}},
      {"French, CP850",
       kCp850,
       Framed(kPureFrames, "SOMMAIRE") + kFrench,
       {kCp850}},
      // German letters sit at the same bytes in 437 and 850.
      {"German, CP850",
       kCp850,
       Framed(kPureFrames, "Inhalt") + kGerman,
       {kCp437, kCp850}},
      {"English, CP437, mixed frames",
       kCp437,
       Framed(kMixedFrames, "HELP CONTENTS") + kEnglish437,
       {kCp437}},
      {"English, CP437, pure frames",
       kCp437,
       Framed(kPureFrames, "HELP CONTENTS") + kEnglish437,
       {kCp437}},
      {"English, CP437, frames only",
       kCp437,
       Framed(kMixedFrames, "HELP") + Framed(kPureFrames, "HELP"),
       {kCp437}},
      {"plain English", kCp437, kPlainEnglish, {kCp437}},
  };
  for (const DetectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = Encode(c.page, c.text);
    CodePageGuess guess = GuessCodePage(bytes);
    std::cout << c.name << ": " << DescribeGuess(guess) << "\n";
    bool accepted = false;
    for (CodePage page : c.accepted) accepted |= guess.chosen == page;
    EXPECT_TRUE(accepted) << DescribeGuess(guess);
    // The letters and the frames come out whole.
    EXPECT_EQ(Decode(guess.chosen, bytes), c.text);
  }
}

// The rule at its edges: another table is chosen at 10 above code page 437
// with letters of 5 different bytes, not at 9, not with 4.
TEST(CodePageDetectTest, AtTheMargin) {
  struct Case {
    const char* text;  // in code page 866
    int margin;        // its score above code page 437
    int different;     // the different bytes of its letters
    CodePage chosen;
  };
  const Case cases[] = {
      {"мир дом", 10, 5, CodePage::kCp866},
      {"мир доМ", 9, 6, CodePage::kCp437},
      {"мир мо", 10, 4, CodePage::kCp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CodePageGuess guess = GuessCodePage(Encode(CodePage::kCp866, c.text));
    const CodePageScore& cp866 = guess.scores[size_t(CodePage::kCp866)];
    EXPECT_EQ(cp866.score - guess.scores[0].score, c.margin);
    EXPECT_EQ(cp866.distinct_letters, c.different);
    EXPECT_EQ(guess.chosen, c.chosen) << DescribeGuess(guess);
  }
}

TEST(CodePageDetectTest, PlainAsciiScoresNothing) {
  CodePageGuess guess = GuessCodePage(kPlainEnglish);
  for (const CodePageScore& s : guess.scores) EXPECT_EQ(s.score, 0);
}

// A translation that kept the mixed frames of the original: in code page 852
// they show broken, but the letters of the text outweigh them.
TEST(CodePageDetectTest, LettersOutweighFramesATableBreaks) {
  std::string bytes = Encode(CodePage::kCp437, Framed(kMixedFrames, "Obsah")) +
                      Encode(CodePage::kCp852, kCzech);
  CodePageGuess guess = GuessCodePage(bytes);
  EXPECT_EQ(guess.chosen, CodePage::kCp852) << DescribeGuess(guess);
  EXPECT_GT(guess.scores[size_t(CodePage::kCp852)].broken_frames, 0);
}

// Screen by screen gives what the whole text gives.
TEST(CodePageDetectTest, PiecesAddUp) {
  std::string frames = Encode(CodePage::kCp866, Framed(kMixedFrames, "Обзор"));
  std::string text = Encode(CodePage::kCp866, kRussian);
  CodePageDetector detector;
  detector.Add(frames);
  detector.Add(text);
  EXPECT_EQ(DescribeGuess(detector.Guess()),
            DescribeGuess(GuessCodePage(frames + text)));
}

// The real help files (optional): every one is code page 437.
TEST(CodePageDetectTest, CorpusIsCp437) {
  const std::filesystem::path corpus = LORVANE_CORPUS_DIR;
  if (!std::filesystem::is_directory(corpus))
    GTEST_SKIP() << "no corpus at " << corpus;
  int tried = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") {
      continue;
    }
    std::string name = entry.path().filename().string();
    testing::RunResult r =
        testing::RunInMemory(testing::ReadFile(entry.path()));
    if (!r.source_exists) continue;
    ++tried;
    CodePageGuess guess = GuessCodePage(r.source);
    std::cout << name << ": " << DescribeGuess(guess) << "\n";
    EXPECT_EQ(guess.chosen, CodePage::kCp437) << name;
  }
  EXPECT_GT(tried, 0);
}

}  // namespace
}  // namespace lorvane
