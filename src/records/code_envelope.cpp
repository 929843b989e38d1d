/*
 * Finds the row of load factors that gives the largest or smallest value of a bar's end force,
 * without summing every row of a limit state. StateRows::Make splits the rows into classes in
 * which each position of the enumeration contributes on its own, and stores those contributions in
 * tables that classes can share. RowSearch multiplies a bar's forces by the factors once, bounds
 * each class with doubles and sums in six-byte arithmetic just the rows that could still govern.
 * Make has to succeed before a RowSearch is built on its result, and SetBar has to run before
 * Govern or Sums.
 */
#include "records/code_envelope.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "records/envelope.h"
#include "runtime/number_text.h"

namespace vortan::records {

using namespace formats;

namespace {

// A six-byte sum of n products truncates at most 2n + 1 times, each time by less than 2^-39
// of a partial sum, and every partial sum is within the sum of the terms' magnitudes; with at
// most 16 terms the sum is within 2^-34 of that magnitude of the exact one. Two sums that
// may be equal in six bytes are therefore within 2^-33 of it of each other; the doubles that
// stand for the exact sums add far less. Below 2^-120 a result may go to zero.
constexpr double kSumError = 0x1p-32;
// The absolute part of the margin in Govern: with sums near zero the relative part vanishes, and
// this still leaves 1024 times the 2^-120 named above.
constexpr double kSmallest = 0x1p-110;


// Rows per set of k present actions.
std::uint64_t RowsPerSet(LimitState s, std::uint64_t k) {
  // With three actions present, 6.10a and b give four rows, one without a leading action and one
  // led by each; the default gives three. With none present the default still gives one row.
  switch (s) {
    case LimitState::Ultimate610ab:
      return 1 + k;
    case LimitState::QuasiPermanent:
      return 1;
    default:
      return std::max<std::uint64_t>(1, k);
  }
}

// Goes through the decimal text, so the six-byte value is the one read from the factor as written.
real6 FactorValue(const Decimal& d) {
  real6 value;
  TextToReal6(d.ToText(), value);
  return value;
}

}  // namespace

bool StateRows::Make(RowEnumeration& enumeration, LimitState state, std::size_t caseCount,
                     std::vector<RulesError>& errors) {
  state_ = state;
  cases_ = caseCount;
  positions_ = enumeration.Positions(state);
  const std::size_t P = positions_.size();
  owner_.assign(caseCount, -1);
  for (std::size_t p = 0; p < P; ++p)
    for (std::size_t c : positions_[p].cases) owner_[c] = static_cast<int>(p);
  const std::size_t actions = enumeration.VariableActions().size();
  // The way back from a variable action to the position and choice that bring it in, needed to pin
  // the leading action of a class below.
  std::vector<int> actionPosition(actions, -1), actionChoice(actions, -1);
  std::vector<bool> variable(P, false);
  for (std::size_t p = 0; p < P; ++p)
    for (std::size_t j = 0; j < positions_[p].choices; ++j)
      if (const int a = positions_[p].presentAction[j]; a >= 0) {
        actionPosition[static_cast<std::size_t>(a)] = static_cast<int>(p);
        actionChoice[static_cast<std::size_t>(a)] = static_cast<int>(j);
        variable[p] = true;
      }

  // The classes: the rows without a leading action (or 6.10a's, or the quasi-permanent
  // state's, which take every set), then those of each leading action.
  struct Wanted {
    int lead;
    int base;
    bool anySet;
  };
  // base is the number, within a set, of the first row the class can mean. Under 6.10a and b row 0
  // has no leading action, so the led rows start at 1; in the other states with leading actions
  // they start at 0.
  std::vector<Wanted> wanted;
  const bool everySet = state == LimitState::Ultimate610ab || state == LimitState::QuasiPermanent;
  wanted.push_back({-1, 0, everySet});
  if (state != LimitState::QuasiPermanent)
    for (std::size_t a = 0; a < actions; ++a)
      wanted.push_back({static_cast<int>(a), state == LimitState::Ultimate610ab ? 1 : 0, true});

  factors_.assign(caseCount, {});
  tables_.clear();
  classes_.clear();
  std::map<std::vector<std::pair<int, std::vector<std::pair<int, int>>>>, int> tableIds;
  // Factors are numbered per load case and by six-byte value, so two decimals that round to the
  // same real6 share a number and SetBar multiplies them once.
  auto factorId = [&](std::size_t c, const Decimal& d) {
    const real6 v = FactorValue(d);
    auto& list = factors_[c];
    auto at = std::find(list.begin(), list.end(), v);
    if (at != list.end()) return static_cast<int>(at - list.begin());
    list.push_back(v);
    return static_cast<int>(list.size() - 1);
  };
  std::vector<std::vector<Decimal>> rows;
  for (const Wanted& w : wanted) {
    Class k;
    k.lead = w.lead;
    k.rowBase = w.base;
    std::vector<std::vector<std::uint8_t>> allowed(P);
    for (std::size_t p = 0; p < P; ++p)
      for (std::size_t j = 0; j < positions_[p].choices; ++j) {
        // A class with a leading action keeps just that action's choice at its position. The class
        // without one drops the choices that bring an action in, unless it takes every set.
        const int a = positions_[p].presentAction[j];
        if (w.lead >= 0 && static_cast<int>(p) == actionPosition[static_cast<std::size_t>(w.lead)]) {
          if (static_cast<int>(j) != actionChoice[static_cast<std::size_t>(w.lead)]) continue;
        } else if (!w.anySet && variable[p] && a >= 0) {
          continue;
        }
        allowed[p].push_back(static_cast<std::uint8_t>(j));
      }
    std::vector<std::size_t> at(P);
    // The first allowed choice of each position serves as the reference row; each position must
    // therefore have at least one choice left in each class.
    for (std::size_t p = 0; p < P; ++p) at[p] = allowed[p].front();
    auto rowOf = [&](const std::vector<std::size_t>& choices) -> const std::vector<Decimal>* {
      if (!enumeration.SetRows(state, choices, rows, errors)) return nullptr;
      // The led rows of a set follow the order of the actions, so the row of the leading action
      // comes after those of the present actions with lower numbers.
      int r = w.base;
      if (w.lead >= 0)
        for (std::size_t p = 0; p < P; ++p) {
          const int a = positions_[p].presentAction[choices[p]];
          if (a >= 0 && a < w.lead) ++r;
        }
      return &rows[static_cast<std::size_t>(r)];
    };
    // The pointer leads into rows, which the next call of rowOf fills anew, so the fixed terms are
    // taken from it before the positions are varied.
    const std::vector<Decimal>* base = rowOf(at);
    if (base == nullptr) return false;
    k.fixedOf.fill(-1);
    for (std::size_t c = 0; c < caseCount; ++c)
      if (owner_[c] < 0 && !(*base)[c].IsZero()) {
        const int f = factorId(c, (*base)[c]);
        k.fixed.emplace_back(static_cast<int>(c), f);
        k.fixedOf[c] = static_cast<std::int8_t>(f);
      }
    for (std::size_t p = 0; p < P; ++p) {
      Table table;
      std::vector<std::pair<int, std::vector<std::pair<int, int>>>> key;
      for (std::uint8_t j : allowed[p]) {
        // One position is varied while the others stay at the reference, so three positions of
        // four choices need 12 rows instead of 64. This holds because, within a class, the factors
        // of a position's cases depend on that position's choice alone.
        std::vector<std::size_t> choices = at;
        choices[p] = j;
        const std::vector<Decimal>* row = rowOf(choices);
        if (row == nullptr) return false;
        Slot slot;
        slot.choice = j;
        slot.factorOf.fill(-1);
        for (std::size_t c : positions_[p].cases)
          if (!(*row)[c].IsZero()) {
            const int f = factorId(c, (*row)[c]);
            slot.terms.emplace_back(static_cast<int>(c), f);
            slot.factorOf[c] = static_cast<std::int8_t>(f);
          }
        key.emplace_back(j, slot.terms);
        table.slots.push_back(std::move(slot));
      }
      // Classes whose choices and terms agree at a position share one table, so Govern values its
      // slots once for all of them. When the key is already there, the new table is dropped.
      auto [found, added] = tableIds.emplace(key, static_cast<int>(tables_.size()));
      if (added) tables_.push_back(std::move(table));
      k.tables.push_back(found->second);
    }
    classes_.push_back(std::move(k));
  }
  // Checked after all classes are built, since each of them can add factors to a case's list.
  for (const auto& list : factors_)
    if (list.size() > static_cast<std::size_t>(kFactors)) {
      errors.push_back({0, "a load case takes more than 8 different factors in one state"});
      return false;
    }

  // The rows before each choice, for the rows' numbers.
  std::vector<std::vector<int>> present(P);
  for (std::size_t p = 0; p < P; ++p)
    for (std::size_t j = 0; j < positions_[p].choices; ++j)
      present[p].push_back(positions_[p].presentAction[j] >= 0 ? 1 : 0);
  // suffix[p][k]: the choices of positions p.. with k actions present.
  std::vector<std::vector<std::uint64_t>> suffix(P + 1, std::vector<std::uint64_t>(P + 1, 0));
  // With two positions, each offering "absent" and "present", suffix[1] becomes 1, 1 and suffix[0]
  // becomes 1, 2, 1: one way with no action, two with one, one with both.
  suffix[P][0] = 1;
  for (std::size_t p = P; p-- > 0;)
    for (std::size_t k = 0; k <= P; ++k)
      for (int q : present[p])
        if (k >= static_cast<std::size_t>(q)) suffix[p][k] += suffix[p + 1][k - static_cast<std::size_t>(q)];
  // The rows of all choices from position p on when before actions are already present. In the
  // example above the default state has 1*1 + 2*1 + 1*2 = 5 rows, and 6.10a and b have 1*1 + 2*2 +
  // 1*3 = 8.
  auto rowsFrom = [&](std::size_t p, std::size_t before) {
    std::uint64_t n = 0;
    for (std::size_t k = 0; k + p <= P; ++k) n += suffix[p][k] * RowsPerSet(state, before + k);
    return n;
  };
  // before_[p][k][j] counts the rows that come ahead of choice j at position p when k actions are
  // present in the earlier positions. The first position changes slowest.
  before_.assign(P, {});
  for (std::size_t p = 0; p < P; ++p) {
    before_[p].assign(p + 1, {});
    for (std::size_t k = 0; k <= p; ++k) {
      std::uint64_t sum = 0;
      for (std::size_t j = 0; j < positions_[p].choices; ++j) {
        before_[p][k].push_back(sum);
        sum += rowsFrom(p + 1, k + static_cast<std::size_t>(present[p][j]));
      }
    }
  }
  rowCount_ = rowsFrom(0, 0);
  slotBase_.clear();
  slotCount_ = 0;
  for (const Table& table : tables_) {
    slotBase_.push_back(slotCount_);
    slotCount_ += table.slots.size();
  }

  return true;
}

// One block holds the slot values, the best and the magnitude of each table and the best of each
// class, with kSpare doubles at both ends. The pointers lead into scratch_, so it must not be
// resized afterwards.
RowSearch::RowSearch(const StateRows& rows) : rows_(rows) {
  const std::size_t tables = rows.tables_.size();
  scratch_.assign(kSpare + rows.slotCount_ + 2 * tables + rows.classes_.size() + kSpare, 0);
  slotValue_ = scratch_.data() + kSpare;
  tableBest_ = slotValue_ + rows.slotCount_;
  tableMagnitude_ = tableBest_ + tables;
  classBest_ = tableMagnitude_ + tables;
}

std::uint64_t StateRows::RowCount() const { return rowCount_; }

// Counts from 1. In the two-position example, with both actions present and rowInSet 1 in the
// default state, the index is 1 + 1 + 2 + 1 = 5, the last row.
std::uint64_t StateRows::Index(const CodeRow& row) const {
  std::uint64_t index = 1 + static_cast<std::uint64_t>(row.rowInSet);
  std::size_t present = 0;
  for (std::size_t p = 0; p < positions_.size(); ++p) {
    index += before_[p][present][row.at[p]];
    if (positions_[p].presentAction[row.at[p]] >= 0) ++present;
  }
  return index;
}

std::vector<Decimal> StateRows::Factors(RowEnumeration& enumeration, const CodeRow& row) const {
  std::vector<std::size_t> at(row.at.begin(), row.at.begin() + static_cast<long>(positions_.size()));
  std::vector<std::vector<Decimal>> rows;
  std::vector<RulesError> errors;
  enumeration.SetRows(state_, at, rows, errors);  // Make has seen every factor it needs
  return rows[static_cast<std::size_t>(row.rowInSet)];
}

// slots holds places in the class's tables, not choices: where the leading action pins a position,
// its slot is 0 whatever the choice is. The result is -1 where the factor is zero.
int StateRows::FactorOf(const Class& k, const std::uint8_t* slots, std::size_t c) const {
  const int p = owner_[c];
  if (p < 0) return k.fixedOf[c];
  return tables_[static_cast<std::size_t>(k.tables[static_cast<std::size_t>(p)])]
      .slots[slots[p]]
      .factorOf[c];
}

// Keeps a pointer to forces, which must live until the last call of Sums for this bar. One product
// that overflows makes Govern fail for every value of the bar.
void RowSearch::SetBar(const CaseForces& forces) {
  overflow_ = false;
  forces_ = &forces;
  for (std::size_t c = 0; c < rows_.cases_; ++c)
    for (std::size_t f = 0; f < rows_.factors_[c].size(); ++f)
      for (int g = 0; g < kEndForces; ++g) {
        real6 product{};
        if (!Real6TryMultiply(rows_.factors_[c][f], forces[c][static_cast<std::size_t>(g)],
                              product))
          overflow_ = true;
        words_[c][f][static_cast<std::size_t>(g)] = product;
        values_[c][f][static_cast<std::size_t>(g)] = Real6ToDouble(product);
      }
}

// Adds in the order of the load cases, because each six-byte addition truncates and another order
// could give another last bit. Cases with a zero factor are skipped; on overflow sum stays
// untouched.
bool RowSearch::Evaluate(const Class& k, const std::uint8_t* slots, int value, real6& sum) const {
  real6 acc{};
  for (std::size_t c = 0; c < rows_.cases_; ++c) {
    const int f = rows_.FactorOf(k, slots, c);
    if (f < 0) continue;
    if (!Real6TryAdd(acc, words_[c][static_cast<std::size_t>(f)][static_cast<std::size_t>(value)],
                     acc))
      return false;
  }
  sum = acc;
  return true;
}

// Compares case by case, not by total, since equal totals of different products can truncate
// differently once other terms are added. A zero product counts like an absent term, so a choice
// that differs just in a load with no force here is the same.
bool RowSearch::SameProducts(const Slot& a, const Slot& b, int value) const {
  auto productsOf = [&](const Slot& s) {
    std::array<real6, kCodeEnvelopeCases> words{};
    for (const auto& [c, f] : s.terms) {
      const real6& w = words_[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)]
                             [static_cast<std::size_t>(value)];
      if (!w.IsZero()) words[static_cast<std::size_t>(c)] = w;
    }
    return words;
  };
  return productsOf(a) == productsOf(b);
}

// With 6.10b led by action 2 while action 0 is also present, rowInSet is 1 + 1 = 2, after the
// 6.10a row and the row led by action 0.
CodeRow StateRows::RowOf(int klass, const std::uint8_t* slots) const {
  const Class& k = classes_[static_cast<std::size_t>(klass)];
  CodeRow row;
  row.klass = klass;
  row.rowInSet = k.rowBase;
  for (std::size_t p = 0; p < positions_.size(); ++p) {
    row.slots[p] = slots[p];
    row.at[p] = tables_[static_cast<std::size_t>(k.tables[p])].slots[slots[p]].choice;
    const int a = positions_[p].presentAction[row.at[p]];
    if (k.lead >= 0 && a >= 0 && a < k.lead) ++row.rowInSet;
  }
  return row;
}

// Goes depth first through the positions. budget is how far the sum in doubles may still fall
// below the class's best: with 5 left, a choice 3 short of its table's best leaves 2 for the
// positions after it.
void RowSearch::Search(int klass, std::size_t p, double budget, int value, bool largest) {
  const Class& k = rows_.classes_[static_cast<std::size_t>(klass)];
  if (p == rows_.positions_.size()) {
    real6 sum;
    // One overflow among the candidates makes Govern report failure, even if other rows were
    // summed, because the true order is then unknown.
    if (!Evaluate(k, path_.data(), value, sum)) {
      searchOverflow_ = true;
      return;
    }
    if (found_) {
      int order = CompareReal6(sum, foundSum_);
      if (!largest) order = -order;
      if (order < 0) return;
      // Of equal sums the row first in the enumeration; within a class the search goes in
      // the enumeration's order, so the first found stays.
      if (order == 0) {
        if (foundRow_.klass == klass) return;
        const CodeRow row = rows_.RowOf(klass, path_.data());
        if (rows_.Index(row) >= rows_.Index(foundRow_)) return;
      }
    }
    found_ = true;
    foundSum_ = sum;
    foundRow_ = rows_.RowOf(klass, path_.data());
    return;
  }
  const std::size_t t = static_cast<std::size_t>(k.tables[p]);
  const StateRows::Table& table = rows_.tables_[t];
  const double* values = slotValue_ + rows_.slotBase_[t];
  for (std::size_t s = 0; s < table.slots.size(); ++s) {
    const double deficit = tableBest_[t] - values[s];
    if (!(deficit <= budget)) continue;
    // A choice whose products are those of an earlier one gives the same sums, later.
    bool same = false;
    // Equal values mean equal deficits, so the earlier choice has passed the budget test too. The
    // comparison of doubles comes first because it is cheap.
    for (std::size_t e = 0; e < s && !same; ++e)
      same = values[e] == values[s] && SameProducts(table.slots[e], table.slots[s], value);
    if (same) continue;
    path_[p] = static_cast<std::uint8_t>(s);
    Search(klass, p + 1, budget - deficit, value, largest);
  }
}

bool RowSearch::Govern(int value, bool largest, CodeRow& row, real6& sum) {
  if (overflow_) return false;
  // For the smallest value the terms change sign, so that the bounds below always look for a
  // maximum.
  const double sign = largest ? 1.0 : -1.0;
  const std::size_t g = static_cast<std::size_t>(value);
  const std::vector<StateRows::Table>& tables = rows_.tables_;
  const std::vector<Class>& classes = rows_.classes_;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    double best = -HUGE_VAL, magnitude = 0;
    double* values = slotValue_ + rows_.slotBase_[t];
    for (std::size_t s = 0; s < tables[t].slots.size(); ++s) {
      double v = 0, m = 0;
      for (const auto& [c, f] : tables[t].slots[s].terms) {
        const double x = values_[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)][g];
        v += sign * x;
        m += std::fabs(x);
      }
      values[s] = v;
      best = std::max(best, v);
      magnitude = std::max(magnitude, m);
    }
    tableBest_[t] = best;
    tableMagnitude_[t] = magnitude;
  }
  double highest = -HUGE_VAL, magnitude = 0;
  for (std::size_t k = 0; k < classes.size(); ++k) {
    double v = 0, m = 0;
    for (const auto& [c, f] : classes[k].fixed) {
      const double x = values_[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)][g];
      v += sign * x;
      m += std::fabs(x);
    }
    // Since the positions are independent within a class, the bests of its tables add up to the
    // best of the class.
    for (int t : classes[k].tables) {
      v += tableBest_[static_cast<std::size_t>(t)];
      m += tableMagnitude_[static_cast<std::size_t>(t)];
    }
    classBest_[k] = v;
    highest = std::max(highest, v);
    magnitude = std::max(magnitude, m);
  }
  // Rows whose sum in doubles lies below the floor cannot win or tie in six-byte arithmetic. With
  // a magnitude of 1000 the margin is about 2.3e-7.
  const double floor = highest - (magnitude * kSumError + kSmallest);
  found_ = false;
  searchOverflow_ = false;
  for (std::size_t k = 0; k < classes.size(); ++k)
    if (classBest_[k] >= floor)
      Search(static_cast<int>(k), 0, classBest_[k] - floor, value, largest);
  if (searchOverflow_ || !found_) return false;
  row = foundRow_;
  sum = foundSum_;
  return true;
}


}  // namespace vortan::records

namespace vortan::records {

// Gives all end forces of the chosen rows, one lane per row, so rows may hold at most kMaxLanes
// entries. It works from the factors and the bar's forces, not from the stored products. After a
// false result sums may be partly filled.
bool RowSearch::Sums(const std::vector<CodeRow>& rows,
                     std::vector<std::array<real6, kEndForces>>& sums) {
  const std::size_t cases = rows_.cases_;
  const int lanes = static_cast<int>(rows.size());
  for (int lane = 0; lane < lanes; ++lane) {
    const CodeRow& row = rows[static_cast<std::size_t>(lane)];
    const Class& k = rows_.classes_[static_cast<std::size_t>(row.klass)];
    for (std::size_t c = 0; c < cases; ++c) {
      const int f = rows_.FactorOf(k, row.slots.data(), c);
      // A lane's absent factors are set to zero explicitly, because columns_ still holds those of
      // the previous call.
      columns_.Set(static_cast<int>(c), lane,
                    f < 0 ? real6{} : rows_.factors_[c][static_cast<std::size_t>(f)]);
    }
  }
  sums.resize(rows.size());
  real6 values[kCodeEnvelopeCases];
  real6 out[Real6FactorColumns::kMaxLanes];
  for (int g = 0; g < kEndForces; ++g) {
    for (std::size_t c = 0; c < cases; ++c) values[c] = (*forces_)[c][static_cast<std::size_t>(g)];
    if (!Real6TrySumsOfProducts(columns_, values, static_cast<int>(cases), out, lanes))
      return false;
    for (int lane = 0; lane < lanes; ++lane)
      sums[static_cast<std::size_t>(lane)][static_cast<std::size_t>(g)] = out[lane];
  }
  return true;
}

}  // namespace vortan::records
