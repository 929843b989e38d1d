#pragma once
// The printer conventions of the listing (NAME.CMB and any report written the same way),
// turned into pages of lines of cells as the 80-column printer puts them on paper:
//   ESC E / ESC F   emphasised print on / off (any other ESC and the byte after it: dropped)
//   SO              double width from there to the end of the line (cancelled by CR or LF)
//   BS              back one cell, never past column 1; what follows strikes over that cell
//   CR              back to column 1 of the same line; LF (alone or after CR) ends the line
//   HT              on to the next multiple of 8 cells
//   FF              ends the page (an empty one when no line is on it); a line end straight
//                   after it only ends the form-feed line, and a final FF opens no new page
//   128-255         code page 437; other control bytes are dropped
// A line longer than kMaxColumns columns goes on in the next line.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vortan::listing {

constexpr int kMaxColumns = 132;

/// One print position: a character, or a second one struck over it.
struct Cell {
  char32_t first = U' ';
  char32_t second = 0;  ///< struck over first; 0 when none
  bool firstBold = false;
  bool secondBold = false;
  bool wide = false;  ///< double width: two columns on paper
  bool operator==(const Cell&) const = default;
};

using Line = std::vector<Cell>;
using Page = std::vector<Line>;

/// The accented letter of a letter and a mark struck over one another, in either order
/// ('a' and '\'' give U'á', 'c' and ',' U'ç', 'O' and '~' U'Õ', '^' circumflex, '`' grave);
/// 0 when the pair has none.
char32_t ComposeOverstrike(char32_t a, char32_t b);
/// The character a cell shows in plain text: a letter with a mark that has no accented form
/// gives the letter, any other pair the later character.
char32_t TextOf(const Cell& cell);
/// Columns the line takes on paper.
int ColumnsOf(const Line& line);

class ListingSink {
 public:
  virtual ~ListingSink() = default;
  virtual void OnLine(const Line& line) = 0;
  /// A line of printable ASCII alone, each byte one narrow cell, all of them bold or none:
  /// the common case, passed on without making cells. The default makes the cells.
  virtual void OnPlainLine(std::string_view ascii, bool bold);
  /// Lines of that kind one after the other on the same page, as many as come together
  /// (most of a listing). The default passes them one by one to OnPlainLine.
  virtual void OnPlainLines(std::span<const std::string_view> lines, bool bold);
  /// Before the first line of every page, and once for a page left empty (a form feed with
  /// no line since the last one, or at the start).
  virtual void OnPageStart() = 0;

 private:
  Line scratch_;
};

/// Takes the bytes in pieces of any size; the sink sees the same lines however they are cut.
class ListingParser {
 public:
  /// plainLines false sends every line as cells (for tests of the shortcut).
  explicit ListingParser(ListingSink& sink, bool plainLines = true);
  void Feed(std::string_view bytes);
  /// The end of the bytes: an unfinished line is ended.
  void Finish();
  /// For a parser that starts at a CleanLineBoundary of the bytes rather than at their
  /// start: a line has just ended on the current page.
  void ResumeAtLineStart() { pageOpen_ = true; }

 private:
  std::size_t TryPlainLines(std::string_view bytes);
  void Byte(unsigned char b);
  void Put(char32_t c);
  void EndLine();
  void EmitLine();
  void BeforeLine();

  ListingSink& sink_;
  bool plainLines_;
  Line cells_;
  std::vector<std::string_view> plain_;  // the lines TryPlainLines hands on together
  std::size_t pos_ = 0;   // cell index of the print position
  int columns_ = 0;       // columns of cells_
  bool bold_ = false;
  bool wide_ = false;
  bool escape_ = false;   // an ESC waits for its byte
  bool pageOpen_ = false;
  bool afterFormFeed_ = false;
};

/// The first place at or after from where a fresh parser (ResumeAtLineStart) goes on exactly
/// as one that has read everything before, emphasis aside: just after a line feed that ends a
/// line of printable ASCII (at least one character, a CR allowed before the feed) which
/// itself begins after a line feed. std::string_view::npos when there is none.
std::size_t CleanLineBoundary(std::string_view bytes, std::size_t from);

/// The whole of bytes as pages (an empty input has none).
std::vector<Page> ParseListing(std::string_view bytes, bool plainLines = true);

}  // namespace vortan::listing
