#include "pdf/glyph_runs.h"

#include "platform/cp437.h"

namespace vortan::pdf {

void GlyphRuns::Draw(ListingFonts& fonts, std::vector<PlacedGlyph>& items, double baseline,
                     double fontSize, double fontWidth, cairo_t* first, cairo_t* second) {
  for (PlacedGlyph& item : items) item.glyph = fonts.GlyphFor(item.c, item.bold);
  std::size_t begin = 0;
  while (begin < items.size()) {
    std::size_t end = begin + 1;
    while (end < items.size() && items[end].wide == items[begin].wide &&
           items[end].glyph.face == items[begin].glyph.face)
      ++end;
    if (first != nullptr) DrawRun(first, items, begin, end, baseline, fontSize, fontWidth);
    if (second != nullptr) DrawRun(second, items, begin, end, baseline, fontSize, fontWidth);
    begin = end;
  }
}

void GlyphRuns::DrawRun(cairo_t* cr, const std::vector<PlacedGlyph>& items, std::size_t begin,
                        std::size_t end, double baseline, double fontSize, double fontWidth) {
  glyphs_.clear();
  clusters_.clear();
  utf8_.clear();
  cairo_font_face_t* face = nullptr;
  for (std::size_t i = begin; i < end; ++i) {
    const PlacedGlyph& item = items[i];
    face = item.glyph.face;
    glyphs_.push_back({item.glyph.index, item.x, baseline});
    std::size_t before = utf8_.size();
    if (item.text != 0) AppendUtf8(utf8_, item.text);
    clusters_.push_back({static_cast<int>(utf8_.size() - before), 1});
  }
  cairo_set_font_face(cr, face);
  cairo_matrix_t matrix;
  // Narrow glyphs as wide as the pitch: each then follows the one before by its own advance,
  // and the PDF holds the line's glyphs one after the other, not each moved to its place
  // (which costs cairo, zlib and the file about twice as much a page). Double-width ones
  // keep their shape; their lines are few.
  cairo_matrix_init_scale(&matrix, items[begin].wide ? 2 * fontSize : fontWidth, fontSize);
  cairo_set_font_matrix(cr, &matrix);
  cairo_show_text_glyphs(cr, utf8_.data(), static_cast<int>(utf8_.size()), glyphs_.data(),
                         static_cast<int>(glyphs_.size()), clusters_.data(),
                         static_cast<int>(clusters_.size()), cairo_text_cluster_flags_t{});
}

}  // namespace vortan::pdf
