#include <exception>
#include <thread>

#include "hlx/hlx_reader_impl.h"

namespace lorvane {

HlxReader::HlxReader() : impl_(std::make_unique<Impl>()) {}
HlxReader::~HlxReader() = default;

void HlxReader::UseOriginal(std::vector<IndexEntry> entries,
                            std::vector<TagEntry> tags,
                            std::optional<uint16_t> main_index) {
  impl_->replace_index = true;
  impl_->replacement_entries = std::move(entries);
  impl_->replacement_tags = std::move(tags);
  impl_->original_main_index = main_index;
}

void HlxReader::set_source_owner(std::shared_ptr<const std::string> owner) {
  impl_->source_owner = std::move(owner);
}

std::vector<uint16_t> HlxReader::Screens() const {
  std::vector<uint16_t> screens;
  Rec r;
  for (auto c = impl_->store.Records().KeepNames(0); c.Next(&r);) {
    if (r.kind == Rec::kText && r.screen_kind != ScreenKind::kNoScreen) {
      screens.push_back(r.number);
    }
  }
  return screens;
}

std::vector<uint16_t> HlxReader::Links() const {
  std::vector<uint16_t> links;
  Rec r;
  for (auto c = impl_->store.Records().KeepNames(0); c.Next(&r);) {
    if (r.kind != Rec::kKeywords) continue;
    links.insert(links.end(), r.keywords.begin(), r.keywords.end());
    for (const OldKeyword& k : r.old_keywords) links.push_back(k.value);
  }
  return links;
}

bool HlxReader::old_layout() const { return impl_->old_layout; }
uint16_t HlxReader::old_main_index() const { return impl_->old_main_index; }
size_t HlxReader::IndexSize() const { return impl_->index.size(); }
std::string_view HlxReader::stamp() const { return impl_->stamp; }
std::string_view HlxReader::signature() const { return impl_->signature; }
uint8_t HlxReader::format_byte() const { return impl_->format_byte; }
uint8_t HlxReader::version_byte() const { return impl_->version_byte; }

const std::vector<SourceError>& HlxReader::errors() const {
  return impl_->errors;
}
const std::vector<SourceError>& HlxReader::warnings() const {
  return impl_->slips.kept;
}
size_t HlxReader::more_warnings() const { return impl_->slips.more; }
const std::optional<std::string>& HlxReader::rebuild_name() const {
  return impl_->rebuild_name;
}
size_t HlxReader::rebuild_line() const { return impl_->rebuild_line; }
size_t HlxReader::TextLine(size_t ordinal) const {
  Rec r;
  size_t n = 0;
  for (auto c = impl_->store.Records(); c.Next(&r);) {
    if (r.kind == Rec::kText && n++ == ordinal) return impl_->LineAt(r.at);
  }
  return 0;
}

bool HlxReader::Read(std::string_view source, HelpHandler& handler) {
  if (!Read(source)) return false;
  impl_->Emit(handler);
  return true;
}

bool HlxReader::Read(std::string_view source) {
  if (impl_->Parse(source)) return true;
  // The texts of unnumbered screens all close screen 65535, so a line at
  // the end of one that reads as ;INDEX or ;MAININDEX must agree with every
  // other. When the first reading finds that they do not, the second takes
  // such lines as text.
  if (!impl_->prologue_read) return false;
  impl_->Release();
  auto second = std::make_unique<Impl>();
  second->plain_noscreen = true;
  second->replace_index = impl_->replace_index;
  second->replacement_entries = impl_->replacement_entries;
  second->replacement_tags = impl_->replacement_tags;
  second->original_main_index = impl_->original_main_index;
  second->source_owner = impl_->source_owner;
  second->observer = impl_->observer;
  second->threads_beside = impl_->threads_beside;
  if (!second->Parse(source)) return false;
  impl_ = std::move(second);
  return true;
}

void HlxReader::Replay(HelpHandler& handler) { impl_->Emit(handler); }

bool HlxReader::Read(std::string_view source, TextObserver& texts,
                     unsigned beside) {
  impl_->observer = &texts;
  impl_->threads_beside = beside;
  const bool read = Read(source);
  impl_->observer = nullptr;
  return read;
}

// The texts to the observer, in batches: a source of a great many small
// texts does not keep a view of each.
void HlxReader::Impl::HandTexts() const {
  constexpr size_t kBatchTexts = size_t{1} << 16;
  constexpr size_t kBatchBytes = size_t{8} << 20;
  observer->Begin();
  std::vector<std::string_view> batch;
  size_t bytes = 0;
  Rec r;
  for (auto c = store.Records().KeepNames(0); c.Next(&r);) {
    if (r.kind != Rec::kText) continue;
    batch.push_back(r.text);
    bytes += r.text.size();
    if (batch.size() >= kBatchTexts || bytes >= kBatchBytes) {
      observer->Texts(batch);
      batch.clear();
      bytes = 0;
    }
  }
  observer->Texts(batch);
}

// What a failed reading holds beyond its errors.
void HlxReader::Impl::Release() {
  store.Clear();
  std::vector<bool>().swap(failed);
  std::vector<size_t>().swap(first_opened);
  std::vector<bool>().swap(opened);
  known_part.clear();
  known_main.clear();
  index.clear();
  screen_tags.clear();
}

bool HlxReader::Impl::Parse(std::string_view source) {
  src = source;
  store.set_source(source);
  size_t pos = 0;
  if (!ReadPrologue(&pos)) return false;
  prologue_read = true;
  if (plain_noscreen) {
    known_part[kNoScreen] = {};
  }
  StartScanner(threads_beside);
  // The scan beside the reading hands the texts to the observer.
  const bool handed = scanner && observer != nullptr;
  if (!ReadRecords(pos)) {
    scanner.reset();
    return false;
  }
  WarnLinks();  // the last page, when no ;ENDSCREEN followed it
  WarnClosing();
  FlushScanner();
  // The scan beside goes on while the index is built: it reads only the
  // source. A reading that fails stops it, before any second reading.
  // What only the reading needs.
  std::vector<bool>().swap(failed);
  std::vector<size_t>().swap(first_opened);
  std::vector<bool>().swap(opened);
  decltype(known_part)().swap(known_part);
  decltype(known_main)().swap(known_main);
  FinishRecords();
  open = Rec{};  // and the memory of the largest record built
  built = Rec{};
  if (!build_errors.empty()) {
    scanner.reset();
    errors = std::move(build_errors);
    return false;
  }
  if (observer == nullptr || handed) {
    if (!ParseIndex()) {
      scanner.reset();
      return false;
    }
    EndScanner();
    return true;
  }
  // The texts are final: the observer has them while the index is built
  // (which only reads the store).
  std::exception_ptr failure;
  const auto hand = [this, &failure] {
    try {
      HandTexts();
    } catch (...) {
      failure = std::current_exception();
    }
  };
  std::thread beside;
  if (threads_beside > 0) {
    try {
      beside = std::thread(hand);
    } catch (const std::exception&) {
      // No thread: the texts are handed on here.
    }
  }
  if (!beside.joinable()) hand();
  bool read = false;
  try {
    read = ParseIndex();
  } catch (...) {
    if (beside.joinable()) beside.join();
    throw;
  }
  if (beside.joinable()) beside.join();
  if (failure) std::rethrow_exception(failure);
  return read;
}

// After the records: the main index, the index and the tag records.
bool HlxReader::Impl::ParseIndex() {
  if (!old_layout) {
    if (!link_errors.empty()) {
      errors = std::move(link_errors);
      return false;
    }
    ResolveMainIndex();
  }
  if (!errors.empty()) return false;
  BuildIndex();
  if (old_layout) ChooseOldMainIndex();
  if (errors.empty()) CheckTagRecords();
  return errors.empty();
}

// ---------------------------------------------------------------------------
// Lines

void HlxReader::Impl::ReadRebuildLine(std::string_view line, size_t at) {
  const size_t r = line.find(hlx::kRebuild);
  if (r == std::string_view::npos) return;
  const size_t o = line.find(" -o", r);
  if (o == std::string_view::npos) return;
  std::string_view rest = line.substr(o + 3);
  // "-o" NAME EXT " " NAME ".hlx", where EXT begins with its dot: the name
  // may hold blanks, so the two copies of NAME tell where it ends.
  std::optional<std::string_view> name;
  if (rest.ends_with(".hlx")) {
    const std::string_view body = rest.substr(0, rest.size() - 4);
    const size_t l = body.size();
    for (size_t n = l / 2 + 1; n-- > 0;) {
      if (2 * n + 2 > l) continue;
      if (body.substr(0, n) == body.substr(l - n) && body[n] == '.' &&
          body[l - n - 1] == ' ') {
        name = body.substr(0, l - n - 1);
        break;
      }
    }
  }
  if (!name) name = rest.substr(0, rest.find(' '));
  rebuild_name = std::string(*name);
  rebuild_line = LineAt(at);
}

bool HlxReader::Impl::ReadPrologue(size_t* pos) {
  // A source whose line ends were turned into LF alone reads as one line.
  const std::string_view first_line = src.substr(0, src.find('\n'));
  if (first_line.size() < src.size() && !first_line.ends_with('\r') &&
      (first_line == hlx::kCBegin || first_line.starts_with(kStampBlank) ||
       hlx::IsUtf8SourceLine(first_line))) {
    Error(0,
          "the lines end in LF alone; a help source file's lines end in "
          "CR LF");
    return false;
  }
  if (src.starts_with("\xEF\xBB\xBF")) {
    Error(0,
          "the source begins with a UTF-8 byte order mark (EF BB BF); a help "
          "source file is bytes of code page 437: save it without the mark, "
          "and without converting its text");
    return false;
  }
  size_t p = 0, next = 0;
  std::string_view line = LineFrom(p, &next);
  if (hlx::IsUtf8SourceLine(line) && next != std::string_view::npos) {
    p = next;
    line = LineFrom(p, &next);
  }
  if (line == hlx::kCBegin) {
    for (;;) {
      if (next == std::string_view::npos) {
        Error(0, "';CBEGIN' without ';CEND': the header block does not end");
        return false;
      }
      p = next;
      line = LineFrom(p, &next);
      if (line == hlx::kCEnd) break;
      ReadRebuildLine(line, p);
    }
    p = next;
  }
  while (p != std::string_view::npos && src.substr(p).starts_with(kCrLf)) {
    p += 2;
  }
  // The prologue's lines, in their order.
  struct Expected {
    std::string_view word;
    std::string_view* value;
  };
  std::string_view version, comment;
  const Expected expected[] = {{kStampBlank, &stamp},
                               {kSignatureBlank, &signature},
                               {kVersionBlank, &version},
                               {kFormatComment, &comment}};
  for (const Expected& e : expected) {
    if (p == std::string_view::npos || p >= src.size()) {
      Error(src.size(), "the source ends before its '" +
                            std::string(e.word.substr(0, e.word.size() - 1)) +
                            "' line");
      return false;
    }
    line = LineFrom(p, &next);
    // An empty stamp or signature whose blank an editor dropped with the
    // other blanks at line ends.
    const bool bare = (e.value == &stamp || e.value == &signature) &&
                      line == e.word.substr(0, e.word.size() - 1);
    if ((!bare && !line.starts_with(e.word)) ||
        next == std::string_view::npos) {
      Error(p, "expected the '" +
                   std::string(e.word.substr(0, e.word.size() - 1)) +
                   "' line of the prologue, not " + Shown(line));
      return false;
    }
    *e.value = line.substr(bare ? line.size() : e.word.size());
    if (e.value == &stamp || e.value == &signature) {
      const char* what = e.value == &stamp ? "stamp" : "signature";
      if (e.value->size() > kMaxString) {
        Error(p, std::string("the ") + what + " is " +
                     std::to_string(e.value->size()) +
                     " characters long; at most " + std::to_string(kMaxString));
      } else if (e.value->find('\0') != std::string_view::npos) {
        Error(p, std::string("the ") + what +
                     " holds a zero byte, which ends a string in a help file");
      }
    }
    if (e.value == &version) {
      long v = 0;
      if (!ParseNumber(version, false, &v) || v > 255) {
        Error(p, "'" + kVersionBlank + std::string(version).substr(0, 20) +
                     "': the version byte is a number from 0 to 255");
      } else {
        version_byte = static_cast<uint8_t>(v);
      }
    }
    if (e.value == &comment) {
      size_t digits = 0;
      while (digits < comment.size() && comment[digits] >= '0' &&
             comment[digits] <= '9') {
        ++digits;
      }
      long v = 0;
      // lorvane writes "52 (TP70)" and "4, can't rebuild ...".
      const bool ended = digits == comment.size() || comment[digits] == ' ' ||
                         comment[digits] == ',';
      if (!ended || !ParseNumber(comment.substr(0, digits), false, &v) ||
          v > 255) {
        Error(p, Shown(line) + ": the FormatVersion is a number from 0 to 255");
      } else {
        format_byte = static_cast<uint8_t>(v);
      }
    }
    p = next;
  }
  // Further comments: the patch comment and any others.
  for (;;) {
    if (p >= src.size()) break;
    line = LineFrom(p, &next);
    if (next == std::string_view::npos ||
        !(line == hlx::kComment || line.starts_with(kCommentBlank))) {
      break;
    }
    p = next;
  }
  held = HeldFormatVersion(format_byte, version_byte);
  old_layout = UsesOldKeywordLayout(held);
  *pos = p;
  return errors.empty();
}

}  // namespace lorvane
