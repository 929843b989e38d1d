#include "listing/page_renderer.h"

#include <algorithm>

#include "companion/failure.h"
#include "platform/cp437.h"

namespace vortan::listing {

namespace {

/// A cairo object's failure as the command's: what could not be done, and cairo's reason.
void Check(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw companion::Failure(std::string(what) + " (" + cairo_status_to_string(status) + ")");
}

}  // namespace

void ListingMeasure::OnPageStart() {
  ++pages;
  ++sheets;
  linesOnPage_ = 0;
}

void ListingMeasure::CountLine(int columns) {
  longestLine = std::max(longestLine, columns);
  if (linesOnPage_ > 0 && linesOnPage_ % kMaxSheetLines == 0) ++sheets;
  ++linesOnPage_;
  longestPage = std::max(longestPage, linesOnPage_);
}

void ListingMeasure::OnLine(const Line& line) { CountLine(ColumnsOf(line)); }

void ListingMeasure::OnPlainLine(std::string_view ascii, bool) {
  CountLine(static_cast<int>(ascii.size()));
}

void ListingMeasure::OnPlainLines(std::span<const std::string_view> lines, bool) {
  for (std::string_view line : lines) CountLine(static_cast<int>(line.size()));
}

PageGeometry GeometryFor(Paper paper, const ListingMeasure& measure, double fontAdvance) {
  PageGeometry g;
  if (paper == Paper::A4) {
    g.width = 210 * kPointsPerMm;
    g.height = 297 * kPointsPerMm;
  } else {
    g.width = 8.5 * 72;  // letter, and fanfold of 8.5 by 11 inches
    g.height = 11 * 72;
  }
  g.pitch = std::min(72.0 / 10, (g.width - 2 * g.margin) / std::max(1, measure.longestLine));
  g.linesPerSheet = static_cast<int>(std::clamp<long long>(measure.longestPage, 1, kMaxSheetLines));
  g.lineSpacing = std::min(72.0 / 6, (g.height - 2 * g.margin) / g.linesPerSheet);
  const double fitsPitch = g.pitch / (fontAdvance > 0 ? fontAdvance : 0.6);
  g.fontSize = std::min(fitsPitch, g.lineSpacing);
  g.fontWidth = fitsPitch;
  g.baseline = (g.lineSpacing - g.fontSize) / 2 + 0.8 * g.fontSize;
  return g;
}

PageRenderer::PageRenderer(const PageGeometry& geometry, ListingFonts& fonts,
                           cairo_surface_t* pdf, double pngDpi, SheetImageSink images)
    : g_(geometry), fonts_(fonts), images_(std::move(images)) {
  // Glyphs stand where their cells put them, to the fraction of a point or pixel: no metric
  // hinting rounds them to whole pixels.
  std::unique_ptr<cairo_font_options_t, decltype(&cairo_font_options_destroy)> options(
      cairo_font_options_create(), cairo_font_options_destroy);
  try {
    Check(cairo_font_options_status(options.get()), "cannot set up the pages' fonts");
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_SLIGHT);
    if (pdf != nullptr) {
      Check(cairo_surface_status(pdf), "cannot make the PDF");
      pdf_ = cairo_create(pdf);
      cairo_set_font_options(pdf_, options.get());
      Check(cairo_status(pdf_), "cannot draw the PDF's pages");
    }
    if (pngDpi > 0) {
      pngScale_ = pngDpi / 72;
      image_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                          static_cast<int>(g_.width * pngScale_ + 0.5),
                                          static_cast<int>(g_.height * pngScale_ + 0.5));
      Check(cairo_surface_status(image_), "cannot make a page image");
      imageCr_ = cairo_create(image_);
      cairo_set_font_options(imageCr_, options.get());
      cairo_scale(imageCr_, pngScale_, pngScale_);
      Check(cairo_status(imageCr_), "cannot make a page image");
    }
  } catch (...) {
    Release();
    throw;
  }
  items_.reserve(2 * kMaxColumns);
}

PageRenderer::~PageRenderer() { Release(); }

void PageRenderer::Release() {
  if (pdf_ != nullptr) cairo_destroy(pdf_);
  if (imageCr_ != nullptr) cairo_destroy(imageCr_);
  if (image_ != nullptr) cairo_surface_destroy(image_);
  pdf_ = imageCr_ = nullptr;
  image_ = nullptr;
}

void PageRenderer::CheckDrawing() {
  // A failed write to the PDF's file is the command's to report, with the file's own reason,
  // once cairo is done; the PDF is then drawn no further.
  if (pdf_ != nullptr && cairo_status(pdf_) == CAIRO_STATUS_WRITE_ERROR) {
    cairo_destroy(pdf_);
    pdf_ = nullptr;
  }
  if (pdf_ != nullptr) Check(cairo_status(pdf_), "cannot draw the PDF's pages");
  if (imageCr_ != nullptr) Check(cairo_status(imageCr_), "cannot draw a page image");
}

void PageRenderer::BeginSheet() {
  ++sheet_;
  sheetOpen_ = true;
  lineOnSheet_ = 0;
  if (imageCr_ != nullptr) {
    cairo_set_source_rgb(imageCr_, 1, 1, 1);
    cairo_paint(imageCr_);
    cairo_set_source_rgb(imageCr_, 0, 0, 0);
  }
}

void PageRenderer::EndSheet() {
  sheetOpen_ = false;
  if (pdf_ != nullptr) cairo_show_page(pdf_);
  if (image_ != nullptr) cairo_surface_flush(image_);
  CheckDrawing();
  if (image_ != nullptr) {
    Check(cairo_surface_status(image_), "cannot draw a page image");
    images_(sheet_, image_);
  }
}

void PageRenderer::OnPageStart() {
  if (sheetOpen_) EndSheet();
  BeginSheet();
}

void PageRenderer::NextLine() {
  if (!sheetOpen_) BeginSheet();
  if (lineOnSheet_ == g_.linesPerSheet) {
    EndSheet();
    BeginSheet();
  }
}

void PageRenderer::OnPlainLine(std::string_view ascii, bool bold) {
  NextLine();
  items_.clear();
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    if (ascii[i] == ' ') continue;
    char32_t c = static_cast<unsigned char>(ascii[i]);
    items_.push_back({c, bold, false, g_.margin + static_cast<double>(i) * g_.pitch, c});
  }
  DrawItems(g_.margin + lineOnSheet_ * g_.lineSpacing + g_.baseline);
  ++lineOnSheet_;
}

void PageRenderer::OnLine(const Line& line) {
  NextLine();
  items_.clear();
  int column = 0;
  for (const Cell& cell : line) {
    double x = g_.margin + column * g_.pitch;
    column += cell.wide ? 2 : 1;
    if (cell.first == U' ' && cell.second == 0) continue;
    // Copying the cell gives what the text shows of it.
    items_.push_back({cell.first, cell.firstBold, cell.wide, x, TextOf(cell)});
    if (cell.second != 0) items_.push_back({cell.second, cell.secondBold, cell.wide, x, 0});
  }
  DrawItems(g_.margin + lineOnSheet_ * g_.lineSpacing + g_.baseline);
  ++lineOnSheet_;
}

void PageRenderer::DrawItems(double baseline) {
  for (Item& item : items_) item.glyph = fonts_.GlyphFor(item.c, item.bold);
  std::size_t begin = 0;
  while (begin < items_.size()) {
    std::size_t end = begin + 1;
    while (end < items_.size() && items_[end].wide == items_[begin].wide &&
           items_[end].glyph.face == items_[begin].glyph.face)
      ++end;
    if (pdf_ != nullptr) DrawRun(pdf_, begin, end, baseline);
    if (imageCr_ != nullptr) DrawRun(imageCr_, begin, end, baseline);
    begin = end;
  }
}

void PageRenderer::DrawRun(cairo_t* cr, std::size_t begin, std::size_t end, double baseline) {
  glyphs_.clear();
  clusters_.clear();
  utf8_.clear();
  cairo_font_face_t* face = nullptr;
  for (std::size_t i = begin; i < end; ++i) {
    const Item& item = items_[i];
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
  cairo_matrix_init_scale(&matrix, items_[begin].wide ? 2 * g_.fontSize : g_.fontWidth,
                          g_.fontSize);
  cairo_set_font_matrix(cr, &matrix);
  cairo_show_text_glyphs(cr, utf8_.data(), static_cast<int>(utf8_.size()), glyphs_.data(),
                         static_cast<int>(glyphs_.size()), clusters_.data(),
                         static_cast<int>(clusters_.size()), cairo_text_cluster_flags_t{});
}

void PageRenderer::Finish() {
  if (sheetOpen_) EndSheet();
}

}  // namespace vortan::listing
