// The PNG writer the tests save the framebuffer's pictures with, read back pixel for pixel.
#include "support/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "platform/framebuffer.h"
#include "support/scratch_dir.h"

namespace vortan {
namespace {

// Draws a few pixels, saves them and compares the colours shown rather than entry numbers, so a
// palette written wrongly fails as surely as a misplaced pixel.
TEST(PngWriter, SavesThePixelsAsTheyShow) {
  Framebuffer fb;
  fb.SetPalette(1, 8);
  fb.SetBkColor(3);
  fb.SetColor(1);
  fb.Line(0, 0, 639, 479);
  // Column 639 is odd, so this pixel belongs in the low half of its byte; with the halves swapped
  // it would come back at 638.
  fb.PutPixel(639, 0, 14);
  fb.PutPixel(1, 0, 1);
  testing::ScratchDir dir;
  const std::string path = dir.path() + "/shot.png";
  ASSERT_TRUE(SavePng(fb, path));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  // Set after the header is read, this makes libpng expand palette entries to three bytes a pixel.
  image.format = PNG_FORMAT_RGB;
  ASSERT_EQ(image.width, static_cast<unsigned>(kGraphicsWidth));
  ASSERT_EQ(image.height, static_cast<unsigned>(kGraphicsHeight));
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  for (int y = 0; y < kGraphicsHeight; ++y)
    for (int x = 0; x < kGraphicsWidth; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * kGraphicsWidth + x) * 3;
      ASSERT_EQ((Rgb{rgb[at], rgb[at + 1], rgb[at + 2]}), fb.PixelRgb(x, y)) << x << "," << y;
    }
  // The missing directory makes fopen fail, before libpng is involved.
  EXPECT_FALSE(SavePng(fb, dir.path() + "/no/such/dir/shot.png"));
}

}  // namespace
}  // namespace vortan
