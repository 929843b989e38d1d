// Real6SumsOfProducts against the chain of Real6Add(sum, Real6Multiply(factor, value)) that
// it stands for, in each of its forms (automatic, which takes the floating form where it can;
// the integer vector form; portable), on values chosen to reach every rule of the two
// operations: zeros with and without stray bytes, exponent gaps around 40, cancellation,
// carries, underflow and overflow, and the edges of the floating form's range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/run_end.h"
#include "runtime/real6.h"
#include "runtime/real6_sums.h"
#include "support/real6_raw.h"

namespace vortan {
namespace {

using Columns = Real6FactorColumns;

using testing::Raw;

/// Values of every kind the file formats can hold, weighted towards the ones that take the
/// operations' special paths.
class Values {
 public:
  explicit Values(unsigned seed) : rng_(seed) {}
  real6 Any() {
    const std::uint64_t fraction = Bits(39);
    const bool negative = (rng_() & 1) != 0;
    switch (rng_() % 10) {
      case 0: return real6{};                                             // zero
      case 1: return Raw(0, fraction, negative);                          // zero, stray bytes
      case 2: return Raw(static_cast<std::uint8_t>(rng_()), fraction, negative);  // any exponent
      case 3: return Raw(static_cast<std::uint8_t>(1 + rng_() % 6), fraction, negative);  // tiny
      case 4: return Raw(static_cast<std::uint8_t>(250 + rng_() % 6), fraction, negative);  // huge
      case 5:
        return Raw(static_cast<std::uint8_t>(129 + rng_() % 3),
                   (rng_() & 1) ? 0 : (std::uint64_t{1} << 39) - 1, negative);
      default:
        return Raw(static_cast<std::uint8_t>(110 + rng_() % 40), fraction, negative);  // forces
    }
  }
  /// Values of one magnitude and both signs, so that a chain cancels or nearly does.
  real6 Near(real6 base) {
    real6 r = base;
    r.bytes[5] ^= static_cast<std::uint8_t>((rng_() & 1) << 7);
    if (rng_() % 3 == 0) r.bytes[1] = static_cast<std::uint8_t>(r.bytes[1] + rng_() % 3 - 1);
    if (rng_() % 4 == 0 && r.bytes[0] > 1 && r.bytes[0] < 255)
      r.bytes[0] = static_cast<std::uint8_t>(r.bytes[0] + rng_() % 3 - 1);
    return r;
  }
  std::uint64_t Bits(int n) {
    return ((std::uint64_t{rng_()} << 32) | rng_()) & ((std::uint64_t{1} << n) - 1);
  }
  std::mt19937& Rng() { return rng_; }

 private:
  std::mt19937 rng_;
};

/// Valgrind runs the tests too, and its processor keeps rounding to nearest when the program
/// asks for rounding toward zero; the program then does without the floating form.
bool UnderValgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

bool FloatingFormTestable() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2") && !UnderValgrind();
#else
  return false;
#endif
}

bool WideFloatingFormTestable() {
#if defined(__x86_64__)
  return FloatingFormTestable() && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
#else
  return false;
#endif
}

/// Every form to test on this machine.
const std::vector<Real6SumsForm>& Forms() {
  static const std::vector<Real6SumsForm> forms = [] {
    std::vector<Real6SumsForm> f = {Real6SumsForm::Automatic, Real6SumsForm::VectorIntegers,
                                    Real6SumsForm::Portable};
    if (FloatingFormTestable()) f.push_back(Real6SumsForm::Floating);
    if (WideFloatingFormTestable()) f.push_back(Real6SumsForm::FloatingWide);
    return f;
  }();
  return forms;
}

const char* Name(Real6SumsForm form) {
  switch (form) {
    case Real6SumsForm::Automatic: return "automatic";
    case Real6SumsForm::VectorIntegers: return "vector integers";
    case Real6SumsForm::Floating: return "floating";
    case Real6SumsForm::FloatingWide: return "floating wide";
    default: return "portable";
  }
}

TEST(Real6SumsOfProducts, TheFloatingFormIsInUseWhereTheProcessorHasIt) {
  if (!FloatingFormTestable()) GTEST_SKIP() << "no vector instructions for it, or under Valgrind";
  EXPECT_TRUE(Real6FloatingSumsInUse());
  // And eight lanes to a vector where it has those instructions too.
  EXPECT_EQ(Real6WideFloatingSumsInUse(), WideFloatingFormTestable());
}

struct Chain {
  std::vector<std::vector<real6>> factors;  // [term][lane]
  std::vector<real6> values;                // [term]
};

/// The sums as Real6Add and Real6Multiply give them; false when one of them overflows.
bool Reference(const Chain& c, int lanes, std::vector<real6>& sums) {
  sums.assign(static_cast<std::size_t>(lanes), real6{});
  try {
    for (int lane = 0; lane < lanes; ++lane) {
      real6 sum{};
      for (std::size_t t = 0; t < c.values.size(); ++t)
        sum =
            Real6Add(sum, Real6Multiply(c.factors[t][static_cast<std::size_t>(lane)], c.values[t]));
      sums[static_cast<std::size_t>(lane)] = sum;
    }
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exitCode, 205);
    return false;
  }
  return true;
}

void ExpectSameAsReference(const Chain& c, int lanes, Real6SumsForm form, const char* what,
                           int round) {
  const int terms = static_cast<int>(c.values.size());
  Columns columns;
  for (int t = 0; t < terms; ++t)
    for (int lane = 0; lane < Columns::kMaxLanes; ++lane)
      columns.Set(t, lane, c.factors[static_cast<std::size_t>(t)][static_cast<std::size_t>(lane)]);
  std::vector<real6> expected;
  const bool fits = Reference(c, lanes, expected);
  // A marker past the last lane shows that nothing beyond it is written.
  std::vector<real6> sums(Columns::kMaxLanes + 1, Raw(0x5A, 0x123456789, true));
  Real6UseSumsFormForTesting(form);
  bool overflowed = false;
  try {
    Real6SumsOfProducts(columns, c.values.data(), terms, sums.data(), lanes);
  } catch (const RunEnd& end) {
    overflowed = true;
    EXPECT_EQ(end.exitCode, 205);
  }
  Real6UseSumsFormForTesting(Real6SumsForm::Automatic);
  ASSERT_EQ(overflowed, !fits) << what << " round " << round << " form " << Name(form);
  if (overflowed) return;
  for (int lane = 0; lane < lanes; ++lane)
    ASSERT_EQ(sums[static_cast<std::size_t>(lane)], expected[static_cast<std::size_t>(lane)])
        << what << " round " << round << " lane " << lane << " of " << lanes << " form "
        << Name(form);
  EXPECT_EQ(sums[static_cast<std::size_t>(lanes)], Raw(0x5A, 0x123456789, true));
}

/// With cancelling, the products of a lane are all of about one magnitude with either sign, so
/// that sums cancel to zero or lose their leading bits, down to underflow for small ones.
Chain RandomChain(Values& v, int terms, bool cancelling) {
  Chain c;
  const real6 base = v.Any();
  std::vector<real6> laneBase;
  for (int lane = 0; lane < Columns::kMaxLanes; ++lane) laneBase.push_back(v.Any());
  for (int t = 0; t < terms; ++t) {
    c.values.push_back(cancelling ? v.Near(base) : v.Any());
    std::vector<real6> row;
    for (int lane = 0; lane < Columns::kMaxLanes; ++lane)
      row.push_back(cancelling && lane % 4 != 3 ? v.Near(laneBase[static_cast<std::size_t>(lane)])
                                                : v.Any());
    c.factors.push_back(row);
  }
  return c;
}

TEST(Real6SumsOfProducts, SameBytesAsTheChainOfAddAndMultiply) {
  Values v(12345);
  for (Real6SumsForm form : Forms()) {
    for (int round = 0; round < 700; ++round) {
      const int terms = static_cast<int>(v.Rng()() % (Columns::kMaxTerms + 1));
      const int lanes = 1 + static_cast<int>(v.Rng()() % Columns::kMaxLanes);
      ExpectSameAsReference(RandomChain(v, terms, round % 3 == 0), lanes, form, "random", round);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Real6SumsOfProducts, SmallDifferencesUnderflowToZero) {
  // Factor 1.0 passes each value through the product unchanged; sums of values of nearly
  // equal magnitude and opposite sign at the lowest exponents lose their leading bits and
  // underflow, or cancel exactly.
  Values v(4242);
  const real6 one = Raw(0x81, 0, false);
  for (Real6SumsForm form : Forms()) {
    for (int round = 0; round < 400; ++round) {
      Chain c;
      const auto e = static_cast<std::uint8_t>(1 + round % 8);
      const std::uint64_t fraction = v.Bits(39);
      c.values = {Raw(e, fraction, false), Raw(static_cast<std::uint8_t>(e + v.Rng()() % 2),
                                               fraction ^ v.Bits(1 + round % 39), true)};
      if (round % 5 == 0) c.values.push_back(Raw(e, v.Bits(39), (v.Rng()() & 1) != 0));
      c.factors.assign(c.values.size(), std::vector<real6>(Columns::kMaxLanes, one));
      ExpectSameAsReference(c, 4, form, "small differences", round);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Real6SumsOfProducts, TheCombiningCase) {
  // Factors as typed, forces with four decimals: long chains that stay in range.
  Values v(777);
  const real6 typed[] = {Raw(0x81, 0x3333333333, false), Raw(0x80, 0x6666666666, true),
                         Raw(0x81, 0, false), real6{}, Raw(0x81, 0x4000000000, false)};
  for (Real6SumsForm form : Forms()) {
    for (int round = 0; round < 200; ++round) {
      Chain c;
      for (int t = 0; t < 16; ++t) {
        c.values.push_back(Raw(static_cast<std::uint8_t>(118 + v.Rng()() % 20), v.Bits(39),
                               (v.Rng()() & 1) != 0));
        std::vector<real6> row;
        for (int lane = 0; lane < Columns::kMaxLanes; ++lane) row.push_back(typed[v.Rng()() % 5]);
        c.factors.push_back(row);
      }
      ExpectSameAsReference(c, 50, form, "combining", round);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Real6SumsOfProducts, ChainsInsideAndAtTheEdgesOfTheFloatingRange) {
  // The floating form takes chains whose products have exponent bytes adding up to 171 ...
  // 378; here the sums of exponents lie at and just past those edges and in between, with
  // significands whose low bits decide the truncations (all ones, a lone bit, random), gaps
  // between products of around 40 bits, and products of one magnitude and both signs that
  // cancel or nearly do.
  Values v(9090);
  constexpr std::uint64_t kAllOnes = (std::uint64_t{1} << 39) - 1;
  auto fraction = [&] {
    switch (v.Rng()() % 4) {
      case 0: return kAllOnes;
      case 1: return std::uint64_t{1} << (v.Rng()() % 39);
      case 2: return kAllOnes ^ (std::uint64_t{1} << (v.Rng()() % 39));
      default: return v.Bits(39);
    }
  };
  const int edges[] = {170, 171, 172, 200, 256, 300, 377, 378, 379};
  for (int round = 0; round < 3000; ++round) {
    Chain c;
    const int terms = 1 + static_cast<int>(v.Rng()() % Columns::kMaxTerms);
    const int sum = edges[v.Rng()() % std::size(edges)];
    const bool cancelling = round % 2 == 0;
    const std::uint64_t sharedFraction = fraction();
    for (int t = 0; t < terms; ++t) {
      // The value's exponent; each factor's makes the sum of the two near the chosen one,
      // or up to 45 below it, so that products lie far apart.
      const int ve = 60 + static_cast<int>(v.Rng()() % 140);
      c.values.push_back(Raw(static_cast<std::uint8_t>(ve),
                             cancelling ? sharedFraction : fraction(), (v.Rng()() & 1) != 0));
      std::vector<real6> row;
      for (int lane = 0; lane < Columns::kMaxLanes; ++lane) {
        int fe = sum - ve - (v.Rng()() % 3 == 0 ? static_cast<int>(v.Rng()() % 46) : 0);
        fe = fe < 1 ? 1 : (fe > 255 ? 255 : fe);
        row.push_back(v.Rng()() % 16 == 0
                          ? real6{}
                          : Raw(static_cast<std::uint8_t>(fe),
                                cancelling ? sharedFraction : fraction(), (v.Rng()() & 1) != 0));
      }
      c.factors.push_back(row);
    }
    const int lanes = 1 + static_cast<int>(v.Rng()() % Columns::kMaxLanes);
    for (Real6SumsForm form : Forms()) {
      ExpectSameAsReference(c, lanes, form, "floating range", round);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Real6SumsOfProducts, TruncationsTheFloatingFormMustKeep) {
  // Chains of two or three products with factor 1 (or as given), each a case where rounding
  // to nearest, or truncating the exact sum instead of the smaller operand, would differ.
  constexpr std::uint64_t kAllOnes = (std::uint64_t{1} << 39) - 1;
  const real6 one = Raw(0x81, 0, false);
  struct Case {
    const char* what;
    std::vector<real6> factors, values;
  } cases[] = {
      {"a smaller negative operand with bits below the larger's last bit",
       {one, one}, {Raw(0x81, 0, false), Raw(0x81 - 45, kAllOnes, true)}},
      {"the same, the smaller one first",
       {one, one}, {Raw(0x81 - 45, kAllOnes, true), Raw(0x81, 0, false)}},
      {"a gap of 39 bits", {one, one}, {Raw(0x90, 0, false), Raw(0x90 - 39, kAllOnes, true)}},
      {"a gap of 40 bits", {one, one}, {Raw(0x90, 0, false), Raw(0x90 - 40, kAllOnes, true)}},
      {"a gap of 41 bits", {one, one}, {Raw(0x90, 0, false), Raw(0x90 - 41, kAllOnes, true)}},
      {"a carry that drops a bit, then a subtraction",
       {one, one, one},
       {Raw(0x81, kAllOnes, false), Raw(0x81, kAllOnes, false), Raw(0x60, kAllOnes, true)}},
      {"a carry, then a product larger than the carried sum",
       {one, one, one},
       {Raw(0x81, kAllOnes, false), Raw(0x81, kAllOnes - 2, false), Raw(0x83, 1, true)}},
      {"exact cancellation, then a product",
       {one, one, one},
       {Raw(0x85, 0x123456789, false), Raw(0x85, 0x123456789, true), Raw(0x70, kAllOnes, true)}},
      {"the largest significands multiplied",
       {Raw(0x81, kAllOnes, false), Raw(0x81, kAllOnes, true)},
       {Raw(0x81, kAllOnes, false), Raw(0x60, kAllOnes, false)}},
      {"a product just below a step of 40 bits",
       {Raw(0x81, 0x5555555555, false), one}, {Raw(0x82, 0x3333333333, false),
                                                Raw(0x70, 1, true)}},
  };
  for (const Case& c : cases) {
    Chain chain;
    chain.values = c.values;
    for (const real6& f : c.factors) chain.factors.push_back(std::vector<real6>(Columns::kMaxLanes, f));
    for (Real6SumsForm form : Forms()) {
      ExpectSameAsReference(chain, 5, form, c.what, 0);
      // Negated throughout, the same in every digit but the sign.
      Chain negated = chain;
      for (real6& x : negated.values) x.bytes[5] ^= 0x80;
      ExpectSameAsReference(negated, 5, form, c.what, 1);
    }
  }
}

TEST(Real6SumsOfProducts, OverflowInAnyLaneEndsTheRunButNotInLanesLeftOut) {
  constexpr std::uint64_t kAllOnes = (std::uint64_t{1} << 39) - 1;
  const real6 half = Raw(0x80, 0, false), one = Raw(0x81, 0, false);
  const real6 almostTwo = Raw(0x81, kAllOnes, false);
  for (Real6SumsForm form : Forms()) {
    for (int lanes : {1, 3, 4, 5, 8, 9, 50, 64}) {
      const auto last = static_cast<std::size_t>(lanes - 1);
      // 0.5 x 2^126 fits; 1.0 x 2^126 overflows (129 + 255 - 128 = 256), in the last lane.
      Chain product;
      product.values = {Raw(0xFF, 0, false)};
      product.factors = {std::vector<real6>(Columns::kMaxLanes, half)};
      product.factors[0][last] = one;
      ExpectSameAsReference(product, lanes, form, "product overflow", lanes);
      // A lane past the last one that would overflow does not count.
      if (lanes < Columns::kMaxLanes) {
        product.factors[0][last] = half;
        product.factors[0][last + 1] = one;
        ExpectSameAsReference(product, lanes, form, "overflow past the last lane", lanes);
      }
      // Two products at exponent 255 whose sum carries out of the top, in the last lane.
      Chain carry;
      carry.values = {Raw(0xFE, kAllOnes, false), Raw(0xFE, kAllOnes, false)};
      carry.factors = {std::vector<real6>(Columns::kMaxLanes, almostTwo),
                       std::vector<real6>(Columns::kMaxLanes, real6{})};
      carry.factors[1][last] = almostTwo;
      ExpectSameAsReference(carry, lanes, form, "sum overflow", lanes);
    }
  }
}

TEST(Real6SumsOfProductsRows, EachRowAsAloneAndTheFirstOverflowFound) {
  // Rows of the combining's kind (inside the floating range), rows of any values (some
  // outside it, some overflowing), across a change of the rows taken together (64) and of
  // the lanes that share vectors across rows (16).
  Values v(2468);
  constexpr int kTerms = Columns::kMaxTerms;
  for (Real6SumsForm form : Forms()) {
    for (int round = 0; round < 240; ++round) {
      const int terms = 1 + static_cast<int>(v.Rng()() % kTerms);
      const int lanes = round % 3 == 0   ? 50
                        : round % 3 == 1 ? 1 + static_cast<int>(v.Rng()() % 20)
                                         : 1 + static_cast<int>(v.Rng()() % Columns::kMaxLanes);
      const int rows = 1 + static_cast<int>(v.Rng()() % 70);
      const bool forces = round % 2 == 0;
      Columns columns;
      for (int t = 0; t < terms; ++t)
        for (int lane = 0; lane < Columns::kMaxLanes; ++lane)
          columns.Set(t, lane, forces ? Raw(static_cast<std::uint8_t>(127 + v.Rng()() % 3),
                                            v.Bits(39), (v.Rng()() & 1) != 0)
                                      : v.Any());
      std::vector<real6> values(static_cast<std::size_t>(rows * kTerms + 1));
      for (real6& x : values)
        x = forces && v.Rng()() % 50 != 0
                ? Raw(static_cast<std::uint8_t>(118 + v.Rng()() % 20), v.Bits(39),
                      (v.Rng()() & 1) != 0)
                : v.Any();
      // Row by row, and all rows at once; a marker past each row's lanes.
      const real6 marker = Raw(0x5A, 0x123456789, true);
      const int stride = lanes + 3;
      std::vector<real6> alone(static_cast<std::size_t>(rows * stride), marker), together = alone;
      Real6UseSumsFormForTesting(form);
      int firstOverflow = rows;
      for (int r = 0; r < rows && firstOverflow == rows; ++r)
        if (!Real6TrySumsOfProducts(columns, values.data() + r * kTerms, terms,
                                    alone.data() + r * stride, lanes))
          firstOverflow = r;
      std::vector<std::int64_t> offsets;
      for (int r = 0; r < rows; ++r) offsets.push_back(r * kTerms * 6);
      Real6Rows where;
      for (int t = 0; t < terms; ++t)
        where.termBase[t] = reinterpret_cast<const unsigned char*>(&values[static_cast<std::size_t>(t)]);
      where.rowOffset = offsets.data();
      where.count = rows;
      const int got = Real6TrySumsOfProductsRows(columns, where, terms, together.data(), stride,
                                                 lanes);
      Real6UseSumsFormForTesting(Real6SumsForm::Automatic);
      ASSERT_EQ(got, firstOverflow) << "round " << round << " form " << Name(form);
      for (int r = 0; r < firstOverflow; ++r)
        for (int lane = 0; lane < stride; ++lane)
          ASSERT_EQ(together[static_cast<std::size_t>(r * stride + lane)],
                    alone[static_cast<std::size_t>(r * stride + lane)])
              << "round " << round << " row " << r << " lane " << lane << " of " << lanes
              << " form " << Name(form);
    }
  }
}

}  // namespace
}  // namespace vortan
