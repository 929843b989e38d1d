#include "pdf/glyph_runs.h"

#include "platform/cp437.h"

namespace vortan::pdf {

void GlyphRuns::SetTargets(cairo_t* first, cairo_t* second) {
  Flush();
  first_ = first;
  second_ = second;
}

void GlyphRuns::AppendText(char32_t text) {
  if (text < 0x80)
    utf8_.push_back(static_cast<char>(text));
  else
    AppendUtf8(utf8_, text);
}

void GlyphRuns::Show(cairo_t* cr) {
  cairo_set_font_face(cr, face_);
  cairo_matrix_t matrix;
  cairo_matrix_init_scale(&matrix, width_, height_);
  cairo_set_font_matrix(cr, &matrix);
  cairo_show_text_glyphs(cr, utf8_.data(), static_cast<int>(utf8_.size()), glyphs_.data(),
                         static_cast<int>(glyphs_.size()), clusters_.data(),
                         static_cast<int>(clusters_.size()), cairo_text_cluster_flags_t{});
}

void GlyphRuns::Flush() {
  if (!glyphs_.empty()) {
    if (first_ != nullptr) Show(first_);
    if (second_ != nullptr) Show(second_);
  }
  glyphs_.clear();
  clusters_.clear();
  utf8_.clear();
  face_ = nullptr;
}

void GlyphRuns::Draw(ListingFonts& fonts, std::vector<PlacedGlyph>& items, double baseline,
                     double fontSize, double fontWidth, cairo_t* first, cairo_t* second) {
  SetTargets(first, second);
  // Narrow glyphs as wide as the pitch: each then follows the one before by its own advance,
  // and the PDF holds the line's glyphs one after the other, not each moved to its place
  // (which costs cairo, zlib and the file about twice as much a page). Double-width ones
  // keep their shape; their lines are few.
  for (PlacedGlyph& item : items) {
    item.glyph = fonts.GlyphFor(item.c, item.bold);
    Add(item.glyph, item.x, baseline, item.wide ? 2 * fontSize : fontWidth, fontSize, item.text);
  }
  Flush();
}

}  // namespace vortan::pdf
