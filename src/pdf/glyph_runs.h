#pragma once
// A line of monospaced text drawn with cairo as runs of glyphs: each run one face and one
// width, shown with its text and clusters so that a PDF's text can be searched and copied.
#include <cairo.h>

#include <string>
#include <vector>

#include "pdf/listing_fonts.h"

namespace vortan::pdf {

/// One character of a line: what is drawn, where, and what copying it gives.
struct PlacedGlyph {
  char32_t c;
  bool bold;
  bool wide;  ///< double width
  double x;
  char32_t text;  ///< what copying the glyph gives (0: nothing)
  ListingFonts::Glyph glyph{nullptr, 0};
};

class GlyphRuns {
 public:
  /// Finds each item's glyph, then draws the items as runs (the longest of one face and one
  /// width) on baseline, into first and then second for each run (either may be null). A
  /// narrow glyph is fontWidth points across and fontSize high, a wide one twice fontSize.
  void Draw(ListingFonts& fonts, std::vector<PlacedGlyph>& items, double baseline,
            double fontSize, double fontWidth, cairo_t* first, cairo_t* second);

 private:
  void DrawRun(cairo_t* cr, const std::vector<PlacedGlyph>& items, std::size_t begin,
               std::size_t end, double baseline, double fontSize, double fontWidth);

  std::vector<cairo_glyph_t> glyphs_;
  std::vector<cairo_text_cluster_t> clusters_;
  std::string utf8_;
};

}  // namespace vortan::pdf
