#include "listing/listing_parser.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vortan::listing {

namespace {

struct Accent {
  char32_t mark;
  const char32_t* plain;
  const char32_t* accented;
};

constexpr Accent kAccents[] = {
    {U'\'', U"aeiouAEIOU", U"áéíóúÁÉÍÓÚ"},
    {U'~', U"aonAON", U"ãõñÃÕÑ"},
    {U',', U"cC", U"çÇ"},
    {U'^', U"aeiouAEIOU", U"âêîôûÂÊÎÔÛ"},
    {U'`', U"aeiouAEIOU", U"àèìòùÀÈÌÒÙ"},
};

bool IsMark(char32_t c) {
  for (const Accent& accent : kAccents)
    if (accent.mark == c) return true;
  return false;
}

bool IsLetter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x391 && c <= 0x3C9);
}

bool IsPrintableAscii(unsigned char b) { return b >= 0x20 && b < 0x7F; }

// Whether every byte is printable ASCII (0x20 to 0x7E), 16 bytes at a time where the
// processor has SSE2: this check is most of the time the text output takes.
bool AllPrintableAscii(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed compare: bytes from 0x80 up are negative and so below the blank too.
    __m128i bad = _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del));
    if (_mm_movemask_epi8(bad) != 0) return false;
  }
#endif
  for (; i < n; ++i)
    if (!IsPrintableAscii(static_cast<unsigned char>(p[i]))) return false;
  return true;
}

}  // namespace

char32_t ComposeOverstrike(char32_t a, char32_t b) {
  for (const Accent& accent : kAccents) {
    char32_t letter = a == accent.mark ? b : b == accent.mark ? a : 0;
    if (letter == 0) continue;
    for (std::size_t i = 0; accent.plain[i] != 0; ++i)
      if (accent.plain[i] == letter) return accent.accented[i];
  }
  return 0;
}

char32_t TextOf(const Cell& cell) {
  if (cell.second == 0) return cell.first;
  if (IsLetter(cell.first) && IsMark(cell.second)) return cell.first;
  if (IsMark(cell.first) && IsLetter(cell.second)) return cell.second;
  return cell.second;
}

int ColumnsOf(const Line& line) {
  int columns = 0;
  for (const Cell& cell : line) columns += cell.wide ? 2 : 1;
  return columns;
}

void ListingSink::OnPlainLine(std::string_view ascii, bool bold) {
  scratch_.assign(ascii.size(), Cell{});
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    scratch_[i].first = static_cast<unsigned char>(ascii[i]);
    scratch_[i].firstBold = bold;
  }
  OnLine(scratch_);
}

void ListingSink::OnPlainLines(std::span<const std::string_view> lines, bool bold) {
  for (std::string_view line : lines) OnPlainLine(line, bold);
}

namespace {
constexpr std::size_t kPlainBatch = 1024;
}

ListingParser::ListingParser(ListingSink& sink, bool plainLines)
    : sink_(sink), plainLines_(plainLines) {
  cells_.reserve(kMaxColumns);
  plain_.reserve(kPlainBatch);
}

void ListingParser::Feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (plainLines_ && cells_.empty() && pos_ == 0 && !wide_ && !escape_) {
      std::size_t used = TryPlainLines(bytes.substr(i));
      if (used > 0) {
        i += used;
        continue;
      }
    }
    Byte(static_cast<unsigned char>(bytes[i++]));
  }
}

// Whole lines at the start of bytes of printable ASCII up to CR LF or LF, none longer than a
// line may be: handed on as they are, together. Returns the bytes they took, 0 when the first
// line is not of that kind. Where the processor has SSE2 the line ends and the bytes that end
// the shortcut are found 16 bytes at a time: this is most of the time the text output takes.
std::size_t ListingParser::TryPlainLines(std::string_view bytes) {
  const char* const begin = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t lineStart = 0;
  plain_.clear();
  // The line from lineStart to the line feed at newline; false when the shortcut ends here.
  auto take = [&](std::size_t newline) {
    std::size_t end = newline > lineStart && begin[newline - 1] == '\r' ? newline - 1 : newline;
    std::size_t length = end - lineStart;
    if (length > kMaxColumns) return false;
    if (length == 0 && afterFormFeed_ && plain_.empty()) {
      afterFormFeed_ = false;  // the form-feed line's own end
    } else {
      plain_.emplace_back(begin + lineStart, length);
    }
    lineStart = newline + 1;
    return plain_.size() < kPlainBatch;
  };
  bool more = true;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
  for (std::size_t pos = 0; more && pos + 17 <= size; pos += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + pos));
    unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
    // Signed compare: bytes from 0x80 up are negative and so below the blank too.
    unsigned low = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del))));
    unsigned lfAfter = (lfs >> 1) | (begin[pos + 16] == '\n' ? 0x8000u : 0u);
    unsigned bad = (low & ~lfs & ~crs) | (crs & ~lfAfter);
    unsigned ends = bad != 0 ? lfs & ((1u << __builtin_ctz(bad)) - 1) : lfs;
    while (more && ends != 0) {
      more = take(pos + static_cast<std::size_t>(__builtin_ctz(ends)));
      ends &= ends - 1;
    }
    if (bad != 0 || pos + 16 - lineStart > kMaxColumns + 2) more = false;
  }
#endif
  while (more && lineStart < size) {
    const char* p = begin + lineStart;
    const auto* newline = static_cast<const char*>(
        std::memchr(p, '\n', std::min<std::size_t>(size - lineStart, kMaxColumns + 2)));
    if (newline == nullptr) break;
    const char* lineEnd = newline > p && newline[-1] == '\r' ? newline - 1 : newline;
    if (!AllPrintableAscii(p, static_cast<std::size_t>(lineEnd - p))) break;
    more = take(static_cast<std::size_t>(newline - begin));
  }
  if (!plain_.empty()) {
    BeforeLine();
    sink_.OnPlainLines(plain_, bold_);
  }
  return lineStart;
}

void ListingParser::Byte(unsigned char b) {
  if (escape_) {
    escape_ = false;
    if (b == 'E') bold_ = true;
    if (b == 'F') bold_ = false;
    return;
  }
  switch (b) {
    case 0x1B:
      escape_ = true;
      return;
    case '\n':
      EndLine();
      return;
    case '\r':
      pos_ = 0;
      wide_ = false;
      return;
    case '\f':
      if (!cells_.empty()) EmitLine();
      pos_ = 0;
      wide_ = false;
      // A form feed with no line since the last one leaves an empty page behind it.
      if (!pageOpen_) sink_.OnPageStart();
      pageOpen_ = false;
      afterFormFeed_ = true;
      return;
    case '\b':
      if (pos_ > 0) --pos_;
      return;
    case '\t':
      pos_ = (pos_ / 8 + 1) * 8;
      return;
    case 0x0E:
      wide_ = true;
      return;
    default:
      break;
  }
  if (b < 0x20 || b == 0x7F) return;
  char32_t c = b < 0x80 ? char32_t{b} : kCp437ToUnicode[b];
  if (c == 0xA0) c = U' ';  // the no-break space prints as a blank
  Put(c);
}

void ListingParser::Put(char32_t c) {
  afterFormFeed_ = false;
  if (pos_ < cells_.size()) {
    Cell& cell = cells_[pos_++];
    if (c == U' ') return;  // a blank strikes nothing over what is there
    if (cell.first == U' ' && cell.second == 0) {
      cell.first = c;
      cell.firstBold = bold_;
    } else if (cell.second == 0 && cell.first == c) {
      cell.firstBold = cell.firstBold || bold_;
    } else if (char32_t composed = ComposeOverstrike(cell.second ? cell.second : cell.first, c)) {
      (cell.second ? cell.second : cell.first) = composed;
      (cell.second ? cell.secondBold : cell.firstBold) |= bold_;
    } else {
      cell.second = c;
      cell.secondBold = bold_;
    }
    return;
  }
  const int width = wide_ ? 2 : 1;
  std::size_t pad = pos_ - cells_.size();
  if (static_cast<std::size_t>(columns_) + (pad + 1) * width > kMaxColumns) {
    EmitLine();  // a line past the paper's width goes on in the next one
    pad = 0;
  }
  Cell blank;
  blank.wide = wide_;
  cells_.insert(cells_.end(), pad, blank);
  Cell cell = blank;
  cell.first = c;
  cell.firstBold = bold_;
  cells_.push_back(cell);
  columns_ += static_cast<int>(pad + 1) * width;
  pos_ = cells_.size();
}

void ListingParser::EndLine() {
  if (cells_.empty() && afterFormFeed_) {
    afterFormFeed_ = false;
    pos_ = 0;
    wide_ = false;
    return;
  }
  EmitLine();
  wide_ = false;
}

void ListingParser::BeforeLine() {
  if (!pageOpen_) {
    sink_.OnPageStart();
    pageOpen_ = true;
  }
  afterFormFeed_ = false;
}

void ListingParser::EmitLine() {
  BeforeLine();
  sink_.OnLine(cells_);
  cells_.clear();
  pos_ = 0;
  columns_ = 0;
}

void ListingParser::Finish() {
  if (!cells_.empty()) EmitLine();
  escape_ = false;
  pos_ = 0;
  wide_ = false;
}

std::size_t CleanLineBoundary(std::string_view bytes, std::size_t from) {
  // A line feed is always a line's end unless an ESC takes it as its byte; after a line feed
  // no ESC waits, so the printable bytes that follow are printed, and the next line feed
  // ends a line that holds them: nothing of the state before is left but the emphasis.
  std::size_t feed = bytes.find('\n', from);
  while (feed != std::string_view::npos) {
    std::size_t begin = feed + 1;
    std::size_t next = bytes.find('\n', begin);
    if (next == std::string_view::npos) return std::string_view::npos;
    std::size_t end = next > begin && bytes[next - 1] == '\r' ? next - 1 : next;
    if (end > begin && AllPrintableAscii(bytes.data() + begin, end - begin)) return next + 1;
    feed = next;
  }
  return std::string_view::npos;
}

namespace {

class PageCollector : public ListingSink {
 public:
  void OnLine(const Line& line) override { pages.back().push_back(line); }
  void OnPageStart() override { pages.emplace_back(); }
  std::vector<Page> pages;
};

}  // namespace

std::vector<Page> ParseListing(std::string_view bytes, bool plainLines) {
  PageCollector collector;
  ListingParser parser(collector, plainLines);
  parser.Feed(bytes);
  parser.Finish();
  return std::move(collector.pages);
}

}  // namespace vortan::listing
