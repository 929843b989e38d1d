/*
 * Turns the text of a stroke font file into glyphs and looks them up by character code.
 * LoadStrokeFont finds a path in each directory, then reads and parses them in order; a file that
 * is missing, unreadable or malformed in the preferred directory gives way to the system one.
 * Parse cuts the text into records and hands the coordinate pairs of each to ParseGlyph. A glyph's
 * position in the vector is its only tie to a character, so file order matters.
 */
#include "platform/stroke_font.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/letter_case.h"

namespace vortan {
namespace {

constexpr std::size_t kHeaderLength = 8;  // glyph number in columns 1-5, pair count in 6-8

// Accepts leading spaces only: "  9" gives 9, while "9  " and a blank field give nullopt. The
// caller passes three characters, so the value stays at 999 or below.
std::optional<int> ParseCount(std::string_view field) {
  int value = 0;
  bool digits = false;
  for (char c : field) {
    if (c == ' ' && !digits) continue;
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    digits = true;
  }
  if (!digits) return std::nullopt;
  return value;
}

// Needs at least one pair, which Parse ensures by refusing counts below 1. Coordinates are
// distances from 'R': the bounds "MW" become left -5 and right 5, an advance of 10.
StrokeGlyph ParseGlyph(std::string_view pairs) {
  StrokeGlyph glyph;
  glyph.left = pairs[0] - 'R';
  glyph.right = pairs[1] - 'R';
  std::vector<StrokePoint> stroke;
  for (std::size_t i = 2; i + 1 < pairs.size(); i += 2) {
    // Tested before decoding, since this pair would otherwise become the point (-50, 0).
    if (pairs[i] == ' ' && pairs[i + 1] == 'R') {  // pen up
      if (!stroke.empty()) glyph.strokes.push_back(std::move(stroke));
      stroke.clear();
      continue;
    }
    stroke.push_back({pairs[i] - 'R', pairs[i + 1] - 'R'});
  }
  if (!stroke.empty()) glyph.strokes.push_back(std::move(stroke));
  return glyph;
}

// Only a regular file: opening a FIFO of that name would wait for a writer.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadFile(const std::string& path, std::string& text) {
  if (!IsRegularFile(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return !in.bad();
}

// The path of fileName in directory, matched case-blind (an exact match first); empty when
// the directory has no such file.
std::string FindInDirectory(std::string_view directory, std::string_view fileName) {
  // Also keeps dir.back() below from being called on an empty string.
  if (directory.empty()) return {};
  std::string dir(directory);
  if (dir.back() != '/') dir += '/';
  const std::string exact = dir + std::string(fileName);
  if (IsRegularFile(exact)) return exact;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  while (dirent* entry = readdir(d)) {
    if (SameIgnoringAsciiCase(entry->d_name, fileName)) {
      found = dir + entry->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

std::optional<StrokeFont> StrokeFont::Parse(std::string_view text) {
  StrokeFont font;
  constexpr std::size_t kGlyphCount = kLastChar - kFirstChar + 1;
  std::size_t pos = 0;
  auto nextLine = [&](std::string_view& line) {
    if (pos >= text.size()) return false;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(pos, end - pos);
    // A carriage return left here would be taken for coordinate data when a wrapped glyph is
    // joined.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    return true;
  };
  std::string_view line;
  while (font.glyphs_.size() < kGlyphCount && nextLine(line)) {
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    if (line.size() < kHeaderLength) return std::nullopt;
    const std::optional<int> count = ParseCount(line.substr(5, 3));
    if (!count || *count < 1) return std::nullopt;
    // The count includes the bounds pair: 9 means 18 characters, two for the bounds and 16 for
    // eight points or pen lifts.
    const std::size_t wanted = static_cast<std::size_t>(*count) * 2;
    // A long glyph is wrapped over several lines: the data goes on until it has its pairs.
    std::string pairs(line.substr(kHeaderLength));
    std::string_view more;
    while (pairs.size() < wanted && nextLine(more)) pairs += more;
    if (pairs.size() < wanted) return std::nullopt;
    // Drops whatever follows the counted pairs, such as trailing spaces.
    pairs.resize(wanted);
    font.glyphs_.push_back(ParseGlyph(pairs));
  }
  if (font.glyphs_.empty()) return std::nullopt;
  return font;
}

const StrokeGlyph* StrokeFont::Glyph(std::uint8_t ch) const {
  if (ch < kFirstChar) return nullptr;
  // 'A' (65) is at index 33; a font with fewer glyphs gives nullptr beyond its last. The pointer
  // refers into glyphs_, so it must not outlive the font.
  const std::size_t index = ch - kFirstChar;
  return index < glyphs_.size() ? &glyphs_[index] : nullptr;
}

std::unique_ptr<StrokeFont> LoadStrokeFont(std::string_view fileName,
                                           std::string_view preferredDirectory,
                                           std::string_view systemDirectory) {
  for (const std::string& path : {FindInDirectory(preferredDirectory, fileName),
                                  FindInDirectory(systemDirectory, fileName)}) {
    std::string text;
    if (path.empty() || !ReadFile(path, text)) continue;
    if (std::optional<StrokeFont> font = StrokeFont::Parse(text))
      return std::make_unique<StrokeFont>(std::move(*font));
  }
  return nullptr;
}

}  // namespace vortan
