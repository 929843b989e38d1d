#pragma once
// The six-byte real: exponent byte (bias 129), then a 39-bit fraction least significant byte
// first, the sign in bit 7 of the last byte. Arithmetic is exact integer work on 40-bit
// significands and always truncates. Examples (bytes 0..5):
//   1.0  -> 81 00 00 00 00 00     -2.5 -> 82 00 00 00 00 A0     10.0 -> 84 00 00 00 00 20
//   1/3  -> 7F AA AA AA AA 2A     text "0.1" read -> 7D CC CC CC CC 4C
#include <array>
#include <cstdint>
#include <source_location>

namespace vortan {

struct real6 {
  std::array<std::uint8_t, 6> bytes{};
  bool operator==(const real6&) const = default;

  std::uint8_t Exponent() const { return bytes[0]; }
  bool IsZero() const { return bytes[0] == 0; }
  bool Negative() const { return (bytes[5] & 0x80) != 0; }
  /// The 40-bit significand 2^39 + fraction (meaningless for zero).
  std::uint64_t Significand() const;
  static real6 FromParts(bool negative, int exponent, std::uint64_t significand);
};

using Where = std::source_location;

real6 Real6FromInteger(std::int32_t n);
/// Error 205 on overflow.
real6 Real6Add(real6 a, real6 b, Where where = Where::current());
real6 Real6Subtract(real6 a, real6 b, Where where = Where::current());
real6 Real6Multiply(real6 a, real6 b, Where where = Where::current());
/// Error 200 for a zero divisor, 205 on overflow.
real6 Real6Divide(real6 a, real6 b, Where where = Where::current());
/// Nearest integer, halves away from zero; error 207 out of the 32-bit range.
std::int32_t Real6Round(real6 a, Where where = Where::current());
/// 10 x a for a >= 0; false on overflow (reported to the caller, not an error exit).
bool Real6Times10(real6 a, real6& result);
/// a x 10^n for -38 <= n <= 38; false when it fails.
bool Real6ScalePow10(real6 a, int n, real6& result);

/// The scaling step of the decimal conversion, for exponent10 the estimate of the decimal
/// exponent of x: y = Real6ScalePow10(|x|, -exponent10) and, if y is below 1,
/// y = Real6Times10(y) with exponent10 one less. The estimate must keep y between 0.1 and 10.
/// Returns y in fixed point, 4 integer bits and 44 fraction bits: y = result / 2^44; for a
/// zero x, 0, and exponent10 stays as it is.
std::uint64_t Real6DecimalFixedPoint(const real6& x, int& exponent10);
/// The same for count values at once, the conversions overlapping; a zero gives 0 and keeps
/// its estimate.
void Real6DecimalFixedPoints(const real6* x, std::size_t count, int* exponent10,
                             std::uint64_t* fixed);

/// The ten entries 10^0, 10^4, ..., 10^36.
extern const std::array<real6, 10> PowersOfTen;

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
