#pragma once
// The listing on paper: pages of cells laid out as the printer lays them out, drawn with
// cairo into a PDF and into PNG images, a sheet at a time so that nothing but the sheet in
// hand is kept.
//
// Geometry: margins of 10 mm; one pitch for the whole document, 10 characters per inch unless
// the longest line does not fit between the margins, then the pitch that fits; one line
// spacing, 6 lines per inch unless the longest page does not fit, then the spacing that fits.
// A page longer than kMaxSheetLines lines goes on on the next sheet. The character in column c
// stands at the left margin plus (c - 1) pitches, a double-width one on two columns. Glyphs
// are as high as the line spacing allows and as wide as the pitch (narrower lines squeeze
// them, as a printer's line feed does, rather than leave gaps between them).
#include <cairo.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "listing/listing_fonts.h"
#include "listing/listing_parser.h"

namespace vortan::listing {

constexpr int kMaxSheetLines = 100;
constexpr double kPointsPerMm = 72.0 / 25.4;

enum class Paper { A4, Letter, Fanfold };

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

/// Receives each finished sheet drawn into an image (for PNG files); sheet counts from 1.
using SheetImageSink = std::function<void(long long sheet, cairo_surface_t* image)>;

class PageRenderer : public ListingSink {
 public:
  /// pdf: a PDF surface of the geometry's sheet size, or null. pngDpi > 0: each sheet is also
  /// drawn at that resolution and handed to images.
  PageRenderer(const PageGeometry& geometry, ListingFonts& fonts, cairo_surface_t* pdf,
               double pngDpi, SheetImageSink images);
  ~PageRenderer() override;
  PageRenderer(const PageRenderer&) = delete;
  PageRenderer& operator=(const PageRenderer&) = delete;

  void OnLine(const Line& line) override;
  void OnPlainLine(std::string_view ascii, bool bold) override;
  void OnPageStart() override;
  /// Ends the last sheet; call after the parser's Finish.
  void Finish();

  long long sheets() const { return sheet_; }

 private:
  struct Item {
    char32_t c;
    bool bold;
    bool wide;
    double x;
    char32_t text;  // what copying the glyph gives (0: nothing)
    ListingFonts::Glyph glyph{nullptr, 0};
  };
  void Release();
  /// Throws the failure of a drawing context; a failed write to the PDF stops its drawing.
  void CheckDrawing();
  void BeginSheet();
  void EndSheet();
  void NextLine();
  void DrawItems(double baseline);
  void DrawRun(cairo_t* cr, std::size_t begin, std::size_t end, double baseline);

  PageGeometry g_;
  ListingFonts& fonts_;
  cairo_t* pdf_ = nullptr;
  double pngScale_ = 0;
  SheetImageSink images_;
  cairo_surface_t* image_ = nullptr;
  cairo_t* imageCr_ = nullptr;
  bool sheetOpen_ = false;
  long long sheet_ = 0;
  int lineOnSheet_ = 0;
  std::vector<Item> items_;
  std::vector<cairo_glyph_t> glyphs_;
  std::vector<cairo_text_cluster_t> clusters_;
  std::string utf8_;
};

}  // namespace vortan::listing
