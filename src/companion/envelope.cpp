/*
 * Searches combined results for the governing forces of a bar, then of a set of bars.
 * ForcesOfRecord lifts six values out of a raw record, EnvelopeOfForces finds the largest and
 * smallest of each with the forces beside it, and StructureEnvelope::Add folds those results
 * together bar by bar. Comparisons go through OrderKey, which turns six-byte reals into integers,
 * so no rounding can change which combination governs.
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
  // Bit 39 is the sign, from the top of bytes[5]; left in, it would spill into the exponent.
  // Masked, 1.5 gives 129 * 2^39 + 2^38, above 1.0's 129 * 2^39.
  fraction &= (std::uint64_t{1} << 39) - 1;
  const auto magnitude =
      static_cast<std::int64_t>((std::uint64_t{x.Exponent()} << 39) | fraction);
  return x.Negative() ? -magnitude : magnitude;
}

// A group's fifty combinations lie side by side, six bytes each: group 2, combination 3 starts at
// byte (2 * 50 + 2) * 6 = 612.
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

real6 NegatedForce(const real6& x) {
  if (x.IsZero()) return real6{};
  real6 negated = x;
  negated.bytes[5] ^= 0x80;
  return negated;
}

BarForces ShownForces(const BarForces& file, ForceMode forces, EndsMode ends) {
  if (forces == ForceMode::End) return file;
  BarForces f = file;
  if (ends == EndsMode::OnJoint)
    for (real6& value : f) value = NegatedForce(value);
  // After OnJoint's negation these signs apply on top: Fx1 = 10 becomes -10 and then N = 10, where
  // OnBar gives N = -10.
  return {NegatedForce(f[0]), f[1], NegatedForce(f[2]), f[3], NegatedForce(f[4]), f[5]};
}

BarForces ForcesOfRecord(const std::uint8_t* record, int combination) {
  BarForces forces;
  for (int group = 0; group < kEnvelopeEnds * kEnvelopeForces; ++group)
    forces[static_cast<std::size_t>(group)] = ValueAt(record, group, combination);
  return forces;
}

BarEnvelope EnvelopeOfForces(std::span<const BarForces> forces, std::span<const int> which) {
  BarEnvelope envelope;
  for (int end = 0; end < kEnvelopeEnds; ++end) {
    for (int force = 0; force < kEnvelopeForces; ++force) {
      const auto group = static_cast<std::size_t>(end * kEnvelopeForces + force);
      // -1 marks that nothing was found yet; a starting key of 0 alone would hide a maximum below
      // zero.
      int best[kEnvelopeKinds] = {-1, -1};
      std::int64_t bestKey[kEnvelopeKinds] = {0, 0};
      for (int i : which) {
        const std::int64_t key = OrderKey(forces[static_cast<std::size_t>(i)][group]);
        // The strict comparison keeps the first of equal values: 2, 5, 5 gives index 1, so
        // combination 2 governs.
        if (best[0] < 0 || key > bestKey[0]) {
          best[0] = i;
          bestKey[0] = key;
        }
        if (best[1] < 0 || key < bestKey[1]) {
          best[1] = i;
          bestKey[1] = key;
        }
      }
      for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
        Extreme& extreme = envelope.extreme[end][force][kind];
        if (best[kind] < 0) continue;
        extreme.combination = best[kind] + 1;
        const BarForces& at = forces[static_cast<std::size_t>(best[kind])];
        // All three come from the governing combination at this end; they are not each force's own
        // extreme.
        for (int other = 0; other < kEnvelopeForces; ++other)
          extreme.forces[static_cast<std::size_t>(other)] =
              at[static_cast<std::size_t>(end * kEnvelopeForces + other)];
      }
    }
  }
  return envelope;
}

BarEnvelope EnvelopeOfRecord(const std::uint8_t* record, std::span<const int> combinations) {
  std::array<BarForces, kCombinedSlots> forces;
  std::vector<int> which;
  for (int combination : combinations) {
    forces[static_cast<std::size_t>(combination - 1)] = ForcesOfRecord(record, combination);
    which.push_back(combination - 1);
  }
  return EnvelopeOfForces(forces, which);
}

void StructureEnvelope::Add(int bar, const BarEnvelope& envelope) {
  for (int force = 0; force < kEnvelopeForces; ++force) {
    for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
      StructureExtreme& best = extremes_[force][kind];
      for (int end = 0; end < kEnvelopeEnds; ++end) {
        const Extreme& candidate = envelope.extreme[end][force][kind];
        if (candidate.combination == 0) continue;
        // Bar 0 means no holder yet, so bars must be numbered from 1. A tie keeps the earlier
        // holder, so the lower bar governs only if bars are added in ascending order.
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
  // 129 becomes 1023, the exponent of 1.0. A small exponent wraps below zero in unsigned
  // arithmetic and adding 1023 brings it back: 1 gives 895.
  const std::uint64_t exponent = std::uint64_t{x.Exponent()} - 129 + 1023;
  const std::uint64_t sign = x.Negative() ? 1 : 0;
  return std::bit_cast<double>((sign << 63) | (exponent << 52) | (fraction << 13));
}

}  // namespace vortan
