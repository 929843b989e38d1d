// On small random rules, the envelope of the generated rows equals the envelope of a
// brute-force enumeration written here from the rules of the codes: every subset of the
// actions with at most one member of each group, every leading action, every favourable
// choice of the permanent actions and of the indirect ones, without any merging.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>

#include "factor_fixture.h"

namespace vortan::companion {
namespace {

// Factors in units of 1/10000, as the shipped table documents them.
using Scaled = std::int64_t;
// Four decimals are enough for each product here: en1990's xi times gamma G, 0.85*1.35 = 1.1475,
// needs all four. Whole numbers let rows be compared with ==.
constexpr Scaled kOne = 10000;
// Both factors carry the scale, so one is divided out: 14000*6000/10000 = 8400. The division
// leaves no remainder for the values below, so nothing is rounded.
Scaled Times(Scaled a, Scaled b) { return a * b / kOne; }

// MakeRules draws an index below 5 here and below 7 in the next list, so a new word needs a new
// bound there and an entry in PsiOf. Roof and snow are left out because nbr8681's table lacks psi
// values for them, and such rules would be refused.
const char* const kNbrKinds[] = {"use", "use-commercial", "storage", "wind", "temperature"};
const char* const kEnKinds[] = {"use", "use-commercial", "storage", "roof", "snow", "wind",
                                "temperature"};
// The order is that of the gamma list m in BruteForce: index 1, steel, takes 12500.
const char* const kMaterialWords[] = {"general", "steel", "precast", "in-situ",
                                      "industrialised", "industrialised-in-situ"};
const char* const kGroupings[] = {"building-type-2", "building-type-1", "large-bridge",
                                  "separate"};

struct Psi {
  Scaled psi0, psi1, psi2;
};

Psi PsiOf(bool nbr, const std::string& kind) {
  static const std::map<std::string, Psi> nbrPsi = {{"use", {5000, 4000, 3000}},
                                                    {"use-commercial", {7000, 6000, 4000}},
                                                    {"storage", {8000, 7000, 6000}},
                                                    {"wind", {6000, 3000, 0}},
                                                    {"temperature", {6000, 5000, 3000}}};
  static const std::map<std::string, Psi> enPsi = {{"use", {7000, 5000, 3000}},
                                                   {"use-commercial", {7000, 7000, 6000}},
                                                   {"storage", {10000, 9000, 8000}},
                                                   {"roof", {0, 0, 0}},
                                                   {"snow", {5000, 2000, 0}},
                                                   {"wind", {6000, 2000, 0}},
                                                   {"temperature", {6000, 5000, 0}}};
  return (nbr ? nbrPsi : enPsi).at(kind);
}

struct RandomCase {
  bool permanent = false, indirect = false;
  int material = 0;
  std::string kind, group, action;
};

struct RandomRules {
  bool nbr = true, favourable = false;
  int grouping = 0;
  Scaled indirectFav = 0;  // en1990: by a set line
  std::vector<std::string> states;
  std::vector<RandomCase> cases;

  // Writes the rules as the text that the generator reads, while BruteForce works from the same
  // fields, so the two sides share only this struct.
  std::string Text() const {
    std::string t = std::string("code ") + (nbr ? "nbr8681" : "en1990") + "\nstates";
    for (const auto& s : states) t += " " + s;
    t += std::string("\nfavourable ") + (favourable ? "yes" : "no") + "\n";
    if (nbr) t += std::string("grouping ") + kGroupings[grouping] + "\n";
    t += "frame A\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const RandomCase& c = cases[i];
      t += "case " + std::to_string(i + 1);
      if (c.permanent) {
        t += " G";
        if (c.indirect) t += " indirect";
        else if (nbr && grouping == 3) t += std::string(" ") + kMaterialWords[c.material];
      } else {
        t += " Q " + c.kind;
        if (!c.group.empty()) t += " group=" + c.group;
      }
      if (!c.action.empty()) t += " action=" + c.action;
      t += "\n";
    }
    bool indirect = std::any_of(cases.begin(), cases.end(), [](const RandomCase& c) { return c.indirect; });
    // Written only when there is an indirect case, for a set line that no load case takes is
    // refused. The values must agree with gIndirect and gIndirectFav in BruteForce: 1.1 is 11000
    // there and 0.5 is 5000.
    if (!nbr && indirect)
      t += "set gamma G-indirect 1.1\nset gamma G-indirect-fav " +
           std::string(indirectFav == 0 ? "0" : "0.5") + "\n";
    return t;
  }
};

RandomRules MakeRules(std::mt19937& random) {
  // Takes the engine's output directly: its sequence is fixed by the C++ standard, while the
  // results of the library's distributions are not, so the same seed gives the same draws on each
  // platform.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  RandomRules r;
  r.nbr = pick(2) == 0;
  r.favourable = pick(2) == 0;
  r.grouping = pick(4);
  r.indirectFav = pick(2) ? 5000 : 0;
  if (pick(4) != 0) r.states.push_back(!r.nbr && pick(2) ? "6.10ab" : "ultimate");
  for (const char* s : {"quasi-permanent", "frequent", "rare"})
    if (pick(3) == 0) r.states.push_back(s);
  if (r.states.empty()) r.states.push_back("ultimate");
  // At most 6 cases keep the enumeration small, as each variable action or indirect case doubles
  // its choices.
  const int n = 1 + pick(6);
  std::map<std::string, RandomCase> actions;  // the first case of each action
  for (int i = 0; i < n; ++i) {
    RandomCase c;
    const int what = pick(10);
    if (what < 3) {
      c.permanent = true;
      c.material = pick(6);
      if (pick(4) == 0) c.action = "P";
    } else if (what < 5) {
      c.permanent = c.indirect = true;
    } else {
      c.kind = r.nbr ? kNbrKinds[pick(5)] : kEnKinds[pick(7)];
      const char* groups[] = {"", "", "W", "V"};
      c.group = groups[pick(4)];
      const char* names[] = {"", "", "S", "T"};
      c.action = names[pick(4)];
    }
    if (!c.action.empty()) {
      // emplace keeps the first case of a name. Later ones take its kind and group, because an
      // action leads or is absent as a whole and BruteForce reads the group from its first case
      // only. P is used for permanent cases and S and T for variable ones, so no name is shared
      // between the two.
      auto [at, added] = actions.emplace(c.action, c);
      if (!added) {
        c.kind = at->second.kind;
        c.group = at->second.group;
      }
    }
    r.cases.push_back(c);
  }
  return r;
}

// The rows of the brute force, per state, as factors in units of 1/10000.
using Rows = std::vector<std::vector<Scaled>>;

// Enumerates each state by bit masks: one for the favourable choices, one for the indirect cases
// and one for the variable actions present. Repeated rows stay in, as they do not change an
// envelope.
std::map<std::string, Rows> BruteForce(const RandomRules& r) {
  const std::size_t n = r.cases.size();
  const bool separate = r.nbr && r.grouping == 3;
  // Actions: variable ones and direct permanent sources by action= or on their own.
  std::vector<std::vector<std::size_t>> variable, direct;
  std::vector<std::size_t> indirect;
  std::map<std::string, std::size_t> variableNamed, directNamed;
  for (std::size_t i = 0; i < n; ++i) {
    const RandomCase& c = r.cases[i];
    if (c.indirect) {
      indirect.push_back(i);
      continue;
    }
    auto& list = c.permanent ? direct : variable;
    auto& named = c.permanent ? directNamed : variableNamed;
    if (c.action.empty() || !named.count(c.action)) {
      if (!c.action.empty()) named[c.action] = list.size();
      list.push_back({i});
    } else {
      list[named[c.action]].push_back(i);
    }
  }
  auto gammaG = [&](const RandomCase& c) -> Scaled {
    if (!r.nbr) return 13500;
    if (separate) {
      const Scaled m[] = {15000, 12500, 13000, 13500, 13500, 14000};
      return m[c.material];
    }
    const Scaled g[] = {14000, 13500, 13000};
    return g[r.grouping];
  };
  auto gammaQ = [&](const RandomCase& c) -> Scaled {
    if (!r.nbr) return 15000;
    // Temperature is tested first, so its 1.2 holds under every grouping; wind has its own 1.4
    // only under separate.
    if (c.kind == "temperature") return 12000;
    if (separate && c.kind == "wind") return 14000;
    return r.grouping == 0 ? 14000 : 15000;
  };
  const Scaled gIndirect = r.nbr ? 12000 : 11000;
  const Scaled gIndirectFav = r.nbr ? 0 : r.indirectFav;

  std::map<std::string, Rows> rows;
  for (const std::string& state : r.states) {
    const bool ultimate = state == "ultimate" || state == "6.10ab";
    // Favourable choices: one for all direct permanent actions (NBR 8681's grouped actions)
    // or one for each.
    const bool together = r.nbr && !separate;
    // The number of bits in fav. With 0 bits the loop still runs once, for the unfavourable
    // choice. Two direct actions in en1990 give 2 bits and 4 choices; in nbr8681, except under
    // separate, they share one bit and give 2.
    const std::size_t favourableChoices =
        !(ultimate && r.favourable) ? 0 : together ? (direct.empty() ? 0 : 1) : direct.size();
    for (std::size_t fav = 0; fav < (1u << favourableChoices); ++fav)
      for (std::size_t ind = 0; ind < (1u << indirect.size()); ++ind)
        for (std::size_t subset = 0; subset < (1u << variable.size()); ++subset) {
          std::set<std::string> groups;
          bool oneOfEachGroup = true;
          std::vector<std::size_t> present;
          for (std::size_t a = 0; a < variable.size(); ++a) {
            if (!(subset >> a & 1)) continue;
            present.push_back(a);
            const std::string& g = r.cases[variable[a][0]].group;
            // insert reports false for a group already seen, so a subset with two members of one
            // group is dropped.
            if (!g.empty() && !groups.insert(g).second) oneOfEachGroup = false;
          }
          if (!oneOfEachGroup) continue;
          // The permanent part; with xi, 6.10b's.
          auto permanent = [&](bool xi) {
            std::vector<Scaled> row(n, 0);
            for (std::size_t d = 0; d < direct.size(); ++d) {
              const bool favourable = favourableChoices != 0 && (fav >> (together ? 0 : d) & 1);
              for (std::size_t c : direct[d])
                row[c] = !ultimate ? kOne
                         : favourable ? kOne
                         : xi ? Times(8500, gammaG(r.cases[c]))
                              : gammaG(r.cases[c]);
            }
            for (std::size_t k = 0; k < indirect.size(); ++k) {
              const Scaled chosen = (ind >> k & 1) ? gIndirectFav : gIndirect;
              // In a service state the factor only tells present from absent: 1.2 or 0.5 gives 1,
              // and 0 gives 0.
              row[indirect[k]] = ultimate ? chosen : chosen != 0 ? kOne : 0;
            }
            return row;
          };
          auto put = [&](std::vector<Scaled>& row, std::size_t a, auto factor) {
            for (std::size_t c : variable[a]) row[c] = factor(r.cases[c]);
          };
          auto& out = rows[state];
          const auto psi = [&](const RandomCase& c) { return PsiOf(r.nbr, c.kind); };
          if (state == "quasi-permanent") {
            auto row = permanent(false);
            for (std::size_t a : present) put(row, a, [&](const RandomCase& c) { return psi(c).psi2; });
            out.push_back(row);
            continue;
          }
          // 6.10a has no leading action, so its row is added for the empty subset too. That row is
          // already the permanent part alone, which is why the test on present.empty() below
          // excludes 6.10ab.
          if (state == "6.10ab") {
            auto row = permanent(false);
            for (std::size_t a : present)
              put(row, a, [&](const RandomCase& c) { return Times(gammaQ(c), psi(c).psi0); });
            out.push_back(row);
          }
          if (present.empty() && state != "6.10ab") out.push_back(permanent(false));
          for (std::size_t lead : present) {
            auto row = permanent(state == "6.10ab");
            for (std::size_t a : present)
              put(row, a, [&](const RandomCase& c) -> Scaled {
                if (state == "ultimate" || state == "6.10ab")
                  return a == lead ? gammaQ(c) : Times(gammaQ(c), psi(c).psi0);
                if (state == "frequent") return a == lead ? psi(c).psi1 : psi(c).psi2;
                // The rare state differs by code: the other actions take psi1 in nbr8681 and psi0
                // in en1990.
                return a == lead ? kOne : r.nbr ? psi(c).psi1 : psi(c).psi0;  // rare
              });
            out.push_back(row);
          }
        }
  }
  // A row of zeros is no combination.
  for (auto& [state, list] : rows)
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const std::vector<Scaled>& row) {
                                return std::all_of(row.begin(), row.end(), [](Scaled f) { return f == 0; });
                              }),
               list.end());
  // A state whose rows were all zeros keeps its key with an empty list, so the caller must test
  // the lists and not only the map.
  return rows;
}

// Goes through the text: 0.84 splits into 0 and 84, the fraction is padded to 8400, and the result
// is 8400. Expects a number that is not negative and has at most four decimals.
Scaled ToScaled(const Decimal& d) {
  const std::string text = d.ToText();
  const std::size_t point = text.find('.');
  std::string digits = text.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  EXPECT_LE(fraction.size(), 4u) << text;
  fraction.resize(4, '0');
  return std::stoll(digits) * kOne + std::stoll(fraction);
}

TEST(FactorProperty, GeneratedRowsHaveTheEnvelopeOfEveryCombination) {
  // A fixed seed repeats the same 400 rules in each run, and the trace prints the text of the one
  // that failed.
  std::mt19937 random(20240924);
  const std::map<LimitState, std::string> stateWord = {
      {LimitState::Ultimate, "ultimate"}, {LimitState::Ultimate610ab, "6.10ab"},
      {LimitState::QuasiPermanent, "quasi-permanent"}, {LimitState::Frequent, "frequent"},
      {LimitState::Rare, "rare"}};
  int compared = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const RandomRules r = MakeRules(random);
    const std::string text = r.Text();
    SCOPED_TRACE(text);
    test::Generated g = test::Generate(text, {static_cast<int>(r.cases.size()), 0});
    const std::map<std::string, Rows> brute = BruteForce(r);
    if (!g.ok) {
      // Only the rules with nothing to combine are refused.
      EXPECT_TRUE(brute.empty() || std::all_of(brute.begin(), brute.end(),
                                               [](const auto& s) { return s.second.empty(); }))
          << g.error.Text();
      continue;
    }
    std::map<std::string, Rows> generated;
    for (const Combination& c : g.combinations) {
      std::vector<Scaled> row;
      for (const Decimal& d : c.factors) row.push_back(ToScaled(d));
      generated[stateWord.at(c.state)].push_back(row);
    }
    // One bar of random forces: three components per load case.
    std::vector<std::array<Scaled, 3>> forces(r.cases.size());
    // Values from -100 to 100. With mixed signs the present, absent and favourable choices pull
    // against each other in one sum.
    for (auto& f : forces)
      for (Scaled& x : f) x = static_cast<Scaled>(random() % 201) - 100;
    for (const std::string& state : r.states) {
      const Rows& mine = generated[state];
      const Rows& all = brute.count(state) ? brute.at(state) : Rows{};
      // Ends the test on a mismatch, so envelope is never called on an empty list below, where low
      // and high would keep their starting limits.
      ASSERT_EQ(mine.empty(), all.empty()) << state;
      // Every generated row is one of the enumeration's.
      for (const auto& row : mine)
        EXPECT_NE(std::find(all.begin(), all.end(), row), all.end()) << state;
      for (int k = 0; k < 3; ++k) {
        // A bar force is the sum of factor times force over the load cases, so a list of rows
        // matters only by its lowest and highest sum.
        auto envelope = [&](const Rows& rows) {
          Scaled low = INT64_MAX, high = INT64_MIN;
          for (const auto& row : rows) {
            Scaled sum = 0;
            for (std::size_t c = 0; c < row.size(); ++c) sum += row[c] * forces[c][k];
            low = std::min(low, sum);
            high = std::max(high, sum);
          }
          return std::pair(low, high);
        };
        if (!all.empty()) {
          // The rows were checked above to be part of the enumeration, so they cannot reach beyond
          // it; equality shows that merging or leaving out rows lost no extreme.
          EXPECT_EQ(envelope(mine), envelope(all)) << state << " force " << k;
          ++compared;
        }
      }
    }
  }
  // Guards against a pass in which nearly all rules were refused. Each state compared counts 3, so
  // more than 200 of them are needed.
  EXPECT_GT(compared, 600);
}

}  // namespace
}  // namespace vortan::companion
