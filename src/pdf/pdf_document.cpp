/*
 * Streams a PDF out of cairo into a caller's write function. An exception from that function is
 * kept in the CairoWriter while cairo's calls unwind, and Finish, the last call on a document,
 * brings it out again.
 */
#include "pdf/pdf_document.h"

#include "cli/failure.h"

namespace vortan::pdf {

cairo_status_t CairoWriter::Bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* writer = static_cast<CairoWriter*>(closure);
  if (writer->failure_) return CAIRO_STATUS_WRITE_ERROR;
  try {
    writer->write_(std::string_view(reinterpret_cast<const char*>(data), length));
  } catch (...) {
    writer->failure_ = std::current_exception();
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

void CairoWriter::Rethrow() const {
  if (failure_) std::rethrow_exception(failure_);
}

PdfDocument::PdfDocument(SheetSize size, CairoWriter::Write write) : writer_(std::move(write)) {
  // The surface keeps the address of writer_; the destructor's body destroys the surface before
  // writer_ itself goes.
  surface_ = cairo_pdf_surface_create_for_stream(CairoWriter::Bytes, &writer_, size.width,
                                                 size.height);
}

PdfDocument::~PdfDocument() { cairo_surface_destroy(surface_); }

void PdfDocument::SetMetadata(cairo_pdf_metadata_t key, const std::string& value) {
  cairo_pdf_surface_set_metadata(surface_, key, value.c_str());
}

void PdfDocument::Finish(const std::string& name) {
  // cairo may still call Bytes here, so both checks follow it. Rethrow goes first: the status
  // would say only that a write failed.
  cairo_surface_finish(surface_);
  writer_.Rethrow();
  if (const cairo_status_t status = cairo_surface_status(surface_); status != CAIRO_STATUS_SUCCESS)
    throw cli::Failure(std::string("cannot write (") + cairo_status_to_string(status) + ")", name);
}

}  // namespace vortan::pdf
