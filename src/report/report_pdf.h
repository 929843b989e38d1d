#pragma once
// The report's pages: A4 portrait sheets of the PDF layer, margins of 15 mm, a running head
// (the project's title and the section) and foot ("page i of n", the report's date) on every
// page, text drawn as the PDF layer's glyph runs of its embedded faces (a proportional one for
// prose, the monospaced one for the columns of numbers), lines as vector paths.
//
// A report is laid out twice: first with no surface, to count its pages, then drawn with the
// count known; both passes take the same decisions.
#include <cairo.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/glyph_runs.h"
#include "pdf/listing_fonts.h"
#include "pdf/pdf_document.h"
#include "pdf/sheets.h"

namespace vortan::report {

enum class Font { Sans, SansBold, Mono, MonoBold };

using pdf::kPointsPerMm;
constexpr pdf::SheetSize kSheet = pdf::SheetSizeOf(pdf::Paper::A4);
constexpr double kPageWidth = kSheet.width;
constexpr double kPageHeight = kSheet.height;
constexpr double kMargin = 15 * kPointsPerMm;

/// Text measured and drawn through the listing's fonts.
class Typesetter {
 public:
  Typesetter(pdf::ListingFonts& sans, pdf::ListingFonts& mono);
  /// The context drawn into; null while pages are only counted.
  void SetContext(cairo_t* cr) {
    runs_.SetTargets(cr, nullptr);
    cr_ = cr;
  }
  cairo_t* context() const { return cr_; }
  double Width(std::string_view utf8, Font font, double size);
  /// Draws utf8 with its baseline at y, beginning at x: the glyphs of one face and size are
  /// gathered in one glyph run, drawn when another face or size comes, and by Flush (before
  /// the colour changes or a page ends).
  void Show(double x, double y, std::string_view utf8, Font font, double size);
  void Flush() { runs_.Flush(); }
  /// The lines of utf8 (its own line ends kept) that fit in width, broken at blanks, a word
  /// longer than the width broken where it must.
  std::vector<std::string> Wrap(std::string_view utf8, Font font, double size, double width);

 private:
  struct Placed {
    pdf::ListingFonts::Glyph glyph;
    double advance;
    char32_t c;
  };
  void Place(std::string_view utf8, Font font, double size);
  /// The glyph and advance (per point of size) of c in font; ASCII looked up once.
  const Placed& Lookup(char32_t c, Font font);

  pdf::ListingFonts& sans_;
  pdf::ListingFonts& mono_;
  cairo_t* cr_ = nullptr;
  std::vector<Placed> placed_;
  Placed ascii_[4][128]{};
  bool asciiKnown_[4][128]{};
  Placed other_{};
  pdf::GlyphRuns runs_;
};

/// The pages in order, on sheets, with the cursor where the next thing goes.
class Pages {
 public:
  /// sheets: of kSheet's size, drawn into or only counted; total: the page count found by
  /// the counting pass (0 during it).
  Pages(Typesetter& type, pdf::Sheets& sheets, std::string title, std::string date,
        std::string pageWord, std::string ofWord, int total);
  Typesetter& type() { return type_; }
  void SetSection(std::string section) { section_ = std::move(section); }
  /// Ends the page in hand (if any) and begins the next.
  void NewPage();
  /// A new page when height does not fit below the cursor.
  bool Ensure(double height);
  /// Ends the last page.
  void Finish();
  int count() const { return static_cast<int>(sheets_.count()); }
  /// What drawing each page takes, about, in pages of text: 1 a page, and what a page with
  /// more adds (AddWork), so that the pages can be drawn in parts of equal work.
  void AddWork(double pages) {
    if (!work_.empty()) work_.back() += pages;
  }
  const std::vector<double>& work() const { return work_; }

  double y = 0;  ///< the cursor: the top of the next thing
  double top() const { return kMargin + 16; }
  double bottom() const { return kPageHeight - kMargin - 14; }
  double left() const { return kMargin; }
  double right() const { return kPageWidth - kMargin; }

  /// A heading in bold sans, kept with the space after it.
  void Heading(const std::string& text, double size, double keepWith = 60);
  /// A paragraph of prose wrapped between the margins.
  void Paragraph(const std::string& text, double size = 9.5, Font font = Font::Sans);
  void Gap(double points) { y += points; }

 private:
  void HeadAndFoot();

  Typesetter& type_;
  pdf::Sheets& sheets_;
  std::string title_, date_, pageWord_, ofWord_, section_;
  int total_;
  std::vector<double> work_;
};

/// The pages [first, last] (from 1) of each part of a document whose pages take work (as
/// Pages::work gives it), in order: runs of about partWork each, no more than mostParts, and
/// at least one.
std::vector<std::pair<int, int>> PartsOf(const std::vector<double>& work, double partWork,
                                         std::size_t mostParts);

struct Column {
  std::string head;  ///< its lines split by '\n'
  double width;      ///< points
  Font font = Font::Mono;
  bool right = false;  ///< aligned right
};

/// A table whose header row is repeated at the head of every page it runs onto; a cell's text
/// wraps inside its column, and a row is never split across pages.
class Table {
 public:
  Table(Pages& pages, std::vector<Column> columns, double size = 8);
  void Row(const std::vector<std::string>& cells);
  /// Room for a row of lines drawn by the caller (a line of the monospaced face whose
  /// characters stand in the columns), after a page break and the header where they are
  /// needed; returns the row's top. The baseline of its line i (from 0) is
  /// top + (i + 1) * LineHeight() - Descent().
  double Place(int lines);
  double LineHeight() const { return Line(); }
  double Descent() const { return size_ * 0.3; }
  /// Ends the table with a rule and some room.
  void End();

 private:
  void Header();
  double Line() const { return size_ * 1.3; }

  Pages& pages_;
  std::vector<Column> columns_;
  double size_;
  int headerPage_ = 0;  ///< the page its header was last drawn on
};

}  // namespace vortan::report
