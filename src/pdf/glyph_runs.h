#pragma once
// Text drawn with cairo as runs of glyphs: each run one face and one size, shown with its text
// and clusters so that a PDF's text can be searched and copied. A run is drawn when a glyph of
// another face or size comes, and at a flush.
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
  /// Where the runs go: into first and then second, run by run (either may be null). Draws
  /// what was gathered for the targets before.
  void SetTargets(cairo_t* first, cairo_t* second);
  /// Gathers glyph at (x, y), width points across and height high (its face's em square
  /// scaled so), copying as text (0: nothing).
  void Add(const ListingFonts::Glyph& glyph, double x, double y, double width, double height,
           char32_t text) {
    if (glyph.face != face_ || width != width_ || height != height_) {
      Flush();
      face_ = glyph.face;
      width_ = width;
      height_ = height;
    }
    glyphs_.push_back({glyph.index, x, y});
    const std::size_t before = utf8_.size();
    if (text != 0) AppendText(text);
    clusters_.push_back({static_cast<int>(utf8_.size() - before), 1});
  }
  /// Draws the run gathered.
  void Flush();

  /// A line of the listing's cells: finds each item's glyph, then draws the items as runs on
  /// baseline into first and second. A narrow glyph is fontWidth points across and fontSize
  /// high, a wide one twice fontSize.
  void Draw(ListingFonts& fonts, std::vector<PlacedGlyph>& items, double baseline,
            double fontSize, double fontWidth, cairo_t* first, cairo_t* second);

 private:
  void AppendText(char32_t text);
  void Show(cairo_t* cr);

  cairo_t* first_ = nullptr;
  cairo_t* second_ = nullptr;
  cairo_font_face_t* face_ = nullptr;
  double width_ = 0, height_ = 0;
  std::vector<cairo_glyph_t> glyphs_;
  std::vector<cairo_text_cluster_t> clusters_;
  std::string utf8_;
};

}  // namespace vortan::pdf
