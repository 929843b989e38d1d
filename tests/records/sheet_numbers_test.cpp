// The worksheets' number texts made exact: for values of 40 significant bits (six-byte reals
// and small integers) written as "%.16G" (the C library's, as libxlsxwriter writes them), the
// new text reads back as the value itself, where the sixteen digits often read back as a
// neighbour; everything that is not such a text in a numeric cell is left as it is.
#include "records/sheet_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vortan::records {
namespace {

std::string Sixteen(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.16G", v);
  return text;
}

std::size_t SignificantDigits(const std::string& text) {
  std::size_t digits = 0;
  bool leading = true;
  for (char c : text) {
    if (c == 'E') break;
    if (c < '0' || c > '9') continue;
    if (c != '0') leading = false;
    if (!leading) ++digits;
  }
  return digits;
}

/// Values m * 2^k of exactly 40 significant bits over some sixty binary orders of magnitude,
/// both signs, from a fixed sequence; and the integers and special values of the sheets.
std::vector<double> FortyBitValues() {
  std::vector<double> values = {0.0,  -0.0, 1,     2,    50,  32767, 1099511627775.0 /* 2^40-1 */,
                                -3.5, 0.5,  std::ldexp(1.0, 70), std::ldexp(1.0, -100),
                                std::ldexp(1.0, 126) * (2 - std::ldexp(1.0, -39))};
  std::uint64_t state = 20261223;
  for (int i = 0; i < 3000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const std::uint64_t fraction = (state >> 20) & ((std::uint64_t{1} << 39) - 1);
    const std::uint64_t m = (std::uint64_t{1} << 39) | fraction;
    const int k = -60 + i % 60;  // about 1e-6 to 1e6
    const double v = std::ldexp(static_cast<double>(m), k - 39);  // exact: m < 2^53
    values.push_back((state >> 63) != 0 ? -v : v);
  }
  return values;
}

TEST(SheetNumbers, TheSixteenDigitsOfAFortyBitValueGiveTheValueItself) {
  int misread = 0;  // texts of sixteen digits that read back as another double
  for (const double v : FortyBitValues()) {
    const std::string text = Sixteen(v);
    if (std::strtod(text.c_str(), nullptr) != v) ++misread;
    const std::optional<std::string> exact = ExactNumberText(text);
    ASSERT_TRUE(exact.has_value()) << text;
    const double back = std::strtod(exact->c_str(), nullptr);
    EXPECT_EQ(back, v) << text << " -> " << *exact;
    EXPECT_EQ(std::signbit(back), std::signbit(v)) << text;
    EXPECT_LE(SignificantDigits(*exact), 17u) << *exact;
    EXPECT_EQ(exact->find('e'), std::string::npos) << *exact;
  }
  // The fault mended here is common: about two texts in five in this range.
  EXPECT_GT(misread, 900);
}

TEST(SheetNumbers, TextsThatAreNotTheLibrarysForAFortyBitValueAreLeft) {
  const std::string tooLong(40, '1');
  for (const std::string& text :
       {std::string(), std::string("0.1") /* 0.1 is no six-byte value */,
        std::string("0.10000000000000001"),
        std::string("128.84199999994598") /* exact already, and not 16 digits */,
        std::string("1.180591620717411e+21") /* the library writes E */, std::string("1.5x"),
        std::string(" 1"), std::string("1 "), std::string("+1"), std::string("1,5"),
        std::string("inf"), std::string("nan"), std::string("1E+400"), std::string("0x1p3"),
        tooLong}) {
    EXPECT_FALSE(ExactNumberText(text).has_value()) << '"' << text << '"';
  }
}

TEST(SheetNumbers, OnlyTheValuesOfNumericCellsAreGivenAnewFedWholeOrInPieces) {
  // A value whose sixteen digits read back as another double.
  double v = 0;
  for (const double candidate : FortyBitValues()) {
    if (std::strtod(Sixteen(candidate).c_str(), nullptr) != candidate) {
      v = candidate;
      break;
    }
  }
  ASSERT_NE(v, 0);
  const std::string n = Sixteen(v);
  const std::string e = ExactNumberText(n).value();
  ASSERT_NE(n, e);
  // {N}: the library's text; {E}: the exact text where it belongs.
  const std::string in =
      "<?xml version=\"1.0\"?><worksheet><sheetData><row r=\"2\">"
      "<c r=\"A2\"><v>{N}</v></c>"                           // a number
      "<c r=\"B2\" s=\"1\"><v>{N}</v></c>"                   // a number with a format
      "<c r=\"C2\" t=\"n\"><v>{N}</v></c>"                   // typed a number
      "<c r='D2' s='1' t='n'><v>{N}</v></c>"                 // quoted with apostrophes
      "<c r=\"E2\" x=\"a>b\"><v>{N}</v></c>"                 // a '>' in an attribute
      "<c r=\"F2\" t=\"s\"><v>{N}</v></c>"                   // a shared string's index
      "<c r=\"G2\" t=\"inlineStr\"><is><t>{N}</t></is></c>"  // a text
      "<c r=\"H2\" t=\"str\"><f>A2</f><v>{N}</v></c>"        // a formula's text
      "<c r=\"I2\"><f>A2</f><v>{N}</v></c>"                  // a formula's number
      "<c r=\"J2\"/><v>{N}</v>"                              // a value in no cell
      "<c r=\"K2\"><v>{N}x</v></c>"                          // not a number
      "</row></sheetData></worksheet>";
  std::string expected = in;
  for (int k = 0; k < 5; ++k) expected.replace(expected.find("{N}"), 3, e);
  auto fill = [&](std::string text) {
    for (std::size_t at; (at = text.find("{N}")) != std::string::npos;) text.replace(at, 3, n);
    return text;
  };
  const std::string xml = fill(in);
  expected = fill(expected);

  SheetNumberRewriter whole;
  std::string out;
  whole.Feed(xml, out);
  whole.Finish(out);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(whole.rewritten(), 5u);
  EXPECT_EQ(whole.left(), 1u);
  for (std::size_t piece = 1; piece <= 29; ++piece) {
    SCOPED_TRACE(piece);
    SheetNumberRewriter pieces;
    std::string got;
    for (std::size_t at = 0; at < xml.size(); at += piece)
      pieces.Feed(std::string_view(xml).substr(at, piece), got);
    pieces.Finish(got);
    EXPECT_EQ(got, expected);
  }
  // Finish leaves it ready for another sheet; an unended value goes out as it was.
  out.clear();
  whole.Feed("<c r=\"A1\"><v>" + n, out);
  whole.Finish(out);
  EXPECT_EQ(out, "<c r=\"A1\"><v>" + n);
  out.clear();
  whole.Feed("<v>" + n + "</v>", out);
  whole.Finish(out);
  EXPECT_EQ(out, "<v>" + n + "</v>");
}

}  // namespace
}  // namespace vortan::records
