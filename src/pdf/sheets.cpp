/*
 * Takes a document through its sheets one at a time, on up to two cairo contexts: the PDF's, and
 * one for a single image reused for each sheet. Next closes the sheet in hand, counts the new one
 * and decides whether it is drawn; End emits the PDF page, checks for failures and hands the image
 * on. The last sheet needs its own End, since the destructor only releases the contexts.
 */
#include "pdf/sheets.h"

#include <memory>
#include <string>

#include "cli/failure.h"

namespace vortan::pdf {

namespace {

/// A cairo object's failure as the command's: what could not be done, and cairo's reason.
void Check(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw cli::Failure(std::string(what) + " (" + cairo_status_to_string(status) + ")");
}

}  // namespace

Sheets::Sheets(SheetSize size, cairo_surface_t* pdf, double pngDpi, SheetImageSink images)
    : size_(size), images_(std::move(images)) {
  std::unique_ptr<cairo_font_options_t, decltype(&cairo_font_options_destroy)> options(
      cairo_font_options_create(), cairo_font_options_destroy);
  try {
    pdf::Check(cairo_font_options_status(options.get()), "cannot set up the pages' fonts");
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_SLIGHT);
    if (pdf != nullptr) {
      pdf::Check(cairo_surface_status(pdf), "cannot make the PDF");
      pdf_ = cairo_create(pdf);
      cairo_set_font_options(pdf_, options.get());
      pdf::Check(cairo_status(pdf_), "cannot draw the PDF's pages");
    }
    if (pngDpi > 0) {
      // Sizes are in points, 72 to the inch: at 100 dpi, 595 points make 826.4 pixels, rounded to
      // 826.
      const double scale = pngDpi / 72;
      image_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                          static_cast<int>(size_.width * scale + 0.5),
                                          static_cast<int>(size_.height * scale + 0.5));
      pdf::Check(cairo_surface_status(image_), "cannot make a page image");
      imageCr_ = cairo_create(image_);
      cairo_set_font_options(imageCr_, options.get());
      cairo_scale(imageCr_, scale, scale);
      pdf::Check(cairo_status(imageCr_), "cannot make a page image");
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so what was already made is released
    // here.
    Release();
    throw;
  }
}

Sheets::~Sheets() { Release(); }

void Sheets::Release() {
  if (pdf_ != nullptr) cairo_destroy(pdf_);
  if (imageCr_ != nullptr) cairo_destroy(imageCr_);
  if (image_ != nullptr) cairo_surface_destroy(image_);
  pdf_ = imageCr_ = nullptr;
  image_ = nullptr;
}

void Sheets::Check() {
  // A failed write to the PDF's file is the document's to report, with the file's own
  // reason, once cairo is done; the PDF is then drawn no further.
  if (pdf_ != nullptr && cairo_status(pdf_) == CAIRO_STATUS_WRITE_ERROR) {
    cairo_destroy(pdf_);
    // With the pointer null, End shows no more PDF pages, while the image is still drawn.
    pdf_ = nullptr;
  }
  if (pdf_ != nullptr) pdf::Check(cairo_status(pdf_), "cannot draw the PDF's pages");
  if (imageCr_ != nullptr) pdf::Check(cairo_status(imageCr_), "cannot draw a page image");
}

void Sheets::Next() {
  End();
  ++sheet_;
  open_ = true;
  // After DrawOnly(3, 5), sheet 2 is only counted and sheet 3 is drawn.
  drawn_ = last_ < first_ || (sheet_ >= first_ && sheet_ <= last_);
  if (drawn_ && imageCr_ != nullptr) {
    // The image still holds the sheet before, so it is painted white first.
    cairo_set_source_rgb(imageCr_, 1, 1, 1);
    cairo_paint(imageCr_);
    cairo_set_source_rgb(imageCr_, 0, 0, 0);
  }
}

void Sheets::End() {
  if (!open_) return;
  // Cleared before anything can throw, so that a second End does not emit the page again.
  open_ = false;
  if (!drawn_) return;
  if (pdf_ != nullptr) cairo_show_page(pdf_);
  if (image_ != nullptr) cairo_surface_flush(image_);
  Check();
  if (image_ != nullptr) {
    pdf::Check(cairo_surface_status(image_), "cannot draw a page image");
    // The next drawn sheet overwrites this surface, so the sink must use or copy its pixels before
    // then.
    images_(sheet_, image_);
  }
}

}  // namespace vortan::pdf
