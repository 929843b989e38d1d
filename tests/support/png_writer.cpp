/*
 * Packs the framebuffer two pixels to a byte and writes it row by row through libpng, with the
 * palette as the framebuffer shows it. libpng reports errors by jumping, so a failure in any write
 * call lands in one branch that frees its structs and closes the file.
 */
#include "support/png_writer.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/framebuffer.h"

namespace vortan {

bool SavePng(const Framebuffer& framebuffer, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // A null info covers both failed allocations; png_destroy_write_struct accepts a png that is
  // itself null.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    return false;
  }
  // Everything the jump can skip lives above this point, so nothing is left half-built.
  std::vector<png_byte> row((kGraphicsWidth + 1) / 2);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kGraphicsWidth, kGraphicsHeight, 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Bit depth 4 allows at most 16 entries.
  png_color palette[kPaletteSize];
  for (int i = 0; i < kPaletteSize; ++i) {
    const Rgb c = framebuffer.PaletteRgb(i);
    palette[i] = {c.r, c.g, c.b};
  }
  png_set_PLTE(png, info, palette, kPaletteSize);
  png_write_info(png, info);
  for (int y = 0; y < kGraphicsHeight; ++y) {
    // The left pixel takes the high four bits: entries 1 and 14 pack to 0x1E. Reading x + 1 needs
    // an even width.
    for (int x = 0; x < kGraphicsWidth; x += 2)
      row[static_cast<std::size_t>(x / 2)] =
          static_cast<png_byte>(framebuffer.Pixel(x, y) << 4 | framebuffer.Pixel(x + 1, y));
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered bytes, so a full disk may show only here.
  return std::fclose(file) == 0;
}

}  // namespace vortan
