// The PDF layer's document and sheets: a failed write is the command's failure, reported once
// cairo is done and with nothing written after it; sheets are counted, shown and handed on as
// images one at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/failure.h"
#include "pdf/pdf_document.h"
#include "pdf/sheets.h"

namespace vortan::pdf {
namespace {

// The search resumes one character after each match's start, so overlapping matches would count as
// well.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

/// Draws sheets sheets, each with a black bar across its top.
void DrawSheets(Sheets& sheets, int count) {
  for (int i = 0; i < count; ++i) {
    sheets.Next();
    for (cairo_t* cr : {sheets.pdf(), sheets.image()}) {
      // Either target can be null, as when the sheets have no PDF or make no images; the sheet
      // still counts though nothing is drawn on it.
      if (cr == nullptr) continue;
      cairo_rectangle(cr, 0, 0, sheets.size().width, 20);
      cairo_fill(cr);
    }
  }
  // The last sheet has no following Next, so its image is handed on here, after its bar is drawn.
  sheets.End();
}

TEST(PdfDocument, HoldsEverySheetDrawnAndItsMetadata) {
  std::string bytes;
  PdfDocument document(SheetSizeOf(Paper::A4), [&](std::string_view b) { bytes += b; });
  document.SetMetadata(CAIRO_PDF_METADATA_TITLE, "THE TITLE");
  {
    // The inner scope destroys the sheets, which draw on the document's surface, before Finish
    // completes the document.
    Sheets sheets(SheetSizeOf(Paper::A4), document.surface());
    DrawSheets(sheets, 3);
    EXPECT_EQ(sheets.count(), 3);
    EXPECT_FALSE(sheets.open());
  }
  document.Finish("out.pdf");
  EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
  // The space after "Page" keeps the page tree's "/Type /Pages" out of the count.
  EXPECT_EQ(Count(bytes, "/Type /Page %"), 3);
  // A4 is 210 x 297 mm; in points, 210 / 25.4 * 72 = 595.275591 and 297 / 25.4 * 72 = 841.889764.
  EXPECT_NE(bytes.find("/MediaBox [ 0 0 595.275591 841.889764 ]"), std::string::npos);
  EXPECT_NE(bytes.find("THE TITLE"), std::string::npos);
}

TEST(PdfDocument, AFailedWriteIsTheOutputsFailureAndEndsTheWriting) {
  int writes = 0, afterFailure = 0;
  bool failed = false;
  PdfDocument document(SheetSizeOf(Paper::Letter), [&](std::string_view) {
    // Tested before the flag is set below, so the failing second write is not itself counted, but
    // any later one is.
    if (failed) ++afterFailure;
    if (++writes == 2) {
      failed = true;
      throw cli::Failure("cannot write (no space left on device)", "out.pdf");
    }
  });
  {
    Sheets sheets(SheetSizeOf(Paper::Letter), document.surface());
    DrawSheets(sheets, 40);  // the sheets after the failure are drawn no further
    EXPECT_EQ(sheets.pdf(), nullptr);
  }
  // The sink's exception does not come out of the drawing above; it is kept until Finish, which
  // throws it with its message intact.
  try {
    document.Finish("out.pdf");
    FAIL() << "a failed write must fail the document";
  } catch (const cli::Failure& e) {
    EXPECT_NE(std::string(e.what()).find("no space left on device"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(afterFailure, 0);
}

TEST(Sheets, WithoutAPdfAreCountedAndEachImageIsHandedOnWhite) {
  const SheetSize size = SheetSizeOf(Paper::A4);
  std::vector<long long> handed;
  // At 36 dots an inch a point is half a pixel, so A4's 595.28 x 841.89 points round to 298 x 421
  // pixels.
  Sheets sheets(size, nullptr, 36, [&](long long sheet, cairo_surface_t* image) {
    handed.push_back(sheet);
    // A fatal assertion in this lambda leaves only the lambda, so a wrong size skips the pixel
    // reads below while the test goes on.
    ASSERT_EQ(cairo_image_surface_get_width(image), static_cast<int>(size.width / 2 + 0.5));
    ASSERT_EQ(cairo_image_surface_get_height(image), static_cast<int>(size.height / 2 + 0.5));
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    auto pixel = [&](int x, int y) {
      // The stride is in bytes and a pixel takes four; the mask drops the top byte, leaving the
      // colour alone.
      return *reinterpret_cast<const std::uint32_t*>(data + y * stride + 4 * x) & 0xFFFFFF;
    };
    // The bar's 20 points are 10 pixels here, so row 5 lies inside it and row 100 well below.
    EXPECT_EQ(pixel(5, 5), 0u) << "the bar drawn on the sheet";
    EXPECT_EQ(pixel(5, 100), 0xFFFFFFu) << "the rest of the sheet white, nothing left over";
  });
  EXPECT_EQ(sheets.pdf(), nullptr);
  DrawSheets(sheets, 2);
  EXPECT_EQ(handed, (std::vector<long long>{1, 2}));
  Sheets counted(size, nullptr);
  DrawSheets(counted, 5);
  EXPECT_EQ(counted.count(), 5);
  EXPECT_EQ(counted.pdf(), nullptr);
  EXPECT_EQ(counted.image(), nullptr);
}

TEST(Sheets, DrawOnlyShowsAndHandsOnTheSheetsOfItsRangeAndCountsTheOthers) {
  const SheetSize size = SheetSizeOf(Paper::A4);
  std::string bytes;
  std::vector<long long> handed;
  PdfDocument document(size, [&](std::string_view b) { bytes += b; });
  {
    Sheets sheets(size, document.surface(), 18,
                  [&](long long sheet, cairo_surface_t*) { handed.push_back(sheet); });
    // Both ends are included: of seven sheets, 3, 4 and 5 are shown, and they keep their own
    // numbers when handed on.
    sheets.DrawOnly(3, 5);
    DrawSheets(sheets, 7);
    EXPECT_EQ(sheets.count(), 7);
  }
  document.Finish("part.pdf");
  EXPECT_EQ(Count(bytes, "/Type /Page %"), 3);
  EXPECT_EQ(handed, (std::vector<long long>{3, 4, 5}));
}

}  // namespace
}  // namespace vortan::pdf
