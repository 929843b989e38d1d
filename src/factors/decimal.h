#pragma once
// Exact decimal numbers for the design codes' factors: 1.4 x 0.6 is 0.84, never
// 0.8399999999999999. A value is an integer count of units of 10^-scale, kept without
// trailing zeros, so equal values compare equal whatever text they came from.
#include <cstdint>
#include <string>
#include <string_view>

namespace vortan::factors {

class Decimal {
 public:
  constexpr Decimal() = default;
  /// 1.4 is Decimal(14, 1).
  Decimal(std::int64_t units, int scale);

  /// "0", "1", "1.35", "0.05": digits, optionally a point and more digits, at most
  /// kMaxDigits before and kMaxDecimals after the point. No sign, no exponent, and no point
  /// without a digit on each side (".5" and "5." are refused, as the program refuses them).
  static bool Parse(std::string_view text, Decimal& out);
  /// The shortest text with a leading zero: 0.84, 1.4, 2, 0.
  std::string ToText() const;

  /// False when the exact product does not fit (far beyond any factor of a design code).
  static bool Multiply(const Decimal& a, const Decimal& b, Decimal& product);

  bool IsZero() const { return units_ == 0; }
  std::int64_t Units() const { return units_; }
  int Scale() const { return scale_; }
  friend bool operator==(const Decimal&, const Decimal&) = default;
  /// Compares values exactly.
  friend bool operator<(const Decimal& a, const Decimal& b);

  static constexpr int kMaxDigits = 6;
  static constexpr int kMaxDecimals = 6;

 private:
  void Normalise();
  std::int64_t units_ = 0;
  int scale_ = 0;
};

}  // namespace vortan::factors
