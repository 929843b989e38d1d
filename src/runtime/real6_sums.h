#pragma once
// Sums of products of six-byte reals over columns of factors: the chains of
// Real6Add(sum, Real6Multiply(factor, value)) that combining spends its arithmetic in, run on
// unpacked values, four or eight lanes to a vector where the processor has the instructions.
#include <cstddef>
#include <cstdint>

#include "runtime/real6.h"

namespace vortan {

struct Real6Rows;

/// Factors laid out for Real6SumsOfProducts: one factor per term and lane, held unpacked, so
/// that a long run of sums over the same factors unpacks each of them once. All start zero.
class Real6FactorColumns {
 public:
  static constexpr int kMaxTerms = 20;
  static constexpr int kMaxLanes = 64;
  void Set(int term, int lane, real6 factor);

 private:
  friend bool Real6TrySumsOfProducts(const Real6FactorColumns&, const real6*, int, real6*,
                                     int);
  friend int Real6TrySumsOfProductsRows(const Real6FactorColumns&, const Real6Rows&,
                                        int, real6*, std::ptrdiff_t, int);
  friend struct Real6SumsOfProductsForms;
  // Per term, per block of four lanes: significands (2^39 + fraction, 0 for zero), exponents
  // (0 for zero) and signs (0 or all bits set).
  alignas(32) std::uint64_t words_[kMaxTerms][kMaxLanes / 4][3][4] = {};
  // Per term and lane, the factor as a double (exactly its value); per term, the lowest and
  // highest exponent byte of the factors that are not zero (of every lane ever set).
  alignas(32) double doubles_[kMaxTerms][kMaxLanes] = {};
  std::int16_t lowestExponent_[kMaxTerms];
  std::int16_t highestExponent_[kMaxTerms];

 public:
  Real6FactorColumns();
};

/// For every lane j below lanes (at most kMaxLanes), a sum of terms products (at most
/// kMaxTerms) in the order given: starting from zero (six zero bytes),
///   sum = Real6Add(sum, Real6Multiply(factor of term t and lane j, values[t]))
/// for t = 0, 1, ..., terms - 1, and sums[j] = sum. Bit for bit what those calls give, their
/// pass-through rules for zero operands included; an overflow in any of them ends the run
/// with error 205 at where. Other elements of sums are left as they are.
void Real6SumsOfProducts(const Real6FactorColumns& factors, const real6* values, int terms,
                         real6* sums, int lanes, Where where = Where::current());
/// Real6SumsOfProducts without the error exit: false where it would end the run with error
/// 205 (the sums are then meaningless). Safe to call from several threads at once.
bool Real6TrySumsOfProducts(const Real6FactorColumns& factors, const real6* values, int terms,
                            real6* sums, int lanes);
/// Where rows of values lie: value t of row r at termBase[t] + rowOffset[r] (in bytes). The
/// eight bytes from each value's first are read: its six and two more, which must be
/// readable (they are not used).
struct Real6Rows {
  const unsigned char* termBase[Real6FactorColumns::kMaxTerms] = {};
  const std::int64_t* rowOffset = nullptr;
  int count = 0;
};
/// Real6TrySumsOfProducts for rows of values over the same factors, formed together: row r's
/// sums go to sums[r * sumsStride] on, the bytes Real6TrySumsOfProducts gives it. With few
/// lanes the rows share the vectors' lanes; the rounding is set once for many rows. Returns
/// the first row whose chain overflows (its sums, and those of the rows after it, are then
/// meaningless), or rows.count. Safe to call from several threads at once.
int Real6TrySumsOfProductsRows(const Real6FactorColumns& factors, const Real6Rows& rows,
                               int terms, real6* sums, std::ptrdiff_t sumsStride, int lanes);
/// The forms of Real6SumsOfProducts. Automatic: the floating form where the processor has the
/// vector instructions and the chain stays inside its range, else the integer vector form, or
/// the portable form without vector instructions. Each gives the same bytes.
/// The floating form goes eight lanes to a vector where the processor has the 512-bit
/// instructions, else four. Floating (tests only): the floating form for every chain inside
/// its range, four lanes to a vector, even where the check at the start found that it does not
/// round as asked; FloatingWide (tests only): the same, eight lanes to a vector where the
/// processor has the instructions.
enum class Real6SumsForm { Automatic, Portable, VectorIntegers, Floating, FloatingWide };
/// Tests: the form Real6SumsOfProducts uses, so that every form can be checked on one machine
/// (a vector form asked for where the processor has no such instructions is the portable one).
void Real6UseSumsFormForTesting(Real6SumsForm form);
/// Whether the floating form is in use on this machine: it needs the processor (or whatever
/// runs the program) to round toward zero when asked, which is checked once.
bool Real6FloatingSumsInUse();
/// Whether it goes eight lanes to a vector on this machine (the processor's 512-bit
/// instructions, checked once as the four-lane form is).
bool Real6WideFloatingSumsInUse();

}  // namespace vortan
