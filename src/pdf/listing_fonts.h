#pragma once
// The printer's monospaced faces: Liberation Mono regular and bold, DejaVu Sans Mono where
// Liberation Mono is missing, and DejaVu Sans Mono again for any character the first face
// lacks (the box-drawing and Greek letters of code page 437).
#include <cairo.h>

#include <array>
#include <string>
#include <unordered_map>

namespace vortan::pdf {

/// Which faces: the printer's monospaced ones, or the proportional ones of prose (DejaVu Sans,
/// Liberation Sans where DejaVu Sans is missing, and Liberation Sans again for what the first
/// lacks).
enum class FontStyle { Monospaced, Proportional };

class ListingFonts {
 public:
  /// Throws cli::Failure when no face is found.
  explicit ListingFonts(FontStyle style = FontStyle::Monospaced);
  ~ListingFonts();
  ListingFonts(const ListingFonts&) = delete;
  ListingFonts& operator=(const ListingFonts&) = delete;

  struct Glyph {
    cairo_font_face_t* face;
    unsigned long index;
  };
  /// The face and glyph for c, emphasised or not; index 0 (the missing glyph) when no face
  /// has it.
  Glyph GlyphFor(char32_t c, bool bold);
  /// The advance of the main face as a fraction of its size (0.6 for Liberation Mono).
  double advance() const { return advance_; }
  const std::string& family() const { return family_; }
  /// The advance of a glyph of this set as a fraction of its size.
  double AdvanceOf(const Glyph& glyph);

 private:
  struct Face {
    void* ftFace = nullptr;  // FT_Face, owned by the cairo face once made
    cairo_font_face_t* cairoFace = nullptr;
    std::unordered_map<char32_t, unsigned long> indices;
    std::array<long, 256> latin{};  // the glyphs of U+0000 to U+00FF; 0 not yet looked up
    unsigned long IndexOf(char32_t c);
    std::unordered_map<unsigned long, double> advances;
  };
  void Load();
  void Release();  // the faces, and the libraries' caches

  // [0] regular and [1] bold of the main family; [2] and [3] of the fallback (may be empty).
  Face faces_[4];
  FontStyle style_;
  double advance_ = 0.6;
  std::string family_;
};

}  // namespace vortan::pdf
