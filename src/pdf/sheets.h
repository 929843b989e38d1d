#pragma once
// The sheets of a document, one after the other: each drawn into the PDF's surface and, where
// asked, into an image of the sheet (for PNG files) handed on when the sheet ends, so that
// nothing but the sheet in hand is kept. Glyphs stand where they are put, to the fraction of
// a point or pixel: no metric hinting rounds them to whole pixels.
#include <cairo.h>

#include <functional>

#include "pdf/pdf_document.h"

namespace vortan::pdf {

/// Receives each finished sheet drawn into an image; sheet counts from 1.
using SheetImageSink = std::function<void(long long sheet, cairo_surface_t* image)>;

class Sheets {
 public:
  /// pdf: the surface drawn into, or null (nothing drawn into a PDF: without an image too,
  /// the sheets are only counted). pngDpi > 0: each sheet also drawn into an image of that
  /// resolution and handed to images when it ends.
  Sheets(SheetSize size, cairo_surface_t* pdf, double pngDpi = 0, SheetImageSink images = {});
  ~Sheets();
  Sheets(const Sheets&) = delete;
  Sheets& operator=(const Sheets&) = delete;

  /// Only sheets first to last (counted from 1) are drawn from now on; the others are only
  /// counted (a part of a document drawn beside the others).
  void DrawOnly(long long first, long long last) {
    first_ = first;
    last_ = last;
  }
  /// Ends the sheet in hand, if one is, and begins the next.
  void Next();
  /// Ends the sheet in hand, if one is.
  void End();
  bool open() const { return open_; }
  /// The sheets begun so far.
  long long count() const { return sheet_; }
  SheetSize size() const { return size_; }

  /// What the sheet is drawn into: the PDF's context and the image's (in points), each null
  /// when not drawn (the PDF's also after a failed write, which the document reports).
  cairo_t* pdf() const { return drawn_ ? pdf_ : nullptr; }
  cairo_t* image() const { return drawn_ ? imageCr_ : nullptr; }

 private:
  void Release();
  /// Throws the failure of a drawing context; a failed write to the PDF stops its drawing.
  void Check();

  SheetSize size_;
  cairo_t* pdf_ = nullptr;
  SheetImageSink images_;
  cairo_surface_t* image_ = nullptr;
  cairo_t* imageCr_ = nullptr;
  bool open_ = false;
  bool drawn_ = true;  ///< the sheet in hand is drawn
  long long sheet_ = 0;
  long long first_ = 1, last_ = -1;  ///< the sheets drawn; last < first: every one
};

}  // namespace vortan::pdf
