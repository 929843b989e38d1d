#pragma once
// Code page 437, the character set of the screen, the keyboard and every file the program
// reads or writes, and its mapping to Unicode.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vortan {

extern const std::array<char32_t, 256> kCp437ToUnicode;

/// The code page 437 byte for c; found is false (and '?' returned) when it has none.
std::uint8_t UnicodeToCp437(char32_t c, bool& found);
void AppendUtf8(std::string& out, char32_t c);
/// controlGlyphs: show 0x01-0x1F and 0x7F as their screen glyphs; otherwise pass them through.
std::string Cp437TextToUtf8(std::string_view cp437, bool controlGlyphs);
/// Whether the cell character ch shows as a blank: the blank, NUL and 0xFF.
constexpr bool BlankCell(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }
/// A row of cell characters without its trailing blank cells.
constexpr std::string_view TrimmedRow(std::string_view cp437) {
  while (!cp437.empty() && BlankCell(static_cast<std::uint8_t>(cp437.back())))
    cp437.remove_suffix(1);
  return cp437;
}
/// Decodes one UTF-8 character at pos and advances; false (pos moved by one) when malformed.
bool DecodeUtf8(std::string_view text, std::size_t& pos, char32_t& c);

}  // namespace vortan
