#pragma once
// What the factor tests share: the shipped partial-factor table, and rules run to factor rows
// written as text ("ELU 1.4 1.4 0.84 0 0.72") that a test's table can list by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/factor_generator.h"
#include "companion/factor_rules.h"
#include "companion/factor_table.h"

namespace vortan::companion::test {

inline std::string ShippedTablePath() {
  const char* source = std::getenv("VORTAN_SOURCE_DIR");
  return std::string(source ? source : ".") + "/data/partial-factors.txt";
}

inline PartialFactorTable ShippedTable() {
  std::ifstream in(ShippedTablePath(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  PartialFactorTable table;
  std::string error;
  EXPECT_TRUE(in.good() || in.eof()) << "cannot read " << ShippedTablePath();
  EXPECT_TRUE(ReadPartialFactorTable(text.str(), table, error)) << error;
  return table;
}

struct Generated {
  bool ok = false;
  std::vector<RulesError> errors;
  RulesError error;  // the first of errors
  std::vector<ActionCase> cases;
  std::vector<Combination> combinations;
  std::vector<std::string> rows;  // "GROUP f1 f2 ..."
};

/// Parses the rules, lays out the cases for the given load-case counts and generates.
inline Generated Generate(const std::string& rulesText, std::array<int, kMaxFrames> counts) {
  Generated g;
  FactorRules rules;
  static const PartialFactorTable table = ShippedTable();
  const bool ok = ParseFactorRules(rulesText, rules, g.errors) &&
                  LayOutCases(rules, counts, g.cases, g.errors) &&
                  CheckSettingsUsed(rules, table, g.cases, g.errors) &&
                  GenerateCombinations(rules, table, g.cases, g.combinations, g.errors);
  if (!g.errors.empty()) g.error = g.errors.front();
  if (!ok) return g;
  g.ok = true;
  for (const Combination& c : g.combinations) {
    std::string row(LimitStateGroup(c.state));
    for (const Decimal& d : c.factors) row += " " + d.ToText();
    g.rows.push_back(row);
  }
  return g;
}

}  // namespace vortan::companion::test
