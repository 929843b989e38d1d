#include "listing/listing_parser.h"

#include "platform/cp437.h"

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

ListingParser::ListingParser(ListingSink& sink, bool plainLines)
    : sink_(sink), plainLines_(plainLines) {
  cells_.reserve(kMaxColumns);
}

void ListingParser::Feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (plainLines_ && cells_.empty() && pos_ == 0 && !wide_ && !escape_) {
      std::size_t used = TryPlainLine(bytes.substr(i));
      if (used > 0) {
        i += used;
        continue;
      }
    }
    Byte(static_cast<unsigned char>(bytes[i++]));
  }
}

// A whole line at the start of bytes of printable ASCII up to CR LF or LF, no longer than a
// line may be: sent as it is. Returns the bytes it took, 0 when the line is not of that kind.
std::size_t ListingParser::TryPlainLine(std::string_view bytes) {
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  const char* p = begin;
  const char* limit = bytes.size() > kMaxColumns ? begin + kMaxColumns : end;
  while (p < limit && IsPrintableAscii(static_cast<unsigned char>(*p))) ++p;
  std::size_t length = static_cast<std::size_t>(p - begin);
  if (p < end && *p == '\n') {
    ++p;
  } else if (p + 1 < end && p[0] == '\r' && p[1] == '\n') {
    p += 2;
  } else {
    return 0;
  }
  if (length == 0 && afterFormFeed_) {
    afterFormFeed_ = false;  // the form-feed line's own end
    return static_cast<std::size_t>(p - begin);
  }
  BeforeLine();
  sink_.OnPlainLine(bytes.substr(0, length), bold_);
  return static_cast<std::size_t>(p - begin);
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
