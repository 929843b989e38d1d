/*
 * Does exact decimal arithmetic on an integer and a count of decimals. Parse and Multiply build
 * their results through the constructor, which normalises them, so the comparison of members in
 * the header is a comparison of values. Products and comparisons pass through 128 bits, where the
 * intermediate results have room.
 */
#include "factors/decimal.h"

namespace vortan::factors {

namespace {

__extension__ typedef __int128 Wide;

constexpr int kMaxScale = 18;

// 10^36 still fits the 128 bits, whose limit is about 1.7 x 10^38.
bool PowerOfTen(int n, Wide& out) {
  if (n < 0 || n > 36) return false;
  out = 1;
  for (int i = 0; i < n; ++i) out *= 10;
  return true;
}

}  // namespace

Decimal::Decimal(std::int64_t units, int scale) : units_(units), scale_(scale) { Normalise(); }

void Decimal::Normalise() {
  if (units_ == 0) scale_ = 0;
  // Only decimals are dropped: 1.40 goes from (140, 2) to (14, 1), but 100 stays (100, 0).
  while (scale_ > 0 && units_ % 10 == 0) {
    units_ /= 10;
    --scale_;
  }
}

bool Decimal::Parse(std::string_view text, Decimal& out) {
  std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  auto digits = [](std::string_view t) {
    if (t.empty()) return false;
    for (char c : t)
      if (c < '0' || c > '9') return false;
    return true;
  };
  // The two length limits keep units below 10^12, so the sums below cannot overflow. A second
  // point fails as a non-digit of the fraction.
  if (!digits(whole) || whole.size() > kMaxDigits) return false;
  if (point != std::string_view::npos && (!digits(fraction) || fraction.size() > kMaxDecimals))
    return false;
  std::int64_t units = 0;
  for (char c : whole) units = units * 10 + (c - '0');
  for (char c : fraction) units = units * 10 + (c - '0');
  out = Decimal(units, static_cast<int>(fraction.size()));
  return true;
}

std::string Decimal::ToText() const {
  std::string digits = std::to_string(units_ < 0 ? -units_ : units_);
  if (scale_ > 0) {
    // 0.05 is (5, 2): "5" is padded to "005", and the point goes in before the last two digits.
    if (digits.size() <= static_cast<std::size_t>(scale_))
      digits.insert(0, static_cast<std::size_t>(scale_) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(scale_), 1, '.');
  }
  return units_ < 0 ? "-" + digits : digits;
}

bool Decimal::Multiply(const Decimal& a, const Decimal& b, Decimal& product) {
  Wide units = static_cast<Wide>(a.units_) * b.units_;
  int scale = a.scale_ + b.scale_;
  // Trailing zeros first, so that a product that fits after normalising is not refused.
  while (scale > 0 && units % 10 == 0) {
    units /= 10;
    --scale;
  }
  // The lower bound leaves out INT64_MIN, which ToText could not negate.
  if (scale > kMaxScale || units > INT64_MAX || units < -INT64_MAX) return false;
  product = Decimal(static_cast<std::int64_t>(units), scale);
  return true;
}

bool operator<(const Decimal& a, const Decimal& b) {
  // Both are brought to the larger scale: 1.4 < 1.35 compares 14 x 10 with 135 x 1 and is false.
  int scale = a.scale_ > b.scale_ ? a.scale_ : b.scale_;
  Wide pa = 0, pb = 0;
  PowerOfTen(scale - a.scale_, pa);
  PowerOfTen(scale - b.scale_, pb);
  return static_cast<Wide>(a.units_) * pa < static_cast<Wide>(b.units_) * pb;
}

}  // namespace vortan::factors
