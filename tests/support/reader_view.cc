#include "reader_view.h"

#include <algorithm>
#include <map>

namespace lorvane::testing {
namespace {

unsigned U16(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}

// The nibble code, read as a reader reads it: 0 a line end, 1 to 13 the
// code characters, 14 a repeat (count - 2, then a code or 15 and a byte),
// 15 a literal byte; the literal byte 1 ends the text (new layout) or
// writes nothing (old layout).
std::string Decode(std::string_view body, const uint8_t* chars,
                   bool stop_at_mark) {
  std::vector<uint8_t> n;
  for (char c : body) {
    n.push_back(static_cast<uint8_t>(c) & 15);
    n.push_back(static_cast<uint8_t>(c) >> 4);
  }
  std::string out;
  size_t i = 0;
  auto at = [&](size_t k) -> unsigned { return k < n.size() ? n[k] : 0; };
  auto one = [&](unsigned code, std::string* into) {
    if (code == 0) {
      into->append("\r\n");
    } else {
      into->push_back(static_cast<char>(chars[code]));
    }
  };
  while (i < n.size()) {
    const unsigned code = n[i];
    if (code == 15) {
      const unsigned byte = at(i + 1) | at(i + 2) << 4;
      i += 3;
      if (byte == 1) {
        if (stop_at_mark) break;
        continue;
      }
      out.push_back(static_cast<char>(byte));
    } else if (code == 14) {
      const unsigned count = at(i + 1) + 2;
      std::string unit;
      if (at(i + 2) == 15) {
        unit.push_back(static_cast<char>(at(i + 3) | at(i + 4) << 4));
        i += 5;
      } else {
        one(at(i + 2), &unit);
        i += 3;
      }
      for (unsigned k = 0; k < count; ++k) out += unit;
    } else {
      one(code, &out);
      ++i;
    }
  }
  return out;
}

// Where the text's first end mark stands: 0 none, 1 at the end (then only
// marks and at most one nibble), 2 before other codes.
int EndMark(std::string_view body) {
  std::vector<uint8_t> n;
  for (char c : body) {
    n.push_back(static_cast<uint8_t>(c) & 15);
    n.push_back(static_cast<uint8_t>(c) >> 4);
  }
  auto mark = [&](size_t i) {
    return i + 2 < n.size() && n[i] == 15 && n[i + 1] == 1 && n[i + 2] == 0;
  };
  size_t i = 0;
  while (i < n.size() && !mark(i)) {
    i += n[i] == 14   ? (i + 2 < n.size() && n[i + 2] == 15 ? 5 : 3)
         : n[i] == 15 ? 3
                      : 1;
  }
  if (i >= n.size()) return 0;
  while (mark(i)) i += 3;
  return i + 1 >= n.size() ? 1 : 2;
}

constexpr const char* kNames[] = {"header", "contexts",    "text", "keywords",
                                  "index",  "compression", "tags"};

}  // namespace

std::optional<ReaderView> ViewOf(std::string_view file) {
  // The stamp and its zero byte, 26, the signature and its zero byte.
  const size_t end = file.find('\0');
  if (end == std::string_view::npos || end + 1 >= file.size() ||
      file[end + 1] != '\x1A') {
    return std::nullopt;
  }
  const size_t zero = file.find('\0', end + 2);
  if (zero == std::string_view::npos || zero + 3 > file.size()) {
    return std::nullopt;
  }
  const auto format = static_cast<uint8_t>(file[zero + 1]);
  const auto version = static_cast<uint8_t>(file[zero + 2]);
  ReaderView v;
  v.old_layout = format < 5 || (format == 4 && version == 2);
  struct Record {
    size_t at;
    unsigned type;
    std::string_view body;
  };
  std::vector<Record> records;
  for (size_t p = zero + 3; p < file.size();) {
    if (p + 3 > file.size()) return std::nullopt;
    const unsigned length = U16(file, p + 1);
    if (p + 3 + length > file.size()) return std::nullopt;
    records.push_back(
        {p, static_cast<uint8_t>(file[p]), file.substr(p + 3, length)});
    p += 3 + length;
  }
  uint8_t chars[16] = {};
  std::vector<uint32_t> offsets;
  std::map<size_t, int> text_at;  // position: ordinal
  std::vector<std::pair<uint16_t, uint16_t>> index;
  std::vector<std::string> names;
  std::map<uint16_t, std::pair<std::string, unsigned>> tags;  // last wins
  bool leading = true;
  std::string_view longest_at;
  size_t longest = 0;
  for (const Record& r : records) {
    if (r.type == 2) longest = std::max(longest, r.body.size());
    if (r.type == 2 || r.type == 3) leading = false;
    if (leading) {
      v.leading.push_back(r.type < 7 ? kNames[r.type] : std::to_string(r.type));
    }
    if (r.type == 0) {
      const std::string_view b = r.body;
      std::string h =
          "options=" + std::to_string(b.size() >= 2 ? U16(b, 0) : 0);
      if (b.size() == 9) {
        longest_at = b;
        h += " main=" + std::to_string(U16(b, 2)) +
             " height=" + std::to_string(static_cast<uint8_t>(b[6])) +
             " width=" + std::to_string(static_cast<uint8_t>(b[7])) +
             " margin=" + std::to_string(static_cast<uint8_t>(b[8]));
      } else if (b.size() >= 5) {
        h += " height=" + std::to_string(static_cast<uint8_t>(b[2])) +
             " width=" + std::to_string(static_cast<uint8_t>(b[3])) +
             " margin=" + std::to_string(static_cast<uint8_t>(b[4]));
        if (b.size() == 20) std::copy(b.begin() + 5 + 1, b.end(), chars);
      }
      h += " size=" + std::to_string(b.size());
      v.header = h;
    } else if (r.type == 5 && r.body.size() == 15) {
      std::copy(r.body.begin() + 1, r.body.end(), chars);
    } else if (r.type == 1 && r.body.size() >= 2) {
      offsets.clear();
      for (size_t i = 0; i < U16(r.body, 0) && 4 + 3 * i < r.body.size(); ++i) {
        offsets.push_back(U16(r.body, 2 + 3 * i) |
                          static_cast<uint8_t>(r.body[4 + 3 * i]) << 16);
      }
    } else if (r.type == 2) {
      text_at[r.at] = static_cast<int>(v.texts.size());
      v.texts.push_back(Decode(r.body, chars, !v.old_layout));
      if (!v.old_layout) {
        const int mark = EndMark(r.body);
        v.texts_without_end += mark == 0;
        v.texts_cut_short += mark == 2;
      }
      v.links.emplace_back();
      v.old_keywords.emplace_back();
      v.old_moves_up_down.emplace_back();
    } else if (r.type == 4 && r.body.size() >= 2) {
      index.clear();
      names.clear();
      std::string previous;
      size_t p = 2;
      for (unsigned i = 0; i < U16(r.body, 0) && p < r.body.size(); ++i) {
        const auto lengths = static_cast<uint8_t>(r.body[p]);
        std::string name = previous.substr(0, lengths >> 5);
        name.append(r.body.substr(p + 1, lengths & 31));
        p += 1 + (lengths & 31);
        if (p + 2 > r.body.size()) break;
        index.emplace_back(static_cast<uint16_t>(i),
                           static_cast<uint16_t>(U16(r.body, p)));
        names.push_back(name);
        previous = name;
        p += 2;
      }
    } else if (r.type == 6) {
      tags.clear();
      for (size_t p = 0; p + 3 <= r.body.size();) {
        size_t z = r.body.find('\0', p + 3);
        if (z == std::string_view::npos) z = r.body.size();
        const auto id = static_cast<uint16_t>(U16(r.body, p));
        const std::string text(r.body.substr(p + 3, z - p - 3));
        if (id == 0xFFFF) {
          v.descriptions.push_back(text);
        } else {
          tags[id] = {text, static_cast<uint8_t>(r.body[p + 2])};
        }
        p = z + 1;
      }
    }
  }
  if (!longest_at.empty()) {
    // A reader sizes its buffer by it: the value is right or it is not.
    v.header +=
        U16(longest_at, 4) == longest ? " longest=right" : " longest=wrong";
  }
  auto target = [&](unsigned screen) {
    if (screen >= offsets.size()) return -1;
    auto it = text_at.find(offsets[screen]);
    return it == text_at.end() ? -1 : it->second;
  };
  for (size_t i = 0; i < offsets.size(); ++i) {
    v.contexts.push_back(target(static_cast<unsigned>(i)));
    if (v.contexts.back() < 0 && offsets[i] != 0xFFFFFF) ++v.contexts_astray;
  }
  // Keyword records, each with the text before it.
  int text = -1;
  for (const Record& r : records) {
    if (r.type == 2) text = text_at[r.at];
    if (r.type != 3 || text < 0) continue;
    const std::string_view b = r.body;
    auto& links = v.links[static_cast<size_t>(text)];
    if (v.old_layout && b.size() >= 5) {
      std::string& k = v.old_keywords[static_cast<size_t>(text)];
      k = "before=" + std::to_string(target(U16(b, 0))) + "/" +
          std::to_string(U16(b, 0) != 0) +
          " after=" + std::to_string(target(U16(b, 2))) + "/" +
          std::to_string(U16(b, 2) != 0);
      for (size_t e = 5; e + 9 <= b.size(); e += 9) {
        links.push_back(target(U16(b, e + 7)));
        k += " (" + std::to_string(static_cast<uint8_t>(b[e])) + "," +
             std::to_string(static_cast<uint8_t>(b[e + 1])) + "-" +
             std::to_string(static_cast<uint8_t>(b[e + 2])) + " " +
             std::to_string(static_cast<uint8_t>(b[e + 3])) + " " +
             std::to_string(static_cast<uint8_t>(b[e + 4])) + ")";
        v.old_moves_up_down[static_cast<size_t>(text)] +=
            std::to_string(static_cast<uint8_t>(b[e + 5])) + "/" +
            std::to_string(static_cast<uint8_t>(b[e + 6])) + " ";
      }
    } else if (!v.old_layout && b.size() >= 6) {
      for (size_t e = 6; e + 2 <= b.size(); e += 2) {
        links.push_back(target(U16(b, e)));
      }
    }
  }
  for (size_t i = 0; i < index.size(); ++i) {
    std::string e =
        "'" + names[i] + "' -> " + std::to_string(target(index[i].second));
    if (auto t = tags.find(index[i].first); t != tags.end()) {
      e += " tag '" + t->second.first + "' " + std::to_string(t->second.second);
    }
    v.index.push_back(e);
  }
  return v;
}

std::vector<std::pair<std::string, size_t>> ViewDifferences(
    const ReaderView& a, const ReaderView& b) {
  std::vector<std::pair<std::string, size_t>> out;
  auto compare = [&](const char* part, const auto& x, const auto& y) {
    size_t n = x.size() > y.size() ? x.size() - y.size() : y.size() - x.size();
    for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
      n += x[i] != y[i];
    }
    if (n != 0) out.emplace_back(part, n);
  };
  if (a.header != b.header) out.emplace_back("header", 1);
  compare("leading", a.leading, b.leading);
  compare("texts", a.texts, b.texts);
  compare("contexts", a.contexts, b.contexts);
  if (b.contexts_astray != 0) out.emplace_back("astray", b.contexts_astray);
  compare("links", a.links, b.links);
  compare("index", a.index, b.index);
  compare("descriptions", a.descriptions, b.descriptions);
  compare("old keywords", a.old_keywords, b.old_keywords);
  compare("old moves up/down", a.old_moves_up_down, b.old_moves_up_down);
  return out;
}

}  // namespace lorvane::testing
