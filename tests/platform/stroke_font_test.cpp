// Stroke font files: parsing, wrapped glyph lines, refused text, and which file is found.
#include "platform/stroke_font.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/scratch_dir.h"

namespace vortan {
namespace {

// Binary mode keeps line endings as they are in the file. A file that cannot be opened gives an
// empty string, which the caller checks for.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(StrokeFont, ParsesBoundsStrokesAndPenUps) {
  // 'space' with bounds only; '!' with a vertical stroke, a pen-up and a horizontal stroke.
  const auto font = StrokeFont::Parse(
      "12345  1JZ\n"
      "  700  6JZRFR[ RNMVM\n");
  ASSERT_TRUE(font);
  const StrokeGlyph* space = font->Glyph(' ');
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->Advance(), 16);
  EXPECT_TRUE(space->strokes.empty());
  const StrokeGlyph* bang = font->Glyph('!');
  ASSERT_NE(bang, nullptr);
  EXPECT_EQ(bang->left, -8);
  EXPECT_EQ(bang->right, 8);
  ASSERT_EQ(bang->strokes.size(), 2u);
  // RF and R[ give (0, -12) and (0, 9); after the pen-up, NM and VM give (-4, -5) and (4, -5).
  EXPECT_EQ(bang->strokes[0], (std::vector<StrokePoint>{{0, -12}, {0, 9}}));
  EXPECT_EQ(bang->strokes[1], (std::vector<StrokePoint>{{-4, -5}, {4, -5}}));
  // Glyphs are assigned by line order from the space on, so two lines define only ' ' and '!'. The
  // other two codes lie outside the font's range.
  EXPECT_EQ(font->Glyph('"'), nullptr);
  EXPECT_EQ(font->Glyph(200), nullptr);
  EXPECT_EQ(font->Glyph('\n'), nullptr);
}

TEST(StrokeFont, LongGlyphsWrappedOverLinesReadAsUnwrapped) {
  // Every system font wrapped at 72 columns, the way long glyphs come in some files.
  for (const char* name : {"rowmant.jhf", "rowmans.jhf", "gothiceng.jhf"}) {
    const std::string text = ReadAll(std::string(kSystemFontDirectory) + "/" + name);
    ASSERT_FALSE(text.empty()) << name;
    std::string wrapped;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      for (std::size_t at = 0; at < line.size(); at += 72) wrapped += line.substr(at, 72) + "\r\n";
    }
    // Without wrapping, 96 lines would grow by exactly one carriage return each.
    ASSERT_NE(wrapped.size(), text.size() + 96);  // some glyph lines did wrap
    const auto plain = StrokeFont::Parse(text), rewrapped = StrokeFont::Parse(wrapped);
    // Both fonts must have parsed before the loop dereferences them.
    ASSERT_TRUE(plain && rewrapped) << name;
    for (int c = StrokeFont::kFirstChar; c <= StrokeFont::kLastChar; ++c) {
      const auto ch = static_cast<std::uint8_t>(c);
      ASSERT_NE(plain->Glyph(ch), nullptr) << name << " " << c;
      ASSERT_NE(rewrapped->Glyph(ch), nullptr) << name << " " << c;
      EXPECT_EQ(plain->Glyph(ch)->left, rewrapped->Glyph(ch)->left);
      EXPECT_EQ(plain->Glyph(ch)->right, rewrapped->Glyph(ch)->right);
      EXPECT_EQ(plain->Glyph(ch)->strokes, rewrapped->Glyph(ch)->strokes) << name << " " << c;
    }
  }
}

TEST(StrokeFont, MalformedTextIsRefused) {
  // In turn: no text, blank lines only, a count that is not a number, a count of 4 with just two
  // pairs present, and a line too short for its header.
  for (const char* text : {"", "\n\n", "12345 xx JZ\n", "12345  4JZRF\n", "123\n"})
    EXPECT_FALSE(StrokeFont::Parse(text)) << text;
}

TEST(StrokeFont, AFontInThePreferredDirectoryWinsWhateverItsCase) {
  testing::ScratchDir dir;
  // Holds only two glyphs, so the missing '"' below proves that this file was loaded and not the
  // system's complete font.
  dir.Write("ROWMANS.JHF", "12345  1JZ\n  700  3JZRFR[\n");
  const auto own = LoadStrokeFont("rowmans.jhf", dir.path());
  ASSERT_TRUE(own);
  ASSERT_NE(own->Glyph('!'), nullptr);
  EXPECT_EQ(own->Glyph('!')->strokes.size(), 1u);
  EXPECT_EQ(own->Glyph('"'), nullptr);

  // Not in the preferred directory, or unreadable there: the system's font.
  dir.Write("rowmant.jhf", "garbage\n");
  // The first name exists in the preferred directory but does not parse, the second is not there;
  // both must lead to the system's file.
  for (const char* name : {"rowmant.jhf", "gothiceng.jhf"}) {
    const auto system = LoadStrokeFont(name, dir.path());
    ASSERT_TRUE(system) << name;
    EXPECT_NE(system->Glyph('~'), nullptr) << name;
  }
  // Neither directory has this name, so the result is empty.
  EXPECT_FALSE(LoadStrokeFont("nosuchfont.jhf", dir.path()));
}

}  // namespace
}  // namespace vortan
