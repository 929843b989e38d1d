#pragma once
// Stroke fonts in the Hershey .jhf form: one glyph per character 32 to 127, each a list of
// pen strokes in font units (y grows downwards, capitals from -12 to +9, the baseline at +9).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vortan {

struct StrokePoint {
  int x = 0, y = 0;
  bool operator==(const StrokePoint&) const = default;
};

struct StrokeGlyph {
  int left = 0, right = 0;  // horizontal bounds; the advance is right - left
  std::vector<std::vector<StrokePoint>> strokes;
  int Advance() const { return right - left; }
};

class StrokeFont {
 public:
  static constexpr int kFirstChar = 32;
  static constexpr int kLastChar = 127;
  // The capitals' band in font units, on which text is centred vertically.
  static constexpr int kCapTop = -12;
  static constexpr int kBaseline = 9;

  /// Parses the text of a .jhf file: glyphs in file order for characters 32 upwards. A glyph
  /// whose pairs run past the end of its line continues on the next line(s). nullopt when
  /// the text holds no glyph or a glyph line is malformed.
  static std::optional<StrokeFont> Parse(std::string_view text);

  /// A glyph for code page 437 character ch, or nullptr when the font has none.
  const StrokeGlyph* Glyph(std::uint8_t ch) const;

 private:
  std::vector<StrokeGlyph> glyphs_;  // index ch - kFirstChar
};

/// The directory of the system's Hershey fonts.
inline constexpr std::string_view kSystemFontDirectory = "/usr/share/hershey-fonts";

/// Loads fileName (e.g. "rowmant.jhf") from preferredDirectory when it holds a readable font
/// of that name in any case, else from systemDirectory. nullptr when neither has one.
std::unique_ptr<StrokeFont> LoadStrokeFont(std::string_view fileName,
                                           std::string_view preferredDirectory,
                                           std::string_view systemDirectory = kSystemFontDirectory);

}  // namespace vortan
