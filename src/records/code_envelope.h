#pragma once
// The envelope of the design code: for one limit state, the extreme of each end force over
// every row of the rules' enumeration (every group member or none, every subset of the free
// actions, every leading action, indirect actions at each of their factors, every favourable
// choice), each row summed as the program sums it, found without listing the rows.
//
// Once the leading action is fixed (or there is none), a row's factors are one choice per
// position, each choice setting the factors of its own load cases only, so the exact sum is a
// sum of one term per position and each position's best choice can be taken on its own. The
// six-byte sum differs from the exact one by at most a small part of the sum of the terms'
// magnitudes; every set whose exact sum comes within twice that of the best is summed in
// six-byte arithmetic, so the extreme is the largest (smallest) six-byte sum of any row, and
// of equal sums the row first in the enumeration.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "factors/factor_generator.h"
#include "runtime/real6.h"
#include "runtime/real6_sums.h"

namespace vortan::records {

using factors::Decimal;
using factors::LimitState;
using factors::RowEnumeration;
using factors::RulesError;
using factors::kMaxLoadCases;

inline constexpr int kCodeEnvelopeCases = 2 * kMaxLoadCases;
inline constexpr int kEndForces = 6;  // Fx1 Fy1 Mz1 Fx2 Fy2 Mz2

/// One bar's values under each load case, in combining order (frame 1's cases, then
/// frame 2's): the six end forces of its result records.
using CaseForces = std::array<std::array<real6, kEndForces>, kCodeEnvelopeCases>;

/// A row of a state's enumeration: one choice per position and the row within the set.
struct CodeRow {
  std::array<std::uint8_t, kCodeEnvelopeCases + 1> at{};
  int rowInSet = 0;
  // How the search found it: the class of its leading action and each position's slot there.
  int klass = 0;
  std::array<std::uint8_t, kCodeEnvelopeCases + 1> slots{};
  bool operator==(const CodeRow&) const = default;
};

/// One limit state's rows, laid out once: read only once made, so the searches of several
/// threads share it.
class StateRows {
 public:
  /// Lays out one limit state of the enumeration (whose rules must say accompanying any).
  /// False with the factors its rows need that neither the table nor a `set` line gives.
  bool Make(RowEnumeration& enumeration, LimitState state, std::size_t caseCount,
            std::vector<RulesError>& errors);

  LimitState state() const { return state_; }
  /// The rows of the state, zero rows and repeated ones included.
  std::uint64_t RowCount() const;
  /// The row's number in the state's enumeration, from 1.
  std::uint64_t Index(const CodeRow& row) const;
  /// The row's factors, one per load case.
  std::vector<Decimal> Factors(RowEnumeration& enumeration, const CodeRow& row) const;

 private:
  friend class RowSearch;
  static constexpr int kFactors = 8;  // distinct non-zero factors of a load case, at most
  struct Slot {  // an allowed choice of a position within a class
    std::uint8_t choice = 0;
    std::vector<std::pair<int, int>> terms;  // (load case, factor) of its non-zero factors
    std::array<std::int8_t, kCodeEnvelopeCases> factorOf{};  // per load case, -1 for none
  };
  struct Table {  // a position's allowed choices within one class or more
    std::vector<Slot> slots;
  };
  struct Class {  // the rows of one leading action (or of none)
    int lead = -1;
    int rowBase = 0;
    std::vector<int> tables;                   // per position
    std::vector<std::pair<int, int>> fixed;    // terms of the load cases of no position
    std::array<std::int8_t, kCodeEnvelopeCases> fixedOf{};  // per load case, -1 for none
  };
  /// The factor of load case c in the rows of class k whose positions take slots; -1 for none.
  int FactorOf(const Class& k, const std::uint8_t* slots, std::size_t c) const;
  CodeRow RowOf(int klass, const std::uint8_t* slots) const;

  LimitState state_{};
  std::size_t cases_ = 0;
  std::vector<RowEnumeration::Position> positions_;
  std::vector<int> owner_;  // per load case its position, -1 for none
  std::vector<std::vector<real6>> factors_;  // per load case its distinct non-zero factors
  std::vector<Table> tables_;
  std::vector<Class> classes_;
  // W_[p][k][j]: rows of the sets before choice j at position p, k actions present before p.
  std::vector<std::vector<std::vector<std::uint64_t>>> before_;
  std::uint64_t rowCount_ = 0;
  std::vector<std::size_t> slotBase_;  // per table, where its slots begin among all tables'
  std::size_t slotCount_ = 0;          // the slots of all tables
};

/// The search over a state's rows for one thread: it keeps the bar it works on. What it
/// writes shares no cache line with another search's.
class alignas(64) RowSearch {
 public:
  /// rows: made, and kept while the search lives.
  explicit RowSearch(const StateRows& rows);

  /// Takes a bar's values for Govern and Sums.
  void SetBar(const CaseForces& forces);
  /// The row that governs value (0..5) of the bar: the largest sum, or the smallest; false
  /// when a six-byte sum overflows.
  bool Govern(int value, bool largest, CodeRow& row, real6& sum);
  /// The six sums of each of rows (at most 64) for the bar at once, by the runtime's sums of
  /// products as the program forms them; false when one overflows.
  bool Sums(const std::vector<CodeRow>& rows, std::vector<std::array<real6, kEndForces>>& sums);

 private:
  using Slot = StateRows::Slot;
  using Class = StateRows::Class;
  bool Evaluate(const Class& k, const std::uint8_t* slots, int value, real6& sum) const;
  void Search(int klass, std::size_t p, double budget, int value, bool largest);
  bool SameProducts(const Slot& a, const Slot& b, int value) const;

  const StateRows& rows_;
  const CaseForces* forces_ = nullptr;
  Real6FactorColumns columns_;
  // Per bar: each load case's products with its factors, six-byte and as doubles.
  static constexpr int kFactors = StateRows::kFactors;
  std::array<std::array<std::array<real6, kEndForces>, kFactors>, kCodeEnvelopeCases> words_{};
  std::array<std::array<std::array<double, kEndForces>, kFactors>, kCodeEnvelopeCases> values_{};
  bool overflow_ = false;
  // Per Govern: the values of every table's slots (from slotValue_, at the table's
  // slotBase_), the best value and largest magnitude of each table (from tableBest_ and
  // tableMagnitude_) and the best of each class (from classBest_), in one buffer with a cache
  // line to spare at each end; and the search's state.
  static constexpr std::size_t kSpare = 64 / sizeof(double);
  std::vector<double> scratch_;
  double* slotValue_ = nullptr;
  double* tableBest_ = nullptr;
  double* tableMagnitude_ = nullptr;
  double* classBest_ = nullptr;
  std::array<std::uint8_t, kCodeEnvelopeCases + 1> path_{};
  bool found_ = false;
  CodeRow foundRow_;
  real6 foundSum_{};
  bool searchOverflow_ = false;
};

}  // namespace vortan::records
