#pragma once
// The 640x480 16-colour graphics screen as a model: pixels hold palette entries, the palette
// maps them onto the standard 16 colours, and the drawing operations (drawing area with
// clipping, lines, stroke-font text) write into it. Front ends show it; tests read it back.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stroke_font.h"

namespace vortan {

inline constexpr int kGraphicsWidth = 640;
inline constexpr int kGraphicsHeight = 480;
inline constexpr int kPaletteSize = 16;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

/// The standard 16 colours: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,
/// 7 light grey, 8 dark grey, 9 to 15 the light forms, 14 yellow, 15 white.
extern const std::array<Rgb, kPaletteSize> kStandardColours;

/// Stroke fonts by the numbers the program selects them with.
enum class GraphicsFont { Triplex = 1, Small = 2, Gothic = 4 };
/// The font file of each font (Hershey .jhf), looked up by Framebuffer's font directory.
std::string_view FontFileName(GraphicsFont font);

enum class LineThickness { Normal = 1, Thick = 3 };
enum class HorizontalJustify { Left, Centre, Right };
enum class VerticalJustify { Bottom, Centre, Top };

class Framebuffer {
 public:
  /// A cleared screen with the standard palette, the whole screen as drawing area with
  /// clipping, normal solid lines, drawing colour 15, text left/top in the small font at
  /// size 1. Fonts are loaded on first use from fontDirectory, or else from the system's
  /// font directory; a font that cannot be loaded draws nothing.
  /// The picture is held at width x height pixels (by default the 640x480 of the graphics
  /// mode): drawing coordinates stay those of 640x480 and are scaled onto the pixels, lines
  /// and text strokes at least one pixel wide, so that a smaller picture is drawn at its size
  /// rather than shrunk from a larger one.
  explicit Framebuffer(std::string fontDirectory = {},
                       std::string systemFontDirectory = std::string(kSystemFontDirectory),
                       int width = kGraphicsWidth, int height = kGraphicsHeight);
  ~Framebuffer();
  Framebuffer(const Framebuffer&) = delete;
  Framebuffer& operator=(const Framebuffer&) = delete;

  // Drawing area, in screen coordinates; drawing coordinates are then relative to its top
  // left corner. With clip on, nothing is drawn outside it; off the screen never is.
  void SetViewport(int x1, int y1, int x2, int y2, bool clip);

  /// Palette entry (0..15) shows standard colour `colour` (0..15).
  void SetPalette(int entry, int colour);
  /// The background, entry 0, shows what palette entry `entry` shows now.
  void SetBkColor(int entry);
  void SetColor(int entry) { colour_ = static_cast<std::uint8_t>(entry & 15); }

  /// Solid lines only; thick lines are three pixels wide, centred on the line.
  void SetLineStyle(LineThickness thickness) { thickness_ = thickness; }
  void MoveTo(int x, int y);
  void LineTo(int x, int y);  // draws, and moves to the end point
  void Line(int x1, int y1, int x2, int y2);
  void PutPixel(int x, int y, int entry);
  int GetX() const { return cpX_; }
  int GetY() const { return cpY_; }

  /// Horizontal text in a stroke font. Size n draws the font at n/6 pixel per font unit for
  /// triplex and n/12 for small and gothic (small and gothic capitals are 1.75 px high per
  /// size step, triplex capitals 3.5 px). Text strokes are one pixel wide whatever the line
  /// thickness.
  void SetTextStyle(GraphicsFont font, int size);
  void SetTextJustify(HorizontalJustify horizontal, VerticalJustify vertical);
  /// Draws text (code page 437; characters without a glyph are skipped) placed on (x, y):
  /// horizontally its advance width starts at, is centred on, or ends at x; vertically the
  /// capitals' band (cap top to baseline) has its bottom, centre or top on y.
  void OutTextXY(int x, int y, std::string_view text);
  /// Sum of the glyphs' advance widths, in pixels; 0 when the font is not loaded.
  double TextWidth(std::string_view text);
  /// Height of the capitals' band in pixels.
  double TextHeight() const;
  /// False when the current font could not be loaded.
  bool FontLoaded();

  // Reading back, in the picture's own pixels (screen coordinates at 640x480).
  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint8_t Pixel(int x, int y) const { return pixels_[Index(x, y)]; }
  Rgb PixelRgb(int x, int y) const { return PaletteRgb(Pixel(x, y)); }
  Rgb PaletteRgb(int entry) const { return kStandardColours[palette_[entry & 15]]; }

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }
  // The picture's pixel of a screen coordinate (the pixel whose centre is nearest).
  int DeviceX(double x) const;
  int DeviceY(double y) const;
  void Plot(int x, int y);  // the picture's pixels, current colour, clipped
  void DeviceLine(int x1, int y1, int x2, int y2, int width);  // the picture's pixels

  int width_, height_;
  int lineWidth_;  // a thick line's width in the picture's pixels
  const StrokeFont* CurrentFont();
  double Scale() const;

  std::vector<std::uint8_t> pixels_;
  std::array<std::uint8_t, kPaletteSize> palette_{};
  int vpLeft_ = 0, vpTop_ = 0, vpRight_ = kGraphicsWidth - 1, vpBottom_ = kGraphicsHeight - 1;
  bool clip_ = true;
  int cpX_ = 0, cpY_ = 0;
  std::uint8_t colour_ = 15;
  LineThickness thickness_ = LineThickness::Normal;
  GraphicsFont font_ = GraphicsFont::Small;
  int textSize_ = 1;
  HorizontalJustify hJustify_ = HorizontalJustify::Left;
  VerticalJustify vJustify_ = VerticalJustify::Top;
  std::string fontDirectory_, systemFontDirectory_;
  std::array<std::unique_ptr<StrokeFont>, 5> fonts_;  // by GraphicsFont number
  std::array<bool, 5> fontTried_{};
};

}  // namespace vortan
