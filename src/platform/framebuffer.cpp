/*
 * Draws lines, dots and stroke-font text into an array of palette entries. Callers' coordinates
 * are relative to the drawing area; its corner is added first, then DeviceX and DeviceY scale the
 * sum to the picture's pixels. All drawing ends in Plot, which clips and stores the current
 * colour. Colours are looked up only on reading back, so a palette change recolours what is
 * already drawn.
 */
#include "platform/framebuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/stroke_font.h"

namespace vortan {

// clang-format off
const std::array<Rgb, kPaletteSize> kStandardColours = {{
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};
// clang-format on

std::string_view FontFileName(GraphicsFont font) {
  switch (font) {
    case GraphicsFont::Triplex:
      return "rowmant.jhf";
    case GraphicsFont::Small:
      return "rowmans.jhf";
    case GraphicsFont::Gothic:
      return "gothiceng.jhf";
  }
  return {};
}

namespace {

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2, where a plain cast would
// cut toward zero.
int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

}  // namespace

// Sizes below 1 become 1. The smaller of the two ratios sets the thick line: at 320x480 it is 0.5,
// and 1.5 rounds to 2 pixels.
Framebuffer::Framebuffer(std::string fontDirectory, std::string systemFontDirectory, int width,
                         int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      lineWidth_(std::max(1, Round(3.0 * std::min(double(width_) / kGraphicsWidth,
                                                   double(height_) / kGraphicsHeight)))) {
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
  fontDirectory_ = std::move(fontDirectory);
  systemFontDirectory_ = std::move(systemFontDirectory);
  for (int i = 0; i < kPaletteSize; ++i) palette_[i] = static_cast<std::uint8_t>(i);
}

int Framebuffer::DeviceX(double x) const {
  // The halves map pixel centres onto each other. At width 640 x is unchanged; at 320, 10 gives
  // 4.75 and 11 gives 5.25, both pixel 5.
  return Round((x + 0.5) * width_ / kGraphicsWidth - 0.5);
}

int Framebuffer::DeviceY(double y) const {
  return Round((y + 0.5) * height_ / kGraphicsHeight - 0.5);
}

Framebuffer::~Framebuffer() = default;

void Framebuffer::SetViewport(int x1, int y1, int x2, int y2, bool clip) {
  // A rectangle that is reversed or leaves the screen is ignored whole: the old area, clipping and
  // current position stay.
  if (x1 < 0 || y1 < 0 || x2 >= kGraphicsWidth || y2 >= kGraphicsHeight || x1 > x2 || y1 > y2)
    return;
  vpLeft_ = x1;
  vpTop_ = y1;
  vpRight_ = x2;
  vpBottom_ = y2;
  clip_ = clip;
  cpX_ = cpY_ = 0;
}

void Framebuffer::SetPalette(int entry, int colour) {
  palette_[entry & 15] = static_cast<std::uint8_t>(colour & 15);
}

// Copies the colour, so a later SetPalette on that entry leaves the background alone.
void Framebuffer::SetBkColor(int entry) { palette_[0] = palette_[entry & 15]; }

void Framebuffer::MoveTo(int x, int y) {
  cpX_ = x;
  cpY_ = y;
}

void Framebuffer::LineTo(int x, int y) {
  Line(cpX_, cpY_, x, y);
  MoveTo(x, y);
}

void Framebuffer::Line(int x1, int y1, int x2, int y2) {
  DeviceLine(DeviceX(x1 + vpLeft_), DeviceY(y1 + vpTop_), DeviceX(x2 + vpLeft_), DeviceY(y2 + vpTop_),
             thickness_ == LineThickness::Thick ? lineWidth_ : 1);
}

void Framebuffer::DeviceLine(int x1, int y1, int x2, int y2, int width) {
  // Bresenham, with a square of the line's width at every pixel for thick lines: as wide
  // across a horizontal or vertical line, and closed corners where lines meet (3x3 at
  // 640x480).
  const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  // Width 3 spans -1 to 1 and width 1 only 0. An even width has its extra pixel to the right and
  // below: width 2 spans 0 to 1.
  const int from = -(width - 1) / 2, to = width / 2;
  int err = dx + dy;
  for (;;) {
    for (int oy = from; oy <= to; ++oy)
      for (int ox = from; ox <= to; ++ox) Plot(x1 + ox, y1 + oy);
    // Tested after plotting, so a line of no length still leaves a dot.
    if (x1 == x2 && y1 == y2) break;
    // Both tests use this one value, so a step may move in x, y or both. From (0,0) to (3,1) the
    // pixels are (0,0), (1,0), (2,1), (3,1).
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

void Framebuffer::PutPixel(int x, int y, int entry) {
  // Plot takes its colour from colour_, so the drawing colour is swapped for the moment and put
  // back.
  const std::uint8_t saved = colour_;
  colour_ = static_cast<std::uint8_t>(entry & 15);
  // The picture's pixels that the screen pixel covers, at least one.
  const int sx = x + vpLeft_, sy = y + vpTop_;
  // Clipped before scaling, because Plot alone could let a neighbour in: at width 320 with a right
  // edge of 10, column 11 also lands on pixel 5.
  if (!clip_ || (sx >= vpLeft_ && sx <= vpRight_ && sy >= vpTop_ && sy <= vpBottom_)) {
    const int left = DeviceX(sx), top = DeviceY(sy);
    // Ends just before the next screen pixel begins: at width 1280, x = 10 covers 21 and 22. At
    // 320 the next one begins on the same pixel, and max keeps that one.
    const int right = std::max(left, DeviceX(sx + 1) - 1), bottom = std::max(top, DeviceY(sy + 1) - 1);
    for (int py = top; py <= bottom; ++py)
      for (int px = left; px <= right; ++px) Plot(px, py);
  }
  colour_ = saved;
}

void Framebuffer::Plot(int x, int y) {
  // Applies with clipping off as well, and keeps Index within pixels_.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  if (clip_ && (x < DeviceX(vpLeft_) || x > DeviceX(vpRight_) || y < DeviceY(vpTop_) ||
                y > DeviceY(vpBottom_)))
    return;
  pixels_[Index(x, y)] = colour_;
}

void Framebuffer::SetTextStyle(GraphicsFont font, int size) {
  font_ = font;
  textSize_ = std::clamp(size, 1, 10);
}

void Framebuffer::SetTextJustify(HorizontalJustify horizontal, VerticalJustify vertical) {
  hJustify_ = horizontal;
  vJustify_ = vertical;
}

const StrokeFont* Framebuffer::CurrentFont() {
  // The enum values 1, 2 and 4 index the five slots directly; a new font number above 4 needs
  // larger arrays.
  const auto n = static_cast<std::size_t>(font_);
  if (!fontTried_[n]) {
    // Set before loading, so a font that failed is not looked for again at each text call.
    fontTried_[n] = true;
    fonts_[n] = LoadStrokeFont(FontFileName(font_), fontDirectory_, systemFontDirectory_);
  }
  return fonts_[n].get();
}

bool Framebuffer::FontLoaded() { return CurrentFont() != nullptr; }

double Framebuffer::Scale() const {
  return textSize_ / (font_ == GraphicsFont::Triplex ? 6.0 : 12.0);
}

double Framebuffer::TextHeight() const {
  return (StrokeFont::kBaseline - StrokeFont::kCapTop) * Scale();
}

double Framebuffer::TextWidth(std::string_view text) {
  const StrokeFont* font = CurrentFont();
  if (font == nullptr) return 0;
  // Skips the same characters as OutTextXY, so centred and right-justified text lines up with what
  // is drawn.
  int units = 0;
  for (char c : text)
    if (const StrokeGlyph* glyph = font->Glyph(static_cast<std::uint8_t>(c)))
      units += glyph->Advance();
  return units * Scale();
}

void Framebuffer::OutTextXY(int x, int y, std::string_view text) {
  const StrokeFont* font = CurrentFont();
  if (font == nullptr) return;
  const double scale = Scale();
  // The pen stays fractional and only finished points are rounded, so errors do not add up: 20
  // units at scale 1/12 advance it by 1.67.
  double penX = x + vpLeft_;
  if (hJustify_ == HorizontalJustify::Centre) penX -= TextWidth(text) / 2;
  if (hJustify_ == HorizontalJustify::Right) penX -= TextWidth(text);
  // The font unit that lands on y.
  double anchor = StrokeFont::kCapTop;
  if (vJustify_ == VerticalJustify::Bottom) anchor = StrokeFont::kBaseline;
  if (vJustify_ == VerticalJustify::Centre)
    anchor = (StrokeFont::kCapTop + StrokeFont::kBaseline) / 2.0;
  const double originY = y + vpTop_ - anchor * scale;

  for (char c : text) {
    const StrokeGlyph* glyph = font->Glyph(static_cast<std::uint8_t>(c));
    if (glyph == nullptr) continue;
    auto toPixel = [&](const StrokePoint& p) {
      return std::pair{DeviceX(penX + (p.x - glyph->left) * scale), DeviceY(originY + p.y * scale)};
    };
    for (const auto& stroke : glyph->strokes) {
      // front() relies on every stroke having a point. One with a single point is a dot, which the
      // loop below would not draw.
      auto [px, py] = toPixel(stroke.front());
      if (stroke.size() == 1) Plot(px, py);
      for (std::size_t i = 1; i < stroke.size(); ++i) {
        auto [qx, qy] = toPixel(stroke[i]);
        DeviceLine(px, py, qx, qy, 1);
        px = qx;
        py = qy;
      }
    }
    penX += glyph->Advance() * scale;
  }
}

}  // namespace vortan
