/*
 * Draws lines, points and text into an in-memory framebuffer and checks the result pixel by pixel.
 * Two views of a pixel are kept apart: Pixel gives the palette entry stored there, PixelRgb the
 * colour that entry shows now. Drawing calls depend on state set beforehand (colour, line style,
 * viewport, text style and justification), so the order of calls within a test matters. CountInk
 * counts an entry over the whole picture, while InkBox gives the bounds of that entry's pixels, in
 * a given area or everywhere.
 */
#include "platform/framebuffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/ink_box.h"

namespace vortan {
namespace {

using testing::Box;
using testing::InkBox;

// Compares stored entries, not colours, so two entries that show the same colour are still counted
// apart. Each comparison adds 0 or 1 to the sum.
int CountInk(const Framebuffer& fb, int entry) {
  int n = 0;
  for (int y = 0; y < kGraphicsHeight; ++y)
    for (int x = 0; x < kGraphicsWidth; ++x) n += fb.Pixel(x, y) == entry;
  return n;
}

TEST(Framebuffer, PaletteMapsEntriesAndBackgroundTakesAnEntrysColour) {
  Framebuffer fb;
  for (int i = 0; i < kPaletteSize; ++i) EXPECT_EQ(fb.PaletteRgb(i), kStandardColours[i]) << i;
  EXPECT_EQ(kStandardColours[3], (Rgb{0, 170, 170}));
  EXPECT_EQ(kStandardColours[8], (Rgb{85, 85, 85}));
  EXPECT_EQ(kStandardColours[14], (Rgb{255, 255, 85}));

  fb.SetPalette(1, 8);
  // The background colour changes what entry 0 shows. Pixel (11, 10), never drawn on, therefore
  // still reads 0 yet shows the colour of entry 3.
  fb.SetBkColor(3);
  fb.SetColor(1);
  fb.PutPixel(10, 10, 1);
  EXPECT_EQ(fb.Pixel(10, 10), 1);
  EXPECT_EQ(fb.PixelRgb(10, 10), (Rgb{85, 85, 85}));
  EXPECT_EQ(fb.Pixel(11, 10), 0);
  EXPECT_EQ(fb.PixelRgb(11, 10), (Rgb{0, 170, 170}));
  // Remapping an entry changes what its pixels show, not the pixels.
  fb.SetPalette(1, 14);
  EXPECT_EQ(fb.Pixel(10, 10), 1);
  EXPECT_EQ(fb.PixelRgb(10, 10), (Rgb{255, 255, 85}));
}

TEST(Framebuffer, NormalLinesAreOnePixelAndThickLinesThreeCentred) {
  Framebuffer fb;
  fb.SetColor(1);
  fb.Line(10, 10, 20, 10);
  fb.SetLineStyle(LineThickness::Thick);
  // The thick line goes through MoveTo and LineTo, to check as well that the current position ends
  // at the line's far end.
  fb.MoveTo(100, 50);
  fb.LineTo(100, 60);
  EXPECT_EQ(fb.GetX(), 100);
  EXPECT_EQ(fb.GetY(), 60);
  fb.SetLineStyle(LineThickness::Normal);
  fb.Line(200, 200, 210, 205);  // a slope: both ends and one pixel per column

  const Box thin = InkBox(fb, 1, 0, 0, 50, 30);
  EXPECT_EQ(thin.left, 10);
  EXPECT_EQ(thin.right, 20);
  EXPECT_EQ(thin.top, 10);
  EXPECT_EQ(thin.bottom, 10);
  // The search area keeps clear of the two other lines, which use the same entry and would widen
  // the box.
  const Box thick = InkBox(fb, 1, 80, 40, 120, 80);
  EXPECT_EQ(thick.left, 99);
  EXPECT_EQ(thick.right, 101);
  EXPECT_EQ(thick.top, 49);
  EXPECT_EQ(thick.bottom, 61);
  // The thin line covers columns 10 to 20, 11 pixels. The thick one is 3 columns wide and reaches
  // one row past both ends, rows 49 to 61, so 3 * 13 = 39. The slope has one pixel in each of 11
  // columns. Together that is 61.
  EXPECT_EQ(CountInk(fb, 1), 11 + 3 * 13 + 11);
  EXPECT_EQ(fb.Pixel(200, 200), 1);
  EXPECT_EQ(fb.Pixel(210, 205), 1);
  for (int x = 200; x <= 210; ++x) {
    const Box column = InkBox(fb, 1, x, 190, x, 215);
    EXPECT_EQ(column.top, column.bottom) << x;
  }
}

TEST(Framebuffer, DrawingAreaOffsetsAndClips) {
  Framebuffer fb;
  fb.SetColor(2);
  fb.SetViewport(100, 100, 199, 149, true);
  fb.Line(-50, 10, 300, 10);  // crosses the whole area and beyond
  // Falls on screen column 99, one left of the area, and must leave no ink. The next point lands
  // on the area's corner (100, 100).
  fb.PutPixel(-1, 0, 2);
  fb.PutPixel(0, 0, 2);
  Box box = InkBox(fb, 2);
  EXPECT_EQ(box.left, 100);
  EXPECT_EQ(box.right, 199);
  EXPECT_EQ(box.top, 100);
  EXPECT_EQ(box.bottom, 110);
  // The clipped line fills columns 100 to 199 of row 110, 100 pixels, and the corner point adds
  // one.
  EXPECT_EQ(CountInk(fb, 2), 101);

  fb.SetViewport(100, 100, 199, 149, false);  // offsets stay, the screen edge still clips
  fb.SetColor(4);
  // With the offset the line runs from column -100 to 1000 on row 120, so only the screen's own
  // edges cut it.
  fb.Line(-200, 20, 900, 20);
  box = InkBox(fb, 4);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, kGraphicsWidth - 1);
  EXPECT_EQ(box.top, 120);

  fb.SetViewport(10, 10, 5, 5, true);  // refused: the area stays as it was
  fb.SetColor(5);
  // Shows which origin is in force: (100, 100) if the earlier area stayed, (10, 10) if the new one
  // had been taken.
  fb.PutPixel(0, 0, 5);
  EXPECT_EQ(fb.Pixel(100, 100), 5);
}

// "HIH" in the small font: capitals from -12 to +9 units, the outer stems 4 units inside
// the advance of each H (22 units); at size 6 a unit is half a pixel.
TEST(Framebuffer, TextIsPlacedByItsAdvanceWidthAndCapitalsBand) {
  struct Case {
    HorizontalJustify h;
    VerticalJustify v;
    double inkLeft, inkTop;  // expected, from the font's units
  };
  const double s = 0.5;
  // (22 + 8 + 22) * 0.5 = 26 pixels; the height of the capitals is 21 * 0.5 = 10.5.
  const double width = (22 + 8 + 22) * s;  // H I H
  const double capHeight = 21 * s;
  const Case cases[] = {
      {HorizontalJustify::Left, VerticalJustify::Top, 320 + 4 * s, 240},
      {HorizontalJustify::Centre, VerticalJustify::Centre, 320 - width / 2 + 4 * s,
       240 - capHeight / 2},
      {HorizontalJustify::Right, VerticalJustify::Bottom, 320 - width + 4 * s, 240 - capHeight},
  };
  // The expected left edge of the ink is 322 for Left, 320 - 13 + 2 = 309 for Centre and 320 - 26
  // + 2 = 296 for Right. The tops are 240, 234.75 and 229.5. A new framebuffer for each case keeps
  // their ink apart.
  for (const Case& c : cases) {
    Framebuffer fb;
    ASSERT_TRUE(fb.FontLoaded()) << "the Hershey fonts (hershey-fonts-data) are needed";
    fb.SetColor(1);
    fb.SetTextStyle(GraphicsFont::Small, 6);
    fb.SetTextJustify(c.h, c.v);
    EXPECT_DOUBLE_EQ(fb.TextWidth("HIH"), width);
    EXPECT_DOUBLE_EQ(fb.TextHeight(), capHeight);
    fb.OutTextXY(320, 240, "HIH");
    const Box ink = InkBox(fb, 1);
    EXPECT_NEAR(ink.left, c.inkLeft, 1) << static_cast<int>(c.h);
    // The ink is narrower than the advance width by the 4 empty units before the first stem and
    // the 4 after the last, 4 pixels in all at this scale.
    EXPECT_NEAR(ink.right, c.inkLeft + width - 8 * s, 1) << static_cast<int>(c.h);
    EXPECT_NEAR(ink.top, c.inkTop, 1) << static_cast<int>(c.v);
    EXPECT_NEAR(ink.bottom, c.inkTop + capHeight, 1) << static_cast<int>(c.v);
  }
}

TEST(Framebuffer, TextScalesWithSizeAndFontAndIsClipped) {
  auto capInk = [](GraphicsFont font, int size) {
    Framebuffer fb;
    fb.SetColor(1);
    fb.SetTextStyle(font, size);
    fb.OutTextXY(100, 100, "H");
    return InkBox(fb, 1);
  };
  const Box small5 = capInk(GraphicsFont::Small, 5), small10 = capInk(GraphicsFont::Small, 10);
  const Box triplex3 = capInk(GraphicsFont::Triplex, 3);
  const Box gothic6 = capInk(GraphicsFont::Gothic, 6);
  // The small font scales by size / 12 and the triplex font by size / 6, so capitals of 21 units
  // come to 8.75, 17.5 and 10.5 pixels. The tolerance of 1 covers rounding to whole pixels.
  EXPECT_NEAR(small5.bottom - small5.top, 21 * 5 / 12.0, 1);
  EXPECT_NEAR(small10.bottom - small10.top, 21 * 10 / 12.0, 1);
  EXPECT_NEAR(triplex3.bottom - triplex3.top, 21 * 3 / 6.0, 1);
  EXPECT_FALSE(gothic6.Empty());

  Framebuffer fb;
  fb.SetColor(1);
  // The area starts at (0, 0), so the text keeps its place and only the right edge cuts it. At 10
  // / 12 the stems of the H lie near columns 103 and 115, which puts the cut at 104 through the
  // crossbar.
  fb.SetViewport(0, 0, 104, 479, true);
  fb.SetTextStyle(GraphicsFont::Small, 10);
  fb.OutTextXY(100, 100, "H");
  const Box clipped = InkBox(fb, 1);
  EXPECT_EQ(clipped.right, 104);
  EXPECT_EQ(clipped.top, small10.top);
}

TEST(Framebuffer, WithoutFontsTextDrawsNothingAndTheRestGoesOn) {
  // Both font directories are missing, so there is nothing to fall back on.
  Framebuffer fb("/nonexistent-vortan-fonts", "/nonexistent-vortan-fonts");
  fb.SetColor(1);
  fb.SetTextStyle(GraphicsFont::Triplex, 3);
  EXPECT_FALSE(fb.FontLoaded());
  fb.OutTextXY(320, 240, "VORTAN");
  EXPECT_EQ(fb.TextWidth("VORTAN"), 0);
  EXPECT_EQ(CountInk(fb, 1), 0);
  fb.Line(0, 0, 9, 0);
  EXPECT_EQ(CountInk(fb, 1), 10);
}

}  // namespace
}  // namespace vortan
