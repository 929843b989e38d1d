/*
 * Takes decimals from text to text: Parse fills a Decimal and reports whether the text was
 * acceptable, Multiply does the same for a product, and ToText gives the form that is compared.
 * Where a value is used afterwards, a failed Parse or Multiply ends the test at once.
 */
#include "factors/decimal.h"

#include <gtest/gtest.h>

namespace vortan::factors {
namespace {

TEST(Decimal, ReadsAndWritesTheShortestTextWithALeadingZero) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {{"0", "0"},        {"1", "1"},         {"1.4", "1.4"},
                        {"1.40", "1.4"},   {"0.05", "0.05"},   {"2.000000", "2"},
                        {"000.5", "0.5"},  {"1.35", "1.35"},   {"0.000001", "0.000001"},
                        {"999999.999999", "999999.999999"}};
  for (const Case& c : cases) {
    Decimal d;
    ASSERT_TRUE(Decimal::Parse(c.text, d)) << c.text;
    EXPECT_EQ(d.ToText(), c.written) << c.text;
  }
}

TEST(Decimal, RefusesWhatIsNotAPlainDecimal) {
  // At most six digits may follow the point: 0.0000001 has seven and is refused, while 0.000001 is
  // read in the test above. Likewise 999999.999999 is read and 1000000 is not.
  for (const char* text : {"", ".5", "5.", "-1", "+1", "1e2", "1,5", "1.2.3", " 1", "1 ",
                           "0.0000001", "1000000", "0x1", "1..2"}) {
    Decimal d;
    EXPECT_FALSE(Decimal::Parse(text, d)) << '"' << text << '"';
  }
}

TEST(Decimal, MultipliesExactly) {
  struct Case {
    const char *a, *b, *product;
  };
  // Each product by hand: 14 x 6 = 84 hundredths; 85 x 135 = 11475 ten-thousandths; ...
  const Case cases[] = {{"1.4", "0.6", "0.84"},   {"0.85", "1.35", "1.1475"},
                        {"1.5", "0.7", "1.05"},   {"1.2", "0.6", "0.72"},
                        {"1.5", "0", "0"},        {"0.1", "0.1", "0.01"},
                        {"2", "0.5", "1"},        {"0.000001", "0.000001", "0.000000000001"}};
  for (const Case& c : cases) {
    Decimal a, b, p;
    ASSERT_TRUE(Decimal::Parse(c.a, a));
    ASSERT_TRUE(Decimal::Parse(c.b, b));
    ASSERT_TRUE(Decimal::Multiply(a, b, p));
    // The smallest product has twelve decimals, more than Parse accepts, so products are compared
    // as text.
    EXPECT_EQ(p.ToText(), c.product) << c.a << " x " << c.b;
  }
}

TEST(Decimal, EqualValuesCompareEqualWhateverTheirText) {
  Decimal a, b, c;
  ASSERT_TRUE(Decimal::Parse("0.50", a));
  ASSERT_TRUE(Decimal::Parse("0.5", b));
  ASSERT_TRUE(Decimal::Parse("0.49", c));
  EXPECT_EQ(a, b);
  EXPECT_TRUE(c < a);
  EXPECT_FALSE(a < b);
  // The arguments are the digits and the number of decimals: 2 against 2.000001, then 2.000000
  // against 2, which are equal, so neither is less.
  EXPECT_TRUE(Decimal(2, 0) < Decimal(2000001, 6));
  EXPECT_FALSE(Decimal(2000000, 6) < Decimal(2, 0));
}

}  // namespace
}  // namespace vortan::factors
