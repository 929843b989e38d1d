/*
 * Turns the rules' limit states and the laid-out load cases into combinations, each a row with one
 * decimal factor per load case. The cases are first gathered into actions; the choices open in a
 * state (an action present or absent, a gamma unfavourable or favourable) become positions, and an
 * odometer walks every set of choices. Each set yields its rows, with factors looked up in the
 * `set` lines and the code's table, and a common gate drops zero and repeated rows. Missing
 * factors count as zero for the moment and are gathered as failures, so one pass reports them
 * together. The finished rows are then counted in runs, which keep the rows of a state together
 * where they fit.
 */
#include "companion/factor_generator.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace vortan::companion {

namespace {

std::string CaseName(const ActionCase& c) {
  return std::to_string(c.frame) + "." + std::to_string(c.number);
}

// The key a case looks up first and the one it falls back to.
struct KeyChain {
  FactorKey specific;
  // Empty when there is no fallback: a miss on the specific key is then a missing factor.
  std::optional<FactorKey> general;
};

// The grouping matters here under Nbr8681 alone; with any other code this is false whatever the
// rules' grouping is.
bool SeparateGammas(const FactorRules& rules) {
  return rules.code == DesignCode::Nbr8681 && rules.grouping == Grouping::Separate;
}

// The indirect test comes first, so an indirect case does not take a material's gamma even under
// separate grouping. ActionKind::Use merely fills the kind field on the way to the material and
// says nothing of the case.
KeyChain UnfavourableChain(const FactorRules& rules, const ActionCase& c) {
  if (c.indirect) return {{FactorName::GammaGIndirect}, std::nullopt};
  if (SeparateGammas(rules))
    return {{FactorName::GammaGMaterial, ActionKind::Use, c.material},
            FactorKey{FactorName::GammaG}};
  return {{FactorName::GammaG}, std::nullopt};
}

// The material plays no part on this side, even where the unfavourable gammas are separate.
KeyChain FavourableChain(const ActionCase& c) {
  return {{c.indirect ? FactorName::GammaGIndirectFav : FactorName::GammaGFav}, std::nullopt};
}

KeyChain VariableChain(const ActionCase& c) {
  return {{FactorName::GammaQKind, c.kind}, FactorKey{FactorName::GammaQ}};
}

// Adds `which` (0, 1 or 2) to the enum value of Psi0, so Psi0 and the two psi names after it must
// stay consecutive in FactorName.
KeyChain PsiChain(const ActionCase& c, int which) {
  return {{static_cast<FactorName>(static_cast<int>(FactorName::Psi0) + which), c.kind},
          std::nullopt};
}

// The rules' `set` lines over the table of the code and grouping.
class FactorSource {
 public:
  // Rules and table part are held by reference, so both must outlive this object.
  FactorSource(const FactorRules& rules, const PartialFactorTable& table)
      : rules_(rules), table_(table.For(rules.code, rules.grouping)) {}

  // The first line with the key wins; null means that no line sets it. The pointer goes into
  // rules_.settings and lasts as long as that vector is unchanged.
  const FactorSetting* Setting(const FactorKey& key) const {
    for (const FactorSetting& s : rules_.settings)
      if (s.key == key) return &s;
    return nullptr;
  }

  // The order is `set` specific, table specific, `set` general, table general. A table value for
  // the specific key therefore beats a `set` line for the general one: where the table has a gamma
  // for a kind, `set gamma Q 1.4` leaves that kind at the table's value.
  std::optional<Decimal> Find(const KeyChain& chain) const {
    if (const FactorSetting* s = Setting(chain.specific)) return s->value;
    if (auto v = table_.Value(chain.specific)) return v;
    if (!chain.general) return std::nullopt;
    if (const FactorSetting* s = Setting(*chain.general)) return s->value;
    return table_.Value(*chain.general);
  }

  // The `set` keys the chain reaches: the specific key always, the general one when nothing
  // is found before it.
  void Reached(const KeyChain& chain, std::vector<FactorKey>& keys) const {
    // Must follow the same order as Find, since CheckSettingsUsed judges from these keys whether a
    // `set` line has any effect.
    keys.push_back(chain.specific);
    if (chain.general && !Setting(chain.specific) && !table_.Value(chain.specific))
      keys.push_back(*chain.general);
  }

 private:
  const FactorRules& rules_;
  const CodeFactors& table_;
};

}  // namespace

// The constructor sorts cases into actions, and everything else works on those indices. Run is
// meant for one call per object, because stateCounts_ and failures_ are not cleared at its start.
class Generator {
 public:
  Generator(const FactorRules& rules, const PartialFactorTable& table,
            const std::vector<ActionCase>& cases)
      : rules_(rules), source_(rules, table), cases_(cases), all_(rules.accompanyingAll) {
    // Variable and permanent actions are numbered apart, both from 0 in order of first appearance.
    // Variable cases named W, S, W give W = 0 and S = 1, with variableActions_ {{0, 2}, {1}}.
    std::map<std::string, std::size_t> variableByName, permanentByName;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const ActionCase& c = cases[i];
      if (c.permanent && c.indirect) continue;  // an action of its own, a position each
      auto& byName = c.permanent ? permanentByName : variableByName;
      auto& actions = c.permanent ? permanentActions_ : variableActions_;
      // A case without an action name gets one from its index, such as "#3", and so forms an
      // action by itself.
      const std::string name = c.action.empty() ? "#" + std::to_string(i) : c.action;
      // The value offered is the index the next action would get; emplace leaves an existing entry
      // alone, so `at` holds the right index either way.
      auto [at, added] = byName.emplace(name, actions.size());
      if (added) actions.emplace_back();
      actions[at->second].push_back(i);
      actionOf_[i] = at->second;
    }
  }

  bool Run(std::vector<Combination>& out, std::vector<RulesError>& errors) {
    out.clear();
    for (LimitState state : rules_.states) {
      const std::size_t first = out.size();
      // Repeats are dropped within one state only: the same factors under two states are two
      // combinations.
      seen_.clear();
      switch (state) {
        case LimitState::Ultimate:
        case LimitState::Ultimate610ab:
          Ultimate(state, out);
          break;
        default:
          Service(state, out);
          break;
      }
      // One count per state worked through, in the order of rules_.states; TooMany pairs them by
      // index.
      stateCounts_.push_back(out.size() - first);
      if (tooMany_) break;
    }
    // Failures are tested before emptiness: a missing factor stands as zero in its row and could
    // empty the result, which would hide the real cause.
    if (!failures_.empty()) {
      errors.insert(errors.end(), failures_.begin(), failures_.end());
      return false;
    }
    if (out.empty()) {
      errors.push_back({0, "the rules yield no combination: every factor row is zero (no load "
                           "case has a factor in the states named)"});
      return false;
    }
    // After an early stop the rows are incomplete, so their number of runs would mean nothing.
    // Otherwise the runs must be counted and not just the rows, because PackIntoRuns can leave
    // room unused at the end of a run.
    const std::size_t runs = tooMany_ ? 0 : PackIntoRuns(out).size();
    if (tooMany_ || runs > static_cast<std::size_t>(kMaxRuns)) {
      errors.push_back({0, TooMany(out.size(), runs)});
      return false;
    }
    return true;
  }

 private:
  using Row = std::vector<Decimal>;

  enum class Kind { Group, Free, Indirect, Permanent };
  // One independent choice; the number of sets is the product of `choices` over the positions.
  // `members` holds indices into variableActions_ for Group and Free, and load case indices for
  // Indirect and Permanent.
  struct Position {
    Kind kind;
    std::vector<std::size_t> members;  // variable actions, or load cases
    std::string label;
    std::size_t choices;
  };
  // One choice per position, read out.
  struct Set {
    // Indices into variableActions_, sorted by SetOf; each of them leads a row in turn where a
    // state has a leading action.
    std::vector<std::size_t> present;    // variable actions, in order
    std::vector<bool> favourable;        // per load case
    std::vector<int> indirectChoice;     // per load case: 0 G-indirect, 1 G-indirect-fav
  };

  static Decimal One() { return Decimal(1, 0); }

  // Reads the kind from the first member, so `members` must not be empty. Cases 1.2 and 2.2 give
  // "1.2+2.2" followed by that kind's name.
  std::string ActionLabel(const std::vector<std::size_t>& members) const {
    std::string label;
    for (std::size_t c : members) label += (label.empty() ? "" : "+") + CaseName(cases_[c]);
    return label + " " + std::string(ActionKindName(cases_[members[0]].kind));
  }

  // The order of the positions fixes the order of the rows, since the last one turns fastest.
  // Choice 0 is the present or unfavourable one, so the first set has every free action on and
  // every permanent case unfavourable.
  std::vector<Position> Positions(bool ultimate) const {
    std::vector<Position> positions;
    // Service states have no favourable gamma to choose, and under accompanying all the favourable
    // side is a separate block in Ultimate.
    const bool permanentPositions = ultimate && rules_.favourable && !all_;
    // With one common gamma the direct permanent actions switch together, as a single position of
    // two choices instead of one per action.
    const bool onePermanent = rules_.code == DesignCode::Nbr8681 && !SeparateGammas(rules_);
    if (permanentPositions && onePermanent && !permanentActions_.empty()) {
      std::vector<std::size_t> direct;
      for (const auto& a : permanentActions_) direct.insert(direct.end(), a.begin(), a.end());
      // The cases were gathered action by action and may interleave; sorting brings them back to
      // load case order.
      std::sort(direct.begin(), direct.end());
      positions.push_back({Kind::Permanent, direct, "the permanent actions (unfavourable, favourable)", 2});
    }
    std::set<std::string> groups;
    // Actions that already have a position, so an action spread over several cases opens one at
    // its first case and not again.
    std::set<std::size_t> opened;
    for (std::size_t i = 0; i < cases_.size(); ++i) {
      const ActionCase& c = cases_[i];
      if (c.indirect) {
        positions.push_back({Kind::Indirect, {i}, "indirect " + CaseName(c) +
                                                      " (G-indirect, G-indirect-fav)", 2});
        continue;
      }
      const std::size_t action = actionOf_.at(i);
      if (c.permanent) {
        // Both kinds of action are numbered from 0 and share `opened`; the mark shifts the
        // permanent ones so that they do not meet the variable ones.
        if (permanentPositions && !onePermanent && opened.insert(kPermanentMark + action).second)
          positions.push_back({Kind::Permanent, permanentActions_[action],
                               "permanent " + CaseName(c) + " (unfavourable, favourable)", 2});
        continue;
      }
      if (!c.group.empty()) {
        if (!groups.insert(c.group).second) continue;
        Position p{Kind::Group, {}, "", 0};
        // An action belongs to the group named by its first case.
        for (std::size_t a = 0; a < variableActions_.size(); ++a)
          if (cases_[variableActions_[a][0]].group == c.group) p.members.push_back(a);
        // The extra choice is "none", which accompanying all takes away: a group of 2 actions has
        // 3 choices, or 2 under accompanying all.
        p.choices = p.members.size() + (all_ ? 0 : 1);
        p.label = "group " + c.group + " (" + std::to_string(p.members.size()) + " actions" +
                  (all_ ? "" : " or none") + ")";
        positions.push_back(p);
      } else if (opened.insert(action).second) {
        positions.push_back({Kind::Free, {action},
                             ActionLabel(variableActions_[action]) +
                                 (all_ ? " (present)" : " (present, absent)"),
                             all_ ? 1u : 2u});
      }
    }
    return positions;
  }

  // `at` needs one entry per position, each below that position's `choices`.
  Set SetOf(const std::vector<Position>& positions, const std::vector<std::size_t>& at) const {
    Set set;
    set.favourable.assign(cases_.size(), false);
    set.indirectChoice.assign(cases_.size(), 0);
    for (std::size_t p = 0; p < positions.size(); ++p) {
      const Position& position = positions[p];
      switch (position.kind) {
        case Kind::Group:
          // The index after the last member stands for "none" and adds nothing.
          if (at[p] < position.members.size()) set.present.push_back(position.members[at[p]]);
          break;
        case Kind::Free:
          if (at[p] == 0) set.present.push_back(position.members[0]);
          break;
        case Kind::Indirect:
          set.indirectChoice[position.members[0]] = static_cast<int>(at[p]);
          break;
        case Kind::Permanent:
          for (std::size_t c : position.members) set.favourable[c] = at[p] == 1;
          break;
      }
    }
    // Positions follow first cases, not action numbers. With actions 0 and 2 in a group and action
    // 1 free, choosing 2 gives {2, 1}; sorted to {1, 2}, the leads come in action order.
    std::sort(set.present.begin(), set.present.end());
    return set;
  }

  // With no positions at all f is still called once, with an empty set, so a job of direct
  // permanent cases alone gets its row.
  void ForEachSet(const std::vector<Position>& positions, const std::function<void(const Set&)>& f) {
    std::vector<std::size_t> at(positions.size(), 0);
    for (;;) {
      f(SetOf(positions, at));
      if (tooMany_) return;
      // The odometer: the last position turns fastest.
      std::size_t p = positions.size();
      for (;;) {
        // The first position has run over too, so every set has been visited. With choices 2 and 3
        // the sets are 00, 01, 02, 10, 11, 12.
        if (p == 0) return;
        --p;
        if (++at[p] < positions[p].choices) break;
        at[p] = 0;
      }
    }
  }

  // The permanent part of a row of the ultimate states; with xi, 6.10b's.
  Row UltimatePermanent(const Set& set, bool xi) {
    // Variable cases stay at zero for the caller to fill in. The indirect test comes before the
    // others, so neither the favourable flag nor xi touches an indirect case, and xi reduces only
    // an unfavourable direct gamma.
    Row row(cases_.size());
    for (std::size_t c = 0; c < cases_.size(); ++c) {
      if (!cases_[c].permanent) continue;
      if (cases_[c].indirect)
        row[c] = Factor(c, set.indirectChoice[c] == 0 ? UnfavourableChain(rules_, cases_[c])
                                                      : FavourableChain(cases_[c]));
      else if (set.favourable[c])
        row[c] = Factor(c, FavourableChain(cases_[c]));
      else if (xi)
        row[c] = Times(Xi(), Factor(c, UnfavourableChain(rules_, cases_[c])));
      else
        row[c] = Factor(c, UnfavourableChain(rules_, cases_[c]));
    }
    return row;
  }

  // The direct permanent cases alone, at gamma_G or gamma_G-fav.
  Row DirectAlone(bool favourable) {
    // Indirect and variable cases stay at zero. Without direct permanent cases the whole row is
    // zero and Add drops it.
    Row row(cases_.size());
    for (std::size_t c = 0; c < cases_.size(); ++c)
      if (cases_[c].permanent && !cases_[c].indirect)
        row[c] = Factor(c, favourable ? FavourableChain(cases_[c])
                                      : UnfavourableChain(rules_, cases_[c]));
    return row;
  }

  // Sets every case of a variable action to factor(case).
  template <typename F>
  void Put(Row& row, std::size_t action, F factor) {
    for (std::size_t c : variableActions_[action]) row[c] = factor(c);
  }

  // The rows of one set of an ultimate state, in order, none left out.
  void UltimateSetRows(LimitState state, const Set& set, std::vector<Row>& rows) {
    // Ultimate gives one row per leading action; Ultimate610ab gives first a row where all present
    // actions accompany, then the lead rows with xi on the permanent part. Two present actions
    // make 2 rows in the one and 3 in the other. With gamma Q 1.5 and psi0 0.6, the lead takes 1.5
    // and an accompanying action 0.9.
    auto gammaQ = [&](std::size_t c) { return Factor(c, VariableChain(cases_[c])); };
    auto accompanying = [&](std::size_t c) { return Times(gammaQ(c), Psi(c, 0)); };
    auto leadRows = [&](const Row& permanent) {
      for (std::size_t lead : set.present) {
        Row row = permanent;
        for (std::size_t a : set.present)
          Put(row, a, [&](std::size_t c) { return a == lead ? gammaQ(c) : accompanying(c); });
        rows.push_back(std::move(row));
      }
    };
    Row permanent = UltimatePermanent(set, false);
    if (state == LimitState::Ultimate610ab) {
      Row a = permanent;
      for (std::size_t action : set.present) Put(a, action, accompanying);
      rows.push_back(std::move(a));
      // Without a variable action there is nothing to lead, and the row already written stands
      // alone for the set.
      if (!set.present.empty()) leadRows(UltimatePermanent(set, true));
    } else if (set.present.empty()) {
      rows.push_back(std::move(permanent));
    } else {
      leadRows(permanent);
    }
  }

  void Ultimate(LimitState state, std::vector<Combination>& out) {
    const std::vector<Position> positions = Positions(true);
    auto gammaQ = [&](std::size_t c) { return Factor(c, VariableChain(cases_[c])); };
    std::vector<Row> rows;
    ForEachSet(positions, [&](const Set& set) {
      rows.clear();
      UltimateSetRows(state, set, rows);
      for (const Row& row : rows) Add(state, row, out);
    });
    // Otherwise the absent and favourable choices are positions of their own, and the walk above
    // has covered these rows.
    if (!all_ || tooMany_) return;
    // Under accompanying all no set leaves the free actions out, so the permanent cases without
    // them need a row of their own.
    Add(state, DirectAlone(false), out);
    if (!rules_.favourable) return;
    // The uplift block of accompanying all: the accompanying actions left out.
    ForEachSet(positions, [&](Set set) {
      // The set is taken by value to be changed here. Every direct case turns favourable, while
      // indirect cases keep the choice of the set.
      set.favourable.assign(cases_.size(), true);
      Row permanent = UltimatePermanent(set, false);
      if (set.present.empty()) Add(state, permanent, out);
      // Only the lead is put in the row. Sets that differ just in another action repeat it, and
      // Add drops the repeats.
      for (std::size_t lead : set.present) {
        Row row = permanent;
        Put(row, lead, gammaQ);
        Add(state, row, out);
      }
    });
    if (!tooMany_) Add(state, DirectAlone(true), out);
  }

  void Service(LimitState state, std::vector<Combination>& out) {
    const std::vector<Position> positions = Positions(false);
    std::vector<Row> rows;
    ForEachSet(positions, [&](const Set& set) {
      rows.clear();
      ServiceSetRows(state, set, rows);
      for (const Row& row : rows) Add(state, row, out);
    });
  }

  // The rows of one set of a service state, in order, none left out.
  void ServiceSetRows(LimitState state, const Set& set, std::vector<Row>& rows) {
    const bool rare = state == LimitState::Rare;
    // The psi of the accompanying actions: psi2 outside the rare state; in the rare state psi1
    // under Nbr8681 and psi0 under the other codes.
    const int others = !rare ? 2 : rules_.code == DesignCode::Nbr8681 ? 1 : 0;
    {
      Row permanent(cases_.size());
      for (std::size_t c = 0; c < cases_.size(); ++c) {
        if (!cases_[c].permanent) continue;
        if (!cases_[c].indirect) {
          permanent[c] = One();
          continue;
        }
        // The gamma only decides whether the case takes part: 1.2 gives factor 1, and 0 leaves the
        // case out. When both gammas are non-zero the two choices give the same row, and Add keeps
        // one. A gamma that is missing is reported for service states too.
        const Decimal chosen = Factor(c, set.indirectChoice[c] == 0
                                             ? UnfavourableChain(rules_, cases_[c])
                                             : FavourableChain(cases_[c]));
        permanent[c] = chosen.IsZero() ? Decimal() : One();
      }
      // No action leads here: one row per set, with psi2 on all present actions.
      if (state == LimitState::QuasiPermanent) {
        Row row = permanent;
        for (std::size_t a : set.present) Put(row, a, [&](std::size_t c) { return Psi(c, 2); });
        rows.push_back(std::move(row));
        return;
      }
      if (set.present.empty()) rows.push_back(permanent);
      for (std::size_t lead : set.present) {
        Row row = permanent;
        for (std::size_t a : set.present)
          Put(row, a, [&](std::size_t c) {
            // The lead has factor 1 in the rare state and psi1 in the other.
            return a == lead ? (rare ? One() : Psi(c, 1)) : Psi(c, others);
          });
        rows.push_back(std::move(row));
      }
    }
  }

 public:
  // For RowEnumeration: the positions of a state and the rows of one set of it.
  std::vector<RowEnumeration::Position> PositionsOf(LimitState state) const {
    // Translates the inner positions for callers outside: `cases` lists load cases for every kind,
    // and presentAction has one entry per choice, the variable action it brings in or -1 for none.
    std::vector<RowEnumeration::Position> out;
    const bool ultimate = state == LimitState::Ultimate || state == LimitState::Ultimate610ab;
    for (const Position& p : Positions(ultimate)) {
      RowEnumeration::Position q;
      q.choices = p.choices;
      q.label = p.label;
      switch (p.kind) {
        case Kind::Group:
        case Kind::Free:
          for (std::size_t a : p.members)
            q.cases.insert(q.cases.end(), variableActions_[a].begin(), variableActions_[a].end());
          std::sort(q.cases.begin(), q.cases.end());
          for (std::size_t j = 0; j < p.choices; ++j)
            q.presentAction.push_back(
                p.kind == Kind::Group ? (j < p.members.size() ? static_cast<int>(p.members[j]) : -1)
                                      : (j == 0 ? static_cast<int>(p.members[0]) : -1));
          break;
        case Kind::Indirect:
        case Kind::Permanent:
          q.cases = p.members;
          q.presentAction.assign(p.choices, -1);
          break;
      }
      out.push_back(std::move(q));
    }
    return out;
  }

  // `at` must fit the positions of the same state. Rows do not pass through Add, so zero and
  // repeated ones are kept. Failures stay in the object: once a factor is missing, later calls
  // return false as well.
  bool SetRows(LimitState state, const std::vector<std::size_t>& at, std::vector<Row>& rows,
               std::vector<RulesError>& errors) {
    const bool ultimate = state == LimitState::Ultimate || state == LimitState::Ultimate610ab;
    const Set set = SetOf(Positions(ultimate), at);
    rows.clear();
    if (ultimate)
      UltimateSetRows(state, set, rows);
    else
      ServiceSetRows(state, set, rows);
    if (failures_.empty()) return true;
    errors.insert(errors.end(), failures_.begin(), failures_.end());
    return false;
  }

  // presentAction in PositionsOf indexes this list.
  const std::vector<std::vector<std::size_t>>& VariableActions() const { return variableActions_; }

 private:

  void Add(LimitState state, const Row& row, std::vector<Combination>& out) {
    if (tooMany_) return;
    // Also true for a row without elements, so an empty list of cases yields no combination.
    if (std::all_of(row.begin(), row.end(), [](const Decimal& d) { return d.IsZero(); })) return;
    std::string key;
    // The space keeps neighbours apart: without it the factors 1, 11 and 11, 1 would make the same
    // key.
    for (const Decimal& d : row) key += d.ToText() + " ";
    if (!seen_.insert(key).second) return;
    out.push_back(Combination{state, row});
    // Set at the first row past the limit; the flag then ends the walk in ForEachSet and the loop
    // over states in Run.
    if (out.size() > static_cast<std::size_t>(kMaxRuns * kMaxCombinations)) tooMany_ = true;
  }

  Decimal Times(const Decimal& a, const Decimal& b) {
    Decimal product;
    if (!Decimal::Multiply(a, b, product))
      Fail("product", {0, "a product of factors too long to be exact"});
    return product;
  }

  // Asked for only when a row with xi has a direct unfavourable case, so a table without xi is no
  // failure for other rules.
  Decimal Xi() {
    if (auto v = source_.Find({{FactorName::Xi}, std::nullopt})) return *v;
    Fail("xi", {rules_.codeLine, std::string(DesignCodeName(rules_.code)) +
                               "'s table gives no xi: add a line `set xi V`"});
    return Decimal();
  }

  Decimal Psi(std::size_t c, int which) { return Factor(c, PsiChain(cases_[c], which)); }

  // The chain alone decides the value; `c` serves the message. A miss is recorded and zero
  // returned, so the generation can go on.
  Decimal Factor(std::size_t c, const KeyChain& chain) {
    if (auto v = source_.Find(chain)) return *v;
    const ActionCase& a = cases_[c];
    // Where a fallback exists the message asks for it, since one line for the general key serves
    // every case that lacks a specific value.
    const FactorKey& key = chain.general ? *chain.general : chain.specific;
    const std::string name = FactorText(key);
    std::string what = std::string(DesignCodeName(rules_.code)) + "'s table";
    if (rules_.groupingLine != 0) what += " for grouping " + std::string(GroupingName(rules_.grouping));
    if (key.name == FactorName::GammaGIndirect || key.name == FactorName::GammaGIndirectFav) {
      Fail(name, {a.line, "load case " + CaseName(a) + " is indirect, for which " + what +
                        " gives no " + name +
                        (rules_.code == DesignCode::En1990
                             ? " (EN 1990 Annex A1 gives no gamma for indirect actions of "
                               "buildings): add the lines `set gamma G-indirect V` and `set "
                               "gamma G-indirect-fav V`"
                             : ": add a line `set " + name + " V`")});
    } else if (key.name >= FactorName::Psi0) {
      // The comparison takes in Psi0 and all names after it, so the gammas must stand before Psi0
      // in the enum. The psi depends on the case's kind, hence the line of the case.
      Fail(name, {a.line, "load case " + CaseName(a) + " is of kind " +
                        std::string(ActionKindName(a.kind)) + ", for which " + what +
                        " gives no " + name + ": add a line `set " + name + " V`"});
    } else {
      // These gammas belong to the code and not to one case, so the error points to the code's
      // line.
      Fail(name, {rules_.codeLine, what + " gives no " + name + ": add a line `set " + name + " V`"});
    }
    return Decimal();
  }

  // A factor the rules lack: each is reported once, at the first line that needs it, and the
  // generation goes on to find the others.
  void Fail(const std::string& factor, RulesError error) {
    for (std::size_t i = 0; i < failures_.size(); ++i)
      if (failedFactors_[i] == factor) {
        if (error.line != 0 && (failures_[i].line == 0 || error.line < failures_[i].line))
          failures_[i] = std::move(error);
        return;
      }
    // The two vectors run in parallel and must grow together.
    failedFactors_.push_back(factor);
    failures_.push_back(std::move(error));
  }


  // After an early stop the counts are partial, so the text gives just the limit; otherwise it
  // lists the rows of each state.
  std::string TooMany(std::size_t total, std::size_t runs) const {
    std::string why =
        tooMany_ ? "more than " + std::to_string(kMaxRuns * kMaxCombinations) + " combinations"
                 : std::to_string(total) + " combinations in " + std::to_string(runs) + " runs";
    why += ", more than the " + std::to_string(kMaxRuns) + " runs of " +
           std::to_string(kMaxCombinations) + " vortan-factors writes";
    if (!tooMany_) {
      why += ": ";
      for (std::size_t s = 0; s < stateCounts_.size(); ++s)
        why += (s ? ", " : "") + std::string(LimitStateName(rules_.states[s])) + " " +
               std::to_string(stateCounts_[s]);
    }
    return why + "; " + WhyMany();
  }

 public:
  // "the rows are many from 24 sets of group W (2 actions or none) x ...", and what to do.
  std::string WhyMany() const {
    // One ultimate state is enough to take the ultimate positions, which include those of the
    // service states and may add the permanent ones.
    const bool ultimate = std::any_of(rules_.states.begin(), rules_.states.end(), [](LimitState s) {
      return s == LimitState::Ultimate || s == LimitState::Ultimate610ab;
    });
    std::size_t sets = 1;
    std::string list;
    for (const Position& p : Positions(ultimate)) {
      // A position with one choice does not multiply the sets, so it is left out of the list. A
      // group of 2 actions or none and one free action make 3 x 2 = 6 sets; the figure counts
      // sets, not rows.
      if (p.choices < 2) continue;
      sets *= p.choices;
      list += (list.empty() ? "" : " x ") + p.label;
    }
    std::string why = "the rows are many from " + std::to_string(sets) + " sets";
    if (!list.empty()) why += " of " + list;
    why += ". Name fewer states";
    if (!all_) why += ", give `accompanying all`";
    return why + " or split the job in two rules files";
  }

 private:

  // Added to permanent action numbers in `opened`; it separates the two numberings as long as
  // there are fewer than 1000 variable actions.
  static constexpr std::size_t kPermanentMark = 1000;

  const FactorRules& rules_;
  FactorSource source_;
  const std::vector<ActionCase>& cases_;
  const bool all_;
  std::vector<std::vector<std::size_t>> variableActions_, permanentActions_;
  // Indirect permanent cases have no entry, so they must be dealt with before at() is called.
  std::map<std::size_t, std::size_t> actionOf_;  // load case -> its action
  std::vector<std::size_t> stateCounts_;
  std::set<std::string> seen_;
  bool tooMany_ = false;
  std::vector<RulesError> failures_;
  std::vector<std::string> failedFactors_;  // the factor of each failure
};

// Lists the cases by frame and then by number, the order of the factors in every row. It goes on
// after an error to report the rest, so `cases` is complete only when the result is true.
// caseCounts is read by frame index.
bool LayOutCases(const FactorRules& rules, const std::array<int, kMaxFrames>& caseCounts,
                 std::vector<ActionCase>& cases, std::vector<RulesError>& errors) {
  cases.clear();
  // The caller's list may already hold errors; only those added here decide the result.
  const std::size_t before = errors.size();
  for (std::size_t f = 0; f < rules.frames.size(); ++f) {
    const FrameRule& frame = rules.frames[f];
    const int count = caseCounts[f];
    for (const CaseRule& c : frame.cases)
      if (c.number > count)
        errors.push_back({c.line, "case " + std::to_string(c.number) + " of frame " + frame.name +
                                      ", but its frame data file declares " +
                                      std::to_string(count) + " load case" +
                                      (count == 1 ? "" : "s")});
    for (int number = 1; number <= count; ++number) {
      auto rule = std::find_if(frame.cases.begin(), frame.cases.end(),
                               [&](const CaseRule& c) { return c.number == number; });
      if (rule == frame.cases.end()) {
        errors.push_back({frame.line, "frame " + frame.name + ": load case " +
                                          std::to_string(number) + " has no category (add a `case " +
                                          std::to_string(number) + " ...` line, or use --guess)"});
        continue;
      }
      // Frames count from 1 in ActionCase, from 0 in the rules' vector.
      cases.push_back(ActionCase{static_cast<int>(f) + 1, number, rule->permanent, rule->indirect,
                                 rule->material, rule->kind, rule->group, rule->action,
                                 rule->line});
    }
  }
  return errors.size() == before;
}

// Collects the keys the cases can reach through their chains and reports each `set` line outside
// them. The named states are not looked at: a psi line counts as used when a variable case of its
// kind exists, even if no state asks for that psi.
bool CheckSettingsUsed(const FactorRules& rules, const PartialFactorTable& table,
                       const std::vector<ActionCase>& cases, std::vector<RulesError>& errors) {
  const FactorSource source(rules, table);
  std::vector<FactorKey> reached;
  bool direct = false;
  for (const ActionCase& c : cases) {
    if (c.permanent) {
      source.Reached(UnfavourableChain(rules, c), reached);
      source.Reached(FavourableChain(c), reached);
      direct = direct || !c.indirect;
    } else {
      source.Reached(VariableChain(c), reached);
      for (int p = 0; p < 3; ++p) source.Reached(PsiChain(c, p), reached);
    }
  }
  // Xi has no chain of its own among the cases; a single direct permanent case makes its line
  // count as used.
  if (direct) reached.push_back({FactorName::Xi});
  const std::size_t before = errors.size();
  for (const FactorSetting& s : rules.settings) {
    if (std::find(reached.begin(), reached.end(), s.key) != reached.end()) continue;
    std::string why;
    switch (s.key.name) {
      case FactorName::GammaG:
        why = SeparateGammas(rules)
                  ? "under grouping separate every material has its own gamma (gamma "
                    "G-MATERIAL, G-general for a case that names none)"
                  : "no direct permanent case";
        break;
      case FactorName::GammaGMaterial:
        why = SeparateGammas(rules) ? "no case of that material"
                                    : "a material's gamma is taken only under grouping separate";
        break;
      case FactorName::GammaGIndirect:
      case FactorName::GammaGIndirectFav:
        why = "no indirect case";
        break;
      case FactorName::GammaGFav:
      case FactorName::Xi:
        why = "no direct permanent case";
        break;
      case FactorName::GammaQ:
        why = "every variable case takes the gamma of its kind (gamma Q-KIND)";
        break;
      default:
        why = "no variable case of kind " + std::string(ActionKindName(s.key.kind));
        break;
    }
    errors.push_back({s.line, "set " + FactorText(s.key) + ": no load case takes it (" + why +
                                  "), so the line would change nothing"});
  }
  return errors.size() == before;
}

// Makes a new generator for each call, as its counts and failures add up. On false, `combinations`
// may still hold rows and is not to be used.
bool GenerateCombinations(const FactorRules& rules, const PartialFactorTable& table,
                          const std::vector<ActionCase>& cases,
                          std::vector<Combination>& combinations,
                          std::vector<RulesError>& errors) {
  Generator generator(rules, table, cases);
  return generator.Run(combinations, errors);
}

// The generator keeps references to the rules and the cases, so the caller must keep them alive
// and unchanged while this object is in use.
RowEnumeration::RowEnumeration(const FactorRules& rules, const PartialFactorTable& table,
                               const std::vector<ActionCase>& cases)
    : generator_(std::make_unique<Generator>(rules, table, cases)) {}

// Defined here because unique_ptr needs the complete Generator to destroy it.
RowEnumeration::~RowEnumeration() = default;

std::vector<RowEnumeration::Position> RowEnumeration::Positions(LimitState state) const {
  return generator_->PositionsOf(state);
}

const std::vector<std::vector<std::size_t>>& RowEnumeration::VariableActions() const {
  return generator_->VariableActions();
}

bool RowEnumeration::SetRows(LimitState state, const std::vector<std::size_t>& at,
                             std::vector<std::vector<Decimal>>& rows,
                             std::vector<RulesError>& errors) {
  return generator_->SetRows(state, at, rows, errors);
}

// The same odometer as ForEachSet: start with `at` all zero, use that set, then call this for the
// next. False means that all sets are done, and `at` is back to zeros; with no positions it is
// false at once.
bool RowEnumeration::NextSet(const std::vector<Position>& positions,
                             std::vector<std::size_t>& at) {
  for (std::size_t p = positions.size(); p-- > 0;) {
    if (++at[p] < positions[p].choices) return true;
    at[p] = 0;
  }
  return false;
}

std::string WhyManyRows(const FactorRules& rules, const PartialFactorTable& table,
                        const std::vector<ActionCase>& cases) {
  return Generator(rules, table, cases).WhyMany();
}

// Keeps the order of the rows. If a run held 10, states of 6, 5 and 12 rows would give runs of 6,
// 10 and 7: the 5 do not fit in the 4 left and open a run, while the 12 exceed any run and so fill
// the 5 left before spilling over.
std::vector<std::vector<Combination>> PackIntoRuns(const std::vector<Combination>& combinations) {
  std::vector<std::vector<Combination>> runs(1);
  const std::size_t full = kMaxCombinations;
  for (std::size_t i = 0; i < combinations.size();) {
    std::size_t end = i;
    while (end < combinations.size() && combinations[end].state == combinations[i].state) ++end;
    const std::size_t rows = end - i;
    // Moves a state to a new run only if that keeps it whole; one longer than a run is split in
    // any case, so it starts in the room left.
    if (rows <= full && rows > full - runs.back().size()) runs.emplace_back();
    for (; i < end; ++i) {
      if (runs.back().size() == full) runs.emplace_back();
      runs.back().push_back(combinations[i]);
    }
  }
  // The first run is empty only when there were no combinations; the result is then an empty list.
  if (runs.front().empty()) runs.erase(runs.begin());
  return runs;
}

// Holds a numbered name to 8 characters by cutting the frame's name, not the number: "FRAME001"
// gives "FRAME0-2" for run 2 and "FRAME-12" for run 12. A single run takes the name uncut.
std::string RunName(const std::string& firstFrame, int run, int runs) {
  if (runs == 1) return firstFrame;
  const std::string suffix = "-" + std::to_string(run);
  return firstFrame.substr(0, 8 - suffix.size()) + suffix;
}

// The explicit ranges do not depend on the locale, as isalnum would. An empty name passes, since
// all_of is true of nothing.
bool PlainRunName(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  });
}

}  // namespace vortan::companion
