#pragma once
// The listing on paper: pages of cells laid out as the printer lays them out, drawn with
// cairo on the PDF layer's sheets (into a PDF and into PNG images).
//
// Geometry: margins of 10 mm; one pitch for the whole document, 10 characters per inch unless
// the longest line does not fit between the margins, then the pitch that fits; one line
// spacing, 6 lines per inch unless the longest page does not fit, then the spacing that fits.
// A page longer than kMaxSheetLines lines goes on on the next sheet. The character in column c
// stands at the left margin plus (c - 1) pitches, a double-width one on two columns. Glyphs
// are as high as the line spacing allows and as wide as the pitch (narrower lines squeeze
// them, as a printer's line feed does, rather than leave gaps between them).
#include <cairo.h>

#include <string>
#include <string_view>
#include <vector>

#include "listing/listing_parser.h"
#include "pdf/glyph_runs.h"
#include "pdf/listing_fonts.h"
#include "pdf/pdf_document.h"
#include "pdf/sheets.h"

namespace vortan::listing {

using pdf::kPointsPerMm;
using pdf::ListingFonts;
using pdf::Paper;
using pdf::SheetImageSink;

constexpr int kMaxSheetLines = 100;

/// What the layout needs to know of the whole document before its first sheet.
class ListingMeasure : public ListingSink {
 public:
  void OnLine(const Line& line) override;
  void OnPlainLine(std::string_view ascii, bool bold) override;
  void OnPlainLines(std::span<const std::string_view> lines, bool bold) override;
  void OnPageStart() override;

  int pages = 0;
  int longestLine = 0;  ///< columns
  long long longestPage = 0;  ///< lines
  long long sheets = 0;

 private:
  void CountLine(int columns);
  long long linesOnPage_ = 0;
};

struct PageGeometry {
  double width = 0, height = 0;  ///< the sheet, in points
  double margin = 10 * kPointsPerMm;
  double pitch = 7.2;        ///< points per column
  double lineSpacing = 12;   ///< points per line
  int linesPerSheet = kMaxSheetLines;
  double fontSize = 12;      ///< points, so that a glyph's own advance is at most the pitch
  double fontWidth = 12;     ///< points across, so that a glyph's own advance is the pitch:
                             ///< the size, or more where the line spacing makes it smaller
  double baseline = 9.6;     ///< from the top of a line to its baseline
};

PageGeometry GeometryFor(Paper paper, const ListingMeasure& measure, double fontAdvance);

class PageRenderer : public ListingSink {
 public:
  /// pdf: a PDF surface of the geometry's sheet size, or null. pngDpi > 0: each sheet is also
  /// drawn at that resolution and handed to images.
  PageRenderer(const PageGeometry& geometry, ListingFonts& fonts, cairo_surface_t* pdf,
               double pngDpi, SheetImageSink images);

  void OnLine(const Line& line) override;
  void OnPlainLine(std::string_view ascii, bool bold) override;
  void OnPageStart() override;
  /// Ends the last sheet; call after the parser's Finish.
  void Finish();

  long long sheets() const { return sheets_.count(); }

 private:
  void BeginSheet();
  void NextLine();
  void DrawItems(double baseline);

  PageGeometry g_;
  ListingFonts& fonts_;
  pdf::Sheets sheets_;
  int lineOnSheet_ = 0;
  std::vector<pdf::PlacedGlyph> items_;
  pdf::GlyphRuns runs_;
};

}  // namespace vortan::listing
