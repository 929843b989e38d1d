#pragma once
// The envelope of a combined result file: for every bar, end and force the largest and the
// smallest value over the chosen combinations, the combination that gives it and the forces
// that act with it (the concurrent values), and the extremes over the whole structure.
// Values are compared exactly as six-byte reals; a zero is zero whatever its sign bit and
// fraction bytes, and of equal values the first found governs: the lower combination, and
// over the structure the lower bar, then the first end.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/real6.h"

namespace vortan {

/// -1, 0 or 1 as a is below, equal to or above b, by their exact values.
int CompareReal6(const real6& a, const real6& b);

inline constexpr int kEnvelopeEnds = 2;
inline constexpr int kEnvelopeForces = 3;  // Fx, Fy, Mz
inline constexpr int kEnvelopeKinds = 2;   // max, min
inline constexpr const char* kForceNames[kEnvelopeForces] = {"Fx", "Fy", "Mz"};
inline constexpr const char* kKindNames[kEnvelopeKinds] = {"max", "min"};

/// One extreme: the combination that gives it and Fx, Fy, Mz at that end under that
/// combination (the governed value is forces[force]).
struct Extreme {
  int combination = 0;
  std::array<real6, kEnvelopeForces> forces{};
};

struct BarEnvelope {
  /// [end 0..1][force 0..2][kind 0 max, 1 min]
  Extreme extreme[kEnvelopeEnds][kEnvelopeForces][kEnvelopeKinds];
};

/// The envelope of one combined record (1,800 bytes) over the combinations given, in
/// ascending order, each 1..50; at least one.
BarEnvelope EnvelopeOfRecord(const std::uint8_t* record, std::span<const int> combinations);

/// An extreme over the whole structure.
struct StructureExtreme {
  int bar = 0;  ///< 0 while no bar was added
  int end = 0;  ///< 1 or 2
  Extreme extreme;
};

class StructureEnvelope {
 public:
  void Add(int bar, const BarEnvelope& envelope);
  /// [force][kind]; bar 0 when no bar was added.
  const StructureExtreme& Get(int force, int kind) const { return extremes_[force][kind]; }

 private:
  StructureExtreme extremes_[kEnvelopeForces][kEnvelopeKinds];
};

/// The value nearest the exact value of x as a double. Every six-byte real is a double
/// exactly (40 significant bits, binary exponents -168 to 87), so this is exact.
double Real6ToDouble(const real6& x);

}  // namespace vortan
