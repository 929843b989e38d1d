#pragma once
// Sums of products of six-byte reals over columns of factors: the chains of
// Real6Add(sum, Real6Multiply(factor, value)) that combining spends its arithmetic in, run on
// unpacked values, four lanes to a vector where the processor has the instructions.
#include "runtime/real6.h"

namespace vortan {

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
  // Per term, per block of four lanes: significands (2^39 + fraction, 0 for zero), exponents
  // (0 for zero) and signs (0 or all bits set).
  alignas(32) std::uint64_t words_[kMaxTerms][kMaxLanes / 4][3][4] = {};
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
/// Tests: false makes Real6SumsOfProducts use its portable form even where the processor has
/// vector instructions for it, so that both forms can be checked on one machine.
void Real6AllowVectorSumsForTesting(bool allow);

}  // namespace vortan
