#pragma once
// A PDF document made by cairo and written as cairo makes it: the sheet sizes of paper, the
// write function cairo calls (a failure of the output is kept and thrown once cairo has
// returned: an exception cannot pass through cairo) and the document's surface.
#include <cairo-pdf.h>
#include <cairo.h>

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace vortan::pdf {

constexpr double kPointsPerMm = 72.0 / 25.4;

enum class Paper { A4, Letter, Fanfold };

/// A sheet's size in points, portrait.
struct SheetSize {
  double width, height;
};
constexpr SheetSize SheetSizeOf(Paper paper) {
  if (paper == Paper::A4) return {210 * kPointsPerMm, 297 * kPointsPerMm};
  return {8.5 * 72, 11 * 72};  // letter, and fanfold of 8.5 by 11 inches
}

/// cairo's write function over the command's own: the first failure is kept, nothing more is
/// written after it, and Rethrow throws it when cairo is done.
class CairoWriter {
 public:
  using Write = std::function<void(std::string_view bytes)>;
  explicit CairoWriter(Write write) : write_(std::move(write)) {}
  /// For cairo_pdf_surface_create_for_stream, cairo_surface_write_to_png_stream: closure is
  /// the CairoWriter.
  static cairo_status_t Bytes(void* closure, const unsigned char* data, unsigned int length);
  bool failed() const { return static_cast<bool>(failure_); }
  void Rethrow() const;

 private:
  Write write_;
  std::exception_ptr failure_;
};

class PdfDocument {
 public:
  /// Sheets of size; the bytes go to write as cairo makes them.
  PdfDocument(SheetSize size, CairoWriter::Write write);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  void SetMetadata(cairo_pdf_metadata_t key, const std::string& value);
  cairo_surface_t* surface() const { return surface_; }
  /// Writes the rest of the document: throws the output's failure, or cairo's as "cannot
  /// write (reason)" of name.
  void Finish(const std::string& name);

 private:
  CairoWriter writer_;
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace vortan::pdf
