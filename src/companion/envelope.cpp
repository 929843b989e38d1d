/*
 * Picks the largest and smallest of every bar-end force over a set of combinations, one record at
 * a time, and folds each record's result into running extremes for the structure. All choosing is
 * done on integer keys built from the six-byte reals, so rounding never decides which value
 * governs. Both stages replace a held value only when the new one is strictly beyond it, so equal
 * values are settled by the order of the combinations and of the bars added. The conversion to
 * double plays no part in the choice.
 */
#include "companion/envelope.h"

#include <bit>
#include <cstring>

namespace vortan {

namespace {

constexpr std::size_t kCombinedSlots = 50;

/// An integer that orders like the value: the magnitude is the exponent above the 39-bit
/// fraction, and a negative value is its negation; every zero is 0.
std::int64_t OrderKey(const real6& x) {
  if (x.IsZero()) return 0;
  std::uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = (fraction << 8) | x.bytes[static_cast<std::size_t>(i)];
  fraction &= (std::uint64_t{1} << 39) - 1;
  // The exponent lies above all 39 fraction bits, so a larger exponent outweighs any fraction: 1.0
  // gives 129 * 2^39, and 1.5 adds 2^38 to that. The mask has already dropped the top bit of byte
  // 5, so the sign enters only through the negation.
  const auto magnitude =
      static_cast<std::int64_t>((std::uint64_t{x.Exponent()} << 39) | fraction);
  return x.Negative() ? -magnitude : magnitude;
}

// Each group is a run of 50 six-byte values and combinations count from 1. Group 4, combination 3
// starts at (200 + 2) * 6 = byte 1212; group 5, combination 50 starts at 1794 and ends the 1,800
// bytes.
real6 ValueAt(const std::uint8_t* record, int group, int combination) {
  real6 value;
  std::memcpy(value.bytes.data(),
              record + (static_cast<std::size_t>(group) * kCombinedSlots +
                        static_cast<std::size_t>(combination - 1)) *
                           6,
              6);
  return value;
}

}  // namespace

int CompareReal6(const real6& a, const real6& b) {
  const std::int64_t ka = OrderKey(a), kb = OrderKey(b);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

BarEnvelope EnvelopeOfRecord(const std::uint8_t* record, std::span<const int> combinations) {
  BarEnvelope envelope;
  for (int end = 0; end < kEnvelopeEnds; ++end) {
    for (int force = 0; force < kEnvelopeForces; ++force) {
      const int group = end * kEnvelopeForces + force;
      int best[kEnvelopeKinds] = {0, 0};
      std::int64_t bestKey[kEnvelopeKinds] = {0, 0};
      for (int combination : combinations) {
        const std::int64_t key = OrderKey(ValueAt(record, group, combination));
        // The first combination is taken whatever its key; otherwise the starting key 0 would beat
        // a set of values that are all negative.
        if (best[0] == 0 || key > bestKey[0]) {
          best[0] = combination;
          bestKey[0] = key;
        }
        if (best[1] == 0 || key < bestKey[1]) {
          best[1] = combination;
          bestKey[1] = key;
        }
      }
      for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
        Extreme& extreme = envelope.extreme[end][force][kind];
        extreme.combination = best[kind];
        if (best[kind] == 0) continue;
        for (int other = 0; other < kEnvelopeForces; ++other)
          extreme.forces[static_cast<std::size_t>(other)] =
              ValueAt(record, end * kEnvelopeForces + other, best[kind]);
      }
    }
  }
  return envelope;
}

void StructureEnvelope::Add(int bar, const BarEnvelope& envelope) {
  for (int force = 0; force < kEnvelopeForces; ++force) {
    for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
      StructureExtreme& best = extremes_[force][kind];
      for (int end = 0; end < kEnvelopeEnds; ++end) {
        const Extreme& candidate = envelope.extreme[end][force][kind];
        if (candidate.combination == 0) continue;
        // Bar 0 marks an empty slot, so real bars must be numbered from 1.
        bool better = best.bar == 0;
        if (!better) {
          const int order = CompareReal6(candidate.forces[static_cast<std::size_t>(force)],
                                         best.extreme.forces[static_cast<std::size_t>(force)]);
          better = kind == 0 ? order > 0 : order < 0;
        }
        if (better) best = StructureExtreme{bar, end + 1, candidate};
      }
    }
  }
}

double Real6ToDouble(const real6& x) {
  if (x.IsZero()) return 0.0;
  // The value is (-1)^s (1 + f/2^39) 2^(e-129): a double of exponent e - 129 (bias 1023)
  // whose 52-bit fraction is f followed by 13 zero bits.
  static_assert(40 <= 53, "a six-byte significand fits a double's");
  const std::uint64_t fraction = x.Significand() - (std::uint64_t{1} << 39);
  // For exponents below 129 the unsigned subtraction wraps and adding 1023 brings it back: 1 gives
  // 895, 129 gives 1023.
  const std::uint64_t exponent = std::uint64_t{x.Exponent()} - 129 + 1023;
  const std::uint64_t sign = x.Negative() ? 1 : 0;
  return std::bit_cast<double>((sign << 63) | (exponent << 52) | (fraction << 13));
}

}  // namespace vortan
