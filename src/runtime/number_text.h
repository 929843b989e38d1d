#pragma once
// Text forms of numbers: writing integers and reals with widths and decimals, converting
// texts to numbers, and reading numbers and texts from any character source.
//   Real6ToText(0.1 read, 4) -> "0.1000"   PadLeft("0.1000", 10) -> "    0.1000"
//   TextToInteger("$10") -> 16             TextToReal6("1.5E+2") -> 150
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/char_source.h"
#include "runtime/real6.h"

namespace vortan {

std::string IntegerToText(std::int32_t n);
/// Fixed-point form with d decimals (d above 11 counts as 11).
std::string Real6ToText(real6 x, int decimals);

/// Room enough for any text of Real6ToText (a sign, 39 integer digits, the point and 11
/// decimals) and of IntegerToText.
inline constexpr std::size_t kMaxReal6TextLength = 64;
/// IntegerToText and Real6ToText into out (kMaxReal6TextLength characters of room), without
/// allocating: they return the length of the text.
std::size_t IntegerToChars(std::int32_t n, char* out);
std::size_t Real6ToChars(const real6& x, int decimals, char* out);
/// FormatInteger and FormatReal into out, which needs room for the width or
/// kMaxReal6TextLength characters, whichever is more; they return the length.
std::size_t FormatIntegerTo(std::int32_t n, int width, char* out);
std::size_t FormatRealTo(const real6& x, int width, int decimals, char* out);
/// FormatRealTo for count values at once, value i into the slot of kMaxReal6TextLength
/// characters at out + i * kMaxReal6TextLength, its length in lengths[i]; faster than one at
/// a time, as the values' conversions overlap. The width is at most kMaxReal6TextLength.
void FormatRealsTo(const real6* values, std::size_t count, int width, int decimals, char* out,
                   std::uint8_t* lengths);
/// Tests: whether FormatRealsTo may make the listing's fields eight at a time where the
/// processor can (true, as it starts), or four at a time at most, so that both can be checked
/// on one machine.
void AllowWideListingFieldsForTesting(bool allowed);
/// Whether FormatRealsTo makes the listing's fields eight at a time on this machine.
bool WideListingFieldsInUse();
/// Right-aligns text in a field of width characters; a longer text is returned whole.
std::string PadLeft(std::string_view text, int width);
inline std::string FormatInteger(std::int32_t n, int width) {
  return PadLeft(IntegerToText(n), width);
}
/// Real6ToText right-aligned in a field of width characters; FormatRealTo as a string.
std::string FormatReal(real6 x, int width, int decimals);

/// The value of a hexadecimal digit (either case), -1 for any other character.
int HexDigitValue(char c);

/// false when t is not a number.
bool TextToInteger(std::string_view t, std::int32_t& result);
bool TextToReal6(std::string_view t, real6& result);

// Readers. Each does nothing while IoResult is non-zero; a token that is not a number sets
// IoResult to 106 and gives 0. A line ends at CR (an LF right after it belongs to it) or at
// a lone LF. When token is given it receives the token read (as far as it was kept: 32
// characters for an integer, 64 for a real), so a caller can say what was wrong with it.
std::int16_t ReadInteger(CharSource& in, std::string* token = nullptr);
real6 ReadReal(CharSource& in, std::string* token = nullptr);
/// The characters up to the line end or the end of the file, at most maxLength of them.
std::string ReadText(CharSource& in, std::size_t maxLength);
void SkipLine(CharSource& in);

}  // namespace vortan
