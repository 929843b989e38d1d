/*
 * Lays text, headings and tables out on numbered PDF pages. Text is measured and drawn from the
 * same glyph placement, so a width used for wrapping or right alignment agrees with what is drawn.
 * Page code keeps a shared cursor, y, and asks Ensure for room before drawing, since that call may
 * begin a page and reset y. Tables build on this to keep rows whole and repeat their header. With
 * no drawing context only the strokes and glyphs are skipped; wrapping, cursor moves and page
 * breaks still run, so a counting pass breaks pages where the drawing pass does.
 */
#include "report/report_pdf.h"

#include <algorithm>
#include <cmath>

#include "platform/cp437.h"

namespace vortan::report {

namespace {

/// The code points of UTF-8 text; a byte that does not begin a well-formed sequence stands
/// for itself (Latin-1), so nothing is lost.
std::u32string Decode(std::string_view s) {
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();) {
    char32_t c = 0;
    // When decoding fails, the byte at pos - 1 is kept, so this relies on DecodeUtf8 having moved
    // pos past it; that step also lets the loop go on.
    if (DecodeUtf8(s, pos, c))
      out.push_back(c);
    else
      out.push_back(static_cast<unsigned char>(s[pos - 1]));
  }
  return out;
}

bool IsBold(Font f) { return f == Font::SansBold || f == Font::MonoBold; }
bool IsMono(Font f) { return f == Font::Mono || f == Font::MonoBold; }

}  // namespace

Typesetter::Typesetter(pdf::ListingFonts& sans, pdf::ListingFonts& mono)
    : sans_(sans), mono_(mono) {}

// Advances are kept per point of size, so one entry serves every size. ASCII results stay in the
// table, but any other character is returned in other_, which the next such lookup overwrites:
// copy it before looking up again.
const Typesetter::Placed& Typesetter::Lookup(char32_t c, Font font) {
  const auto f = static_cast<std::size_t>(font);
  pdf::ListingFonts& fonts = IsMono(font) ? mono_ : sans_;
  if (c < 128) {
    Placed& p = ascii_[f][c];
    if (!asciiKnown_[f][c]) {
      p.glyph = fonts.GlyphFor(c, IsBold(font));
      p.advance = fonts.AdvanceOf(p.glyph);
      p.c = c;
      asciiKnown_[f][c] = true;
    }
    return p;
  }
  other_.glyph = fonts.GlyphFor(c, IsBold(font));
  other_.advance = fonts.AdvanceOf(other_.glyph);
  other_.c = c;
  return other_;
}

// Fills placed_ with one entry per character, its advance scaled to size. Width and Show share
// this buffer, and each call replaces what the last one left.
void Typesetter::Place(std::string_view utf8, Font font, double size) {
  placed_.clear();
  bool ascii = true;
  for (char ch : utf8) ascii = ascii && static_cast<unsigned char>(ch) < 128;
  if (ascii) {
    // Written in place: this is the path of every line of the envelope's tables.
    const auto f = static_cast<std::size_t>(font);
    // One byte is one character here, so the byte count is the exact size and the loop can write
    // through a plain pointer.
    placed_.resize(utf8.size());
    Placed* out = placed_.data();
    for (char ch : utf8) {
      const auto c = static_cast<unsigned char>(ch);
      const Placed& p = asciiKnown_[f][c] ? ascii_[f][c] : Lookup(c, font);
      *out++ = {p.glyph, p.advance * size, p.c};
    }
    return;
  }
  for (char32_t c : Decode(utf8)) {
    // A copy, because scaling the advance through the reference would spoil the stored per-point
    // value for later calls.
    Placed p = Lookup(c, font);
    p.advance *= size;
    placed_.push_back(p);
  }
}

double Typesetter::Width(std::string_view utf8, Font font, double size) {
  Place(utf8, font, size);
  double w = 0;
  for (const Placed& p : placed_) w += p.advance;
  return w;
}

void Typesetter::Show(double x, double y, std::string_view utf8, Font font, double size) {
  if (cr_ == nullptr) return;
  Place(utf8, font, size);
  // A blank between words is drawn, so that a line's glyphs follow one another by their own
  // advances and make one string in the PDF; a run of blanks (a column's padding) is a move.
  for (std::size_t i = 0; i < placed_.size(); ++i) {
    const Placed& p = placed_[i];
    if (p.c == U' ' && ((i > 0 && placed_[i - 1].c == U' ') ||
                        (i + 1 < placed_.size() && placed_[i + 1].c == U' '))) {
      x += p.advance;
      continue;
    }
    runs_.Add(p.glyph, x, y, size, size, p.c);
    x += p.advance;
  }
}

// Fills lines greedily, word by word. Runs of blanks shrink to one and leading blanks go. An empty
// line between two line ends is kept ("a\n\nb" gives three lines), a final line end adds none
// ("a\n" gives one), and empty text gives one empty line, so the result always has an entry.
std::vector<std::string> Typesetter::Wrap(std::string_view utf8, Font font, double size,
                                          double width) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = utf8.find('\n', start);
    std::string_view paragraph =
        utf8.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    std::string line;
    std::size_t at = 0;
    auto flush = [&] {
      lines.push_back(line);
      line.clear();
    };
    bool any = false;
    while (at < paragraph.size()) {
      while (at < paragraph.size() && paragraph[at] == ' ') ++at;
      if (at == paragraph.size()) break;
      std::size_t stop = paragraph.find(' ', at);
      if (stop == std::string_view::npos) stop = paragraph.size();
      std::string word(paragraph.substr(at, stop - at));
      at = stop;
      std::string tried = line.empty() ? word : line + " " + word;
      if (Width(tried, font, size) <= width) {
        line = std::move(tried);
        any = true;
        continue;
      }
      if (!line.empty()) flush();
      // A word wider than the column, cut where it must be.
      while (Width(word, font, size) > width) {
        std::size_t cut = word.size();
        // Shortens from the end until the piece fits, stepping back over UTF-8 continuation bytes.
        // For the bytes 61 C3 A9, a cut at 2 would land on A9, so it moves to 1 and the two-byte
        // character goes whole to the next line.
        while (cut > 1 && Width(word.substr(0, cut), font, size) > width) {
          --cut;
          while (cut > 1 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
        }
        line = word.substr(0, cut);
        flush();
        word = word.substr(cut);
      }
      // What is left of a cut word opens the next line, where following words may still join it.
      line = word;
      any = true;
    }
    if (any || lines.empty() || nl != std::string_view::npos) flush();
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

Pages::Pages(Typesetter& type, pdf::Sheets& sheets, std::string title, std::string date,
             std::string pageWord, std::string ofWord, int total)
    : type_(type),
      sheets_(sheets),
      title_(std::move(title)),
      date_(std::move(date)),
      pageWord_(std::move(pageWord)),
      ofWord_(std::move(ofWord)),
      total_(total) {}

// Draws at fixed places outside the top() to bottom() area and leaves y alone. It runs as the page
// begins, so a section set later shows from the next page on.
void Pages::HeadAndFoot() {
  cairo_t* cr = type_.context();
  const double size = 7.5;
  type_.Show(left(), kMargin + 6, title_, Font::Sans, size);
  const double w = type_.Width(section_, Font::Sans, size);
  type_.Show(right() - w, kMargin + 6, section_, Font::Sans, size);
  const int page = count();
  const std::string number = pageWord_ + " " + std::to_string(page) + " " + ofWord_ + " " +
                             std::to_string(total_ > 0 ? total_ : page);
  const double footY = kPageHeight - kMargin;
  type_.Show(left(), footY, date_, Font::Sans, size);
  type_.Show(right() - type_.Width(number, Font::Sans, size), footY, number, Font::Sans, size);
  if (cr != nullptr) {
    cairo_set_line_width(cr, 0.5);
    cairo_move_to(cr, left(), kMargin + 9);
    cairo_line_to(cr, right(), kMargin + 9);
    cairo_move_to(cr, left(), footY - 9);
    cairo_line_to(cr, right(), footY - 9);
    cairo_stroke(cr);
  }
}

// The gathered glyphs belong to the old page and must be flushed before Next; the context is then
// fetched anew for the page just begun, before its head and foot are drawn.
void Pages::NewPage() {
  type_.Flush();
  sheets_.Next();
  type_.SetContext(sheets_.pdf());
  work_.push_back(1);
  y = top();
  HeadAndFoot();
}

// Also begins the very first page, as no sheet is open then. The result tells a table that its
// header has to be drawn again.
bool Pages::Ensure(double height) {
  if (sheets_.open() && y + height <= bottom()) return false;
  NewPage();
  return true;
}

void Pages::Finish() {
  type_.Flush();
  sheets_.End();
  type_.SetContext(sheets_.pdf());
}

// The room asked for is the lines plus keepWith, while the cursor also moves 1.1 times size for
// the gaps. One line at size 14 asks for 78.2 points and uses 33.6, leaving at least 44.6 for what
// follows.
void Pages::Heading(const std::string& text, double size, double keepWith) {
  const auto lines = type_.Wrap(text, Font::SansBold, size, right() - left());
  Ensure(static_cast<double>(lines.size()) * size * 1.3 + keepWith);
  y += size * 0.6;
  for (const std::string& line : lines) {
    y += size * 1.3;
    type_.Show(left(), y - size * 0.3, line, Font::SansBold, size);
  }
  y += size * 0.5;
}

// Room is checked line by line, so a paragraph may run on to the next page between any two lines.
void Pages::Paragraph(const std::string& text, double size, Font font) {
  for (const std::string& line : type_.Wrap(text, font, size, right() - left())) {
    Ensure(size * 1.35);
    y += size * 1.35;
    type_.Show(left(), y - size * 0.3, line, font, size);
  }
  y += size * 0.5;
}

// Closes a range once the running work reaches the next equal share of the total. Work {1, 1, 4,
// 1, 1} with partWork 3 makes 8 / 3, so 3 parts with marks at 2.67 and 5.33: the ranges are 1-3,
// 4-4 and 5-5. A heavy page can pass several marks but closes one range, so fewer parts may
// result. No pages gives {1, 0}.
std::vector<std::pair<int, int>> PartsOf(const std::vector<double>& work, double partWork,
                                         std::size_t mostParts) {
  double all = 0;
  for (double w : work) all += w;
  // mostParts is raised to at least 1 because clamp needs its upper bound no lower than its lower
  // one.
  const std::size_t parts = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::ceil(all / partWork)), 1, std::max<std::size_t>(mostParts, 1));
  std::vector<std::pair<int, int>> ranges;
  double done = 0;
  int first = 1;
  for (std::size_t page = 0; page < work.size(); ++page) {
    done += work[page];
    const int number = static_cast<int>(page) + 1;
    if (ranges.size() + 1 < parts &&
        done >= all * static_cast<double>(ranges.size() + 1) / static_cast<double>(parts)) {
      ranges.push_back({first, number});
      first = number + 1;
    }
  }
  const int last = static_cast<int>(work.size());
  if (first <= last || ranges.empty()) ranges.push_back({first, last});
  return ranges;
}

Table::Table(Pages& pages, std::vector<Column> columns, double size)
    : pages_(pages), columns_(std::move(columns)), size_(size) {}

// Wraps the heads once to find the tallest, then again to draw them, all starting at the same top.
// The 3 points taken off each width keep neighbouring columns apart.
void Table::Header() {
  Typesetter& type = pages_.type();
  std::size_t lines = 1;
  for (const Column& c : columns_)
    lines = std::max(lines, type.Wrap(c.head, Font::SansBold, size_, c.width - 3).size());
  double x = pages_.left();
  const double top = pages_.y;
  for (const Column& c : columns_) {
    double ly = top;
    for (const std::string& line : type.Wrap(c.head, Font::SansBold, size_, c.width - 3)) {
      ly += Line();
      const double w = type.Width(line, Font::SansBold, size_);
      type.Show(c.right ? x + c.width - 3 - w : x, ly - size_ * 0.3, line, Font::SansBold, size_);
    }
    x += c.width;
  }
  pages_.y = top + static_cast<double>(lines) * Line() + 2;
  if (cairo_t* cr = type.context()) {
    cairo_set_line_width(cr, 0.6);
    cairo_move_to(cr, pages_.left(), pages_.y);
    cairo_line_to(cr, x, pages_.y);
    cairo_stroke(cr);
  }
  pages_.y += 1;
  headerPage_ = pages_.count();
}

// Cells are wrapped first, since the row's height must be known before room is asked for. Missing
// cells count as empty, and those beyond the columns are ignored.
void Table::Row(const std::vector<std::string>& cells) {
  Typesetter& type = pages_.type();
  std::vector<std::vector<std::string>> wrapped;
  std::size_t lines = 1;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const Column& c = columns_[i];
    wrapped.push_back(type.Wrap(i < cells.size() ? cells[i] : std::string(), c.font, size_,
                                c.width - 3));
    lines = std::max(lines, wrapped.back().size());
  }
  const double height = static_cast<double>(lines) * Line() + 1;
  // Ensure has to run first, as it may change the page count compared after it. Where the header
  // is not yet on this page, three lines are reserved for it: at size 8 that is 31.2 points, and a
  // two-line header takes 23.8.
  if (pages_.Ensure(height + (headerPage_ == pages_.count() ? 0 : 3 * Line())) ||
      headerPage_ != pages_.count())
    Header();
  double x = pages_.left();
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const Column& c = columns_[i];
    double ly = pages_.y;
    for (const std::string& line : wrapped[i]) {
      ly += Line();
      const double w = c.right ? type.Width(line, c.font, size_) : 0;
      type.Show(c.right ? x + c.width - 3 - w : x, ly - size_ * 0.3, line, c.font, size_);
    }
    x += c.width;
  }
  pages_.y += height;
}

// Breaks pages as Row does, but moves the cursor past the row before the caller draws. Since a
// page may have begun, the caller should take the context after this call and draw before asking
// for another row.
double Table::Place(int lines) {
  const double height = lines * Line() + 1;
  if (pages_.Ensure(height + (headerPage_ == pages_.count() ? 0 : 3 * Line())) ||
      headerPage_ != pages_.count())
    Header();
  const double top = pages_.y;
  pages_.y += height;
  return top;
}

void Table::End() {
  if (cairo_t* cr = pages_.type().context()) {
    double width = 0;
    for (const Column& c : columns_) width += c.width;
    cairo_set_line_width(cr, 0.4);
    cairo_move_to(cr, pages_.left(), pages_.y + 1);
    cairo_line_to(cr, pages_.left() + width, pages_.y + 1);
    cairo_stroke(cr);
  }
  pages_.y += 8;
  // No page has the number 0, so a row added after this draws the header again.
  headerPage_ = 0;
}

}  // namespace vortan::report
