#pragma once
// The envelope of combined results: for every bar, end and force the largest and the
// smallest value over the chosen combinations, the combination that gives it and the forces
// that act with it (the concurrent values), and the extremes over a set of bars.
// Values are compared exactly as six-byte reals; a zero is zero whatever its sign bit and
// fraction bytes, and of equal values the first found governs: the lower combination, and
// over the bars the lower bar, then the first end.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/real6.h"

namespace vortan {

/// -1, 0 or 1 as a is below, equal to or above b, by their exact values.
int CompareReal6(const real6& a, const real6& b);

inline constexpr int kEnvelopeEnds = 2;
inline constexpr int kEnvelopeForces = 3;  // Fx, Fy, Mz; or N, V, M
inline constexpr int kEnvelopeKinds = 2;   // max, min
inline constexpr const char* kForceNames[kEnvelopeForces] = {"Fx", "Fy", "Mz"};
inline constexpr const char* kInternalForceNames[kEnvelopeForces] = {"N", "V", "M"};
inline constexpr const char* kKindNames[kEnvelopeKinds] = {"max", "min"};

/// What the values shown are. The files hold each bar's end forces in the bar's axes (x from
/// end 1 to end 2, y 90 degrees counter-clockwise from x, Mz counter-clockwise); the analysis
/// programs that write them do not say whether they act on the bar or on the joints.
enum class ForceMode {
  Internal,  ///< N (tension positive), V and M (positive when it stretches the -y side)
  End,       ///< the files' values as they are
};
enum class EndsMode {
  OnBar,    ///< the files hold the forces the joints put on the bar
  OnJoint,  ///< the files hold the forces the bar puts on the joints: all six negated first
};

/// -x with the sign bit flipped; every zero becomes six zero bytes, so a zero force never
/// shows as -0.0000.
real6 NegatedForce(const real6& x);

/// The six values of one bar under one combination: the first end's three, then the
/// second's.
using BarForces = std::array<real6, kEnvelopeEnds * kEnvelopeForces>;

/// The values shown for the file's six: in internal mode (the forces on the bar)
///   end 1: N = -Fx1, V = Fy1, M = -Mz1;   end 2: N = Fx2, V = -Fy2, M = Mz2
/// in end mode the file's values. These are the signs of the usual beam convention of the
/// statics texts, with the bar's y as "up": N positive in tension, M positive when it sags
/// the bar (stretches its -y side), V positive when it moves the part before a section (on
/// the end-1 side) up relative to the part after it, so that V = dM/dx.
BarForces ShownForces(const BarForces& file, ForceMode forces, EndsMode ends);

/// One extreme: the combination that gives it (0 for none) and the three forces at that end
/// under that combination (the governed value is forces[force]).
struct Extreme {
  int combination = 0;
  std::array<real6, kEnvelopeForces> forces{};
};

struct BarEnvelope {
  /// [end 0..1][force 0..2][kind 0 max, 1 min]
  Extreme extreme[kEnvelopeEnds][kEnvelopeForces][kEnvelopeKinds];
};

/// The envelope over forces[i] for the i given in which (ascending, at least one); an
/// extreme's combination is i + 1.
BarEnvelope EnvelopeOfForces(std::span<const BarForces> forces, std::span<const int> which);

/// The envelope of one combined record (1,800 bytes) as it stands over the combinations
/// given, in ascending order, each 1..50; at least one.
BarEnvelope EnvelopeOfRecord(const std::uint8_t* record, std::span<const int> combinations);

/// The six values of a combined record's slot (1..50).
BarForces ForcesOfRecord(const std::uint8_t* record, int combination);

/// An extreme over a set of bars.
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
