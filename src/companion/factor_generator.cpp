#include "companion/factor_generator.h"

#include <algorithm>
#include <optional>

namespace vortan::companion {

bool LayOutCases(const FactorRules& rules, const std::array<int, kMaxFrames>& caseCounts,
                 std::vector<ActionCase>& cases, RulesError& error) {
  cases.clear();
  for (std::size_t f = 0; f < rules.frames.size(); ++f) {
    const FrameRule& frame = rules.frames[f];
    const int count = caseCounts[f];
    for (const CaseRule& c : frame.cases)
      if (c.number > count) {
        error = {c.line, "case " + std::to_string(c.number) + " of frame " + frame.name +
                             ", but its frame data file declares " + std::to_string(count) +
                             " load case" + (count == 1 ? "" : "s")};
        return false;
      }
    for (int number = 1; number <= count; ++number) {
      auto rule = std::find_if(frame.cases.begin(), frame.cases.end(),
                               [&](const CaseRule& c) { return c.number == number; });
      if (rule == frame.cases.end()) {
        error = {frame.line, "frame " + frame.name + ": load case " + std::to_string(number) +
                                 " has no category (add a `case " + std::to_string(number) +
                                 " ...` line, or use --guess)"};
        return false;
      }
      cases.push_back(ActionCase{static_cast<int>(f) + 1, number, rule->permanent, rule->kind,
                                 rule->group, rule->line});
    }
  }
  return true;
}

CodeFactors EffectiveFactors(const FactorRules& rules, const PartialFactorTable& table) {
  CodeFactors factors = table.For(rules.code);
  for (const FactorSetting& s : rules.settings) factors.At(s.name, s.kind) = s.value;
  return factors;
}

namespace {

std::string CaseName(const ActionCase& c) {
  return std::to_string(c.frame) + "." + std::to_string(c.number);
}

class Generator {
 public:
  Generator(const FactorRules& rules, const CodeFactors& factors,
            const std::vector<ActionCase>& cases)
      : rules_(rules), factors_(factors), cases_(cases) {
    std::vector<std::string> groupNames;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      if (cases[i].permanent) {
        permanent_.push_back(i);
      } else if (cases[i].group.empty()) {
        ungrouped_.push_back(i);
      } else {
        auto g = std::find(groupNames.begin(), groupNames.end(), cases[i].group);
        if (g == groupNames.end()) {
          groupNames.push_back(cases[i].group);
          groups_.emplace_back();
          g = groupNames.end() - 1;
        }
        groups_[static_cast<std::size_t>(g - groupNames.begin())].push_back(i);
      }
    }
    groupNames_ = groupNames;
    MakeSets();
  }

  bool Run(std::vector<Combination>& out, RulesError& error) {
    out.clear();
    for (LimitState state : rules_.states) {
      std::size_t first = out.size();
      switch (state) {
        case LimitState::Ultimate:
          Ultimate(false, out);
          break;
        case LimitState::Ultimate610ab:
          Ultimate(true, out);
          break;
        case LimitState::QuasiPermanent:
          for (const auto& set : sets_) {
            Row row = PermanentRow(One());
            for (std::size_t a : set) row[a] = Psi(a, 2);
            Add(state, first, row, out);
          }
          break;
        case LimitState::Frequent:
        case LimitState::Rare:
          for (const auto& set : sets_)
            for (std::size_t lead : set) {
              Row row = PermanentRow(One());
              const bool rare = state == LimitState::Rare;
              row[lead] = rare ? One() : Psi(lead, 1);
              const int others = !rare ? 2 : rules_.code == DesignCode::Nbr8681 ? 1 : 0;
              for (std::size_t a : set)
                if (a != lead) row[a] = Psi(a, others);
              Add(state, first, row, out);
            }
          if (out.size() == first) Add(state, first, PermanentRow(One()), out);
          break;
      }
      stateCounts_.push_back(out.size() - first);
      if (failed_) {
        error = error_;
        return false;
      }
    }
    if (!missing_.empty()) {
      std::stable_sort(missing_.begin(), missing_.end(),
                       [](const RulesError& a, const RulesError& b) { return a.line < b.line; });
      error = missing_.front();
      error.others.assign(missing_.begin() + 1, missing_.end());
      return false;
    }
    if (out.empty()) {
      error = {0, "the rules yield no combination: every factor row is zero (no load case has "
                  "a factor in the states named)"};
      return false;
    }
    if (out.size() > static_cast<std::size_t>(kMaxCombinations)) {
      error = {0, TooMany(out.size())};
      return false;
    }
    return true;
  }

 private:
  using Row = std::vector<Decimal>;

  static Decimal One() { return Decimal(1, 0); }

  void MakeSets() {
    std::vector<std::size_t> at(groups_.size(), 0);
    for (;;) {
      std::vector<std::size_t> set = ungrouped_;
      for (std::size_t g = 0; g < groups_.size(); ++g) set.push_back(groups_[g][at[g]]);
      std::sort(set.begin(), set.end());
      sets_.push_back(set);
      // The odometer: the last group turns fastest.
      std::size_t g = groups_.size();
      while (g > 0) {
        --g;
        if (++at[g] < groups_[g].size()) break;
        at[g] = 0;
        if (g == 0) return;
      }
      if (groups_.empty()) return;
    }
  }

  void Ultimate(bool split, std::vector<Combination>& out) {
    const LimitState state = split ? LimitState::Ultimate610ab : LimitState::Ultimate;
    const std::size_t first = out.size();
    const Decimal gammaG = Need(factors_.gammaG, FactorName::GammaG);
    for (const auto& set : sets_) {
      if (split) {
        Row row = PermanentRow(gammaG);
        for (std::size_t a : set) row[a] = Times(GammaQ(a), Psi(a, 0));
        Add(state, first, row, out);
      }
      const Decimal permanent =
          split ? Times(Need(factors_.xi, FactorName::Xi), gammaG) : gammaG;
      for (std::size_t lead : set) {
        Row row = PermanentRow(permanent);
        row[lead] = GammaQ(lead);
        for (std::size_t a : set)
          if (a != lead) row[a] = Times(GammaQ(a), Psi(a, 0));
        Add(state, first, row, out);
      }
    }
    Add(state, first, PermanentRow(gammaG), out);
    if (!rules_.favourable) return;
    // The uplift block: accompanying actions left out, as they would relieve the uplift.
    const Decimal gammaGFav = Need(factors_.gammaGFav, FactorName::GammaGFav);
    for (const auto& set : sets_)
      for (std::size_t lead : set) {
        Row row = PermanentRow(gammaGFav);
        row[lead] = GammaQ(lead);
        Add(state, first, row, out);
      }
    Add(state, first, PermanentRow(gammaGFav), out);
  }

  Row PermanentRow(const Decimal& factor) const {
    Row row(cases_.size());
    for (std::size_t p : permanent_) row[p] = factor;
    return row;
  }

  void Add(LimitState state, std::size_t stateFirst, const Row& row,
           std::vector<Combination>& out) {
    if (std::all_of(row.begin(), row.end(), [](const Decimal& d) { return d.IsZero(); })) return;
    for (std::size_t i = stateFirst; i < out.size(); ++i)
      if (out[i].factors == row) return;
    out.push_back(Combination{state, row});
  }

  Decimal Times(const Decimal& a, const Decimal& b) {
    Decimal product;
    if (!Decimal::Multiply(a, b, product)) Fail({0, "a product of factors too long to be exact"});
    return product;
  }

  Decimal GammaQ(std::size_t a) {
    return cases_[a].kind == ActionKind::Temperature
               ? Need(factors_.gammaQTemperature, FactorName::GammaQTemperature)
               : Need(factors_.gammaQ, FactorName::GammaQ);
  }

  Decimal Psi(std::size_t a, int which) {
    const ActionCase& c = cases_[a];
    const auto& value = factors_.psi[static_cast<int>(c.kind)][which];
    if (value) return *value;
    const FactorName name = static_cast<FactorName>(static_cast<int>(FactorName::Psi0) + which);
    Missing(FactorText(name, c.kind),
            {c.line, "load case " + CaseName(c) + " is of kind " +
                         std::string(ActionKindName(c.kind)) + ", for which " +
                         std::string(DesignCodeName(rules_.code)) + "'s table gives no " +
                         FactorText(name, c.kind) + ": add a line `set " +
                         FactorText(name, c.kind) + " V`"});
    return Decimal();
  }

  Decimal Need(const std::optional<Decimal>& value, FactorName name) {
    if (value) return *value;
    Missing(FactorText(name),
            {rules_.codeLine, std::string(DesignCodeName(rules_.code)) + "'s table gives no " +
                                  FactorText(name) + ": add a line `set " + FactorText(name) +
                                  " V`"});
    return Decimal();
  }

  /// A factor the rules lack: each is reported once, at the first line that needs it, and
  /// the run goes on to find the others.
  void Missing(const std::string& factor, RulesError error) {
    const auto known = std::find(missingFactors_.begin(), missingFactors_.end(), factor);
    if (known == missingFactors_.end()) {
      missingFactors_.push_back(factor);
      missing_.push_back(std::move(error));
    } else if (RulesError& first = missing_[static_cast<std::size_t>(known - missingFactors_.begin())];
               error.line < first.line) {
      first = std::move(error);
    }
  }

  void Fail(RulesError error) {
    if (failed_) return;
    failed_ = true;
    error_ = std::move(error);
  }

  std::string TooMany(std::size_t total) const {
    std::string why = std::to_string(total) + " combinations, more than the " +
                      std::to_string(kMaxCombinations) + " the program takes: ";
    for (std::size_t s = 0; s < rules_.states.size(); ++s)
      why += (s ? ", " : "") + std::string(LimitStateName(rules_.states[s])) + " " +
             std::to_string(stateCounts_[s]);
    why += "; " + std::to_string(sets_.size()) + " set" + (sets_.size() == 1 ? "" : "s") +
           " of present actions";
    if (!groups_.empty()) {
      why += " (";
      for (std::size_t g = 0; g < groups_.size(); ++g)
        why += (g ? " x " : "") + std::string("group ") + groupNames_[g] + " of " +
               std::to_string(groups_[g].size());
      why += ")";
    }
    const std::size_t leading = ungrouped_.size() + groups_.size();
    why += ", " + std::to_string(leading) + " leading action" + (leading == 1 ? "" : "s") +
           " in each";
    if (rules_.favourable) why += ", favourable yes adding the uplift rows to ultimate";
    why += ". Name fewer states, or split the job in two rules files";
    return why;
  }

  const FactorRules& rules_;
  const CodeFactors& factors_;
  const std::vector<ActionCase>& cases_;
  std::vector<std::size_t> permanent_, ungrouped_;
  std::vector<std::vector<std::size_t>> groups_;
  std::vector<std::string> groupNames_;
  std::vector<std::vector<std::size_t>> sets_;
  std::vector<std::size_t> stateCounts_;
  bool failed_ = false;
  RulesError error_;
  std::vector<std::string> missingFactors_;
  std::vector<RulesError> missing_;
};

}  // namespace

bool GenerateCombinations(const FactorRules& rules, const CodeFactors& factors,
                          const std::vector<ActionCase>& cases,
                          std::vector<Combination>& combinations, RulesError& error) {
  Generator generator(rules, factors, cases);
  return generator.Run(combinations, error);
}

}  // namespace vortan::companion
