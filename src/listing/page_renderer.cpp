/*
 * Lays a listing out on sheets in two runs over the same lines. ListingMeasure first collects the
 * longest line and longest page, GeometryFor turns those into one geometry for the whole document,
 * and PageRenderer then places and draws each line as it arrives. Measure and renderer break long
 * pages by the same rule, so their sheet counts agree for the same input.
 */
#include "listing/page_renderer.h"

#include <algorithm>

namespace vortan::listing {

void ListingMeasure::OnPageStart() {
  ++pages;
  ++sheets;
  linesOnPage_ = 0;
}

void ListingMeasure::CountLine(int columns) {
  longestLine = std::max(longestLine, columns);
  // Counted when the line past a full sheet arrives, so 100 lines take one sheet and 101 take two.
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
  const pdf::SheetSize sheet = pdf::SheetSizeOf(paper);
  g.width = sheet.width;
  g.height = sheet.height;
  g.pitch = std::min(72.0 / 10, (g.width - 2 * g.margin) / std::max(1, measure.longestLine));
  // At least 1, since the spacing below divides by it even for an empty listing.
  g.linesPerSheet = static_cast<int>(std::clamp<long long>(measure.longestPage, 1, kMaxSheetLines));
  g.lineSpacing = std::min(72.0 / 6, (g.height - 2 * g.margin) / g.linesPerSheet);
  const double fitsPitch = g.pitch / (fontAdvance > 0 ? fontAdvance : 0.6);
  // With an advance of 0.6, a pitch of 7.2 and a spacing of 8, the size is 8 but the width stays
  // 12.
  g.fontSize = std::min(fitsPitch, g.lineSpacing);
  g.fontWidth = fitsPitch;
  g.baseline = (g.lineSpacing - g.fontSize) / 2 + 0.8 * g.fontSize;
  return g;
}

PageRenderer::PageRenderer(const PageGeometry& geometry, ListingFonts& fonts,
                           cairo_surface_t* pdf, double pngDpi, SheetImageSink images)
    : g_(geometry),
      fonts_(fonts),
      sheets_({geometry.width, geometry.height}, pdf, pngDpi, std::move(images)) {
  items_.reserve(2 * kMaxColumns);
}

void PageRenderer::BeginSheet() {
  sheets_.Next();
  lineOnSheet_ = 0;
}

void PageRenderer::OnPageStart() { BeginSheet(); }

void PageRenderer::NextLine() {
  // May reset lineOnSheet_, so callers run it before working out the baseline.
  if (!sheets_.open() || lineOnSheet_ == g_.linesPerSheet) BeginSheet();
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
    // Advanced before blanks are skipped, so a wide blank still moves what follows by two columns.
    column += cell.wide ? 2 : 1;
    if (cell.first == U' ' && cell.second == 0) continue;
    // Copying the cell gives what the text shows of it.
    items_.push_back({cell.first, cell.firstBold, cell.wide, x, TextOf(cell)});
    // Carries text 0 because the first glyph already holds the text of the whole cell.
    if (cell.second != 0) items_.push_back({cell.second, cell.secondBold, cell.wide, x, 0});
  }
  DrawItems(g_.margin + lineOnSheet_ * g_.lineSpacing + g_.baseline);
  ++lineOnSheet_;
}

void PageRenderer::DrawItems(double baseline) {
  runs_.Draw(fonts_, items_, baseline, g_.fontSize, g_.fontWidth, sheets_.pdf(), sheets_.image());
}

void PageRenderer::Finish() { sheets_.End(); }

}  // namespace vortan::listing
