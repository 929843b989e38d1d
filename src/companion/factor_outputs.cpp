/*
 * Turns finished combinations into text in three shapes: the keystrokes for the dialog, the legend
 * and a grid for reading by eye. DialogKeys, CombinationFormula and FactorGrid walk the cases by
 * index and read factors[i] as the factor of cases[i], so each combination must hold one factor
 * per case in the same order. LegendText puts a head, which LegendHead can build, before one
 * CombinationFormula per row. No function here keeps state between calls or reports an error.
 */
#include "companion/factor_outputs.h"

#include <algorithm>

namespace vortan::companion {

namespace {

// For the dialog's typed answers only; the legend and the grid end their lines in a plain LF.
constexpr const char* kLineEnd = "\r\n";

std::string CaseName(const ActionCase& c) {
  return std::to_string(c.frame) + "." + std::to_string(c.number);
}

// Pads but does not cut: longer text comes back whole, and the test also keeps the unsigned
// subtraction from wrapping round.
std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The grid's category: G, the material, indirect or the kind.
std::string Category(const ActionCase& a) {
  // Asked first because the rules mark an indirect case as permanent too, and it would otherwise
  // show as G.
  if (a.indirect) return "indirect";
  if (a.permanent) return a.material == Material::General ? "G" : std::string(MaterialName(a.material));
  return std::string(ActionKindName(a.kind));
}

}  // namespace

std::string CategoryText(const ActionCase& c) {
  std::string text = c.permanent ? "G" : "Q " + std::string(ActionKindName(c.kind));
  if (c.indirect) text += " indirect";
  if (c.permanent && c.material != Material::General)
    text += " " + std::string(MaterialName(c.material));
  if (!c.group.empty()) text += " group=" + c.group;
  if (!c.action.empty()) text += " action=" + c.action;
  return text;
}

std::string LegendHead(const std::vector<std::string>& frameNames, const std::string& runName,
                       int run, int runs) {
  std::string head = "# frames";
  for (const std::string& name : frameNames) head += " " + name;
  // The program cuts the name to 12 characters, and the file name with its extension too.
  const std::string base = runName.substr(0, 12);
  // The cut can reach the extension: PORT1 gives PORT1.CBN, the ten characters ABCDEFGHIJ give
  // ABCDEFGHIJ.C, and a base of twelve characters fills the name alone.
  head += "; combined file " + (base + ".CBN").substr(0, 12);
  if (runs > 1) head += "; run " + std::to_string(run) + " of " + std::to_string(runs);
  return head + "\n";
}

std::string DialogKeys(const std::vector<std::string>& frameNames,
                       const std::vector<ActionCase>& cases,
                       const std::vector<Combination>& combinations) {
  std::string keys = kLineEnd;  // the opening screen's key: one Enter
  keys += std::to_string(frameNames.size()) + kLineEnd;
  keys += std::to_string(combinations.size()) + kLineEnd;
  keys += "S";
  for (const std::string& name : frameNames) keys += name + kLineEnd;
  for (const Combination& c : combinations) {
    // Zero factors are typed as well, unlike in the legend's formula: leaving one out would shift
    // each later answer to the wrong question.
    for (std::size_t i = 0; i < cases.size(); ++i) keys += c.factors[i].ToText() + kLineEnd;
    keys += "S";
  }
  return keys;
}

std::string LegendText(const std::string& head, const std::vector<ActionCase>& cases,
                       const std::vector<Combination>& combinations, bool materials) {
  std::string text = head;
  for (std::size_t n = 0; n < combinations.size(); ++n) {
    const Combination& c = combinations[n];
    // Numbers count within the list passed in, so a caller that writes one legend per run gets
    // numbers from 1 in each.
    text += std::to_string(n + 1) + " " + std::string(LimitStateGroup(c.state)) + " " +
            CombinationFormula(cases, c.factors, materials) + "\n";
  }
  return text;
}

std::string CombinationFormula(const std::vector<ActionCase>& cases,
                               const std::vector<Decimal>& factors, bool materials) {
  std::string formula;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Skipped before the plus sign is considered, so a leading zero factor leaves no stray " + ";
    // a row of zeros gives an empty formula.
    if (factors[i].IsZero()) continue;
    if (!formula.empty()) formula += " + ";
    formula += factors[i].ToText() + "*" + CaseName(cases[i]);
    const ActionCase& a = cases[i];
    // The mark starts as the kind of a variable case, gives way to "indirect" or the material, and
    // takes the action after a colon. If it is still empty, as for a direct permanent case with
    // neither materials nor action, no brackets are written.
    std::string mark = a.permanent ? "" : std::string(ActionKindName(a.kind));
    if (a.indirect) mark = "indirect";
    else if (a.permanent && materials) mark = std::string(MaterialName(a.material));
    if (!a.action.empty()) mark += ":" + a.action;
    if (!mark.empty()) formula += "(" + mark + ")";
  }
  return formula;
}

std::string FactorGrid(const std::vector<std::string>& frameNames,
                       const std::vector<ActionCase>& cases,
                       const std::vector<Combination>& combinations) {
  // Each column is as wide as its widest entry: the case name, its kind, its group, a factor.
  std::vector<std::size_t> width(cases.size(), 0);
  auto widen = [&](std::size_t i, const std::string& t) { width[i] = std::max(width[i], t.size()); };
  // Widths need every entry of a column, so this pass over all the combinations must end before
  // the first row is written.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ActionCase& a = cases[i];
    widen(i, CaseName(a));
    widen(i, Category(a));
    widen(i, a.group);
    widen(i, a.action);
    for (const Combination& c : combinations) widen(i, c.factors[i].ToText());
  }
  // Room for a label: three places for the number, two blanks and up to eight characters of group
  // such as ELS-FREQ make 13.
  const std::size_t lead = 14;
  std::string text;
  for (std::size_t f = 0; f < frameNames.size(); ++f)
    text += "frame " + std::to_string(f + 1) + ": " + frameNames[f] + "\n";
  // Shares the column layout among the header rows; cell gives the text of one case. Blanks at the
  // end are dropped, so empty last cells leave no trailing space.
  auto headerRow = [&](const std::string& label, auto cell) {
    std::string line = Padded(label, lead);
    for (std::size_t i = 0; i < cases.size(); ++i) line += "  " + Padded(cell(cases[i]), width[i]);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  };
  headerRow("load case", [](const ActionCase& a) { return CaseName(a); });
  headerRow("category", Category);
  bool anyGroup = std::any_of(cases.begin(), cases.end(),
                              [](const ActionCase& a) { return !a.group.empty(); });
  if (anyGroup) headerRow("group", [](const ActionCase& a) { return a.group; });
  bool anyAction = std::any_of(cases.begin(), cases.end(),
                               [](const ActionCase& a) { return !a.action.empty(); });
  if (anyAction) headerRow("action", [](const ActionCase& a) { return a.action; });
  for (std::size_t n = 0; n < combinations.size(); ++n) {
    const Combination& c = combinations[n];
    std::string label = std::to_string(n + 1);
    // Right-aligns the number in three places, so 7 becomes "  7"; from 1000 on the test avoids a
    // negative count of blanks.
    label = std::string(label.size() < 3 ? 3 - label.size() : 0, ' ') + label + "  " +
            std::string(LimitStateGroup(c.state));
    std::string line = Padded(label, lead);
    for (std::size_t i = 0; i < cases.size(); ++i)
      line += "  " + Padded(c.factors[i].ToText(), width[i]);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

}  // namespace vortan::companion
