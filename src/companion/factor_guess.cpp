/*
 * Guesses a load case's category by looking for known words in its name. GuessCategory upper-cases
 * the name and walks kClues in table order, so an entry must be spelt in upper case and its
 * position decides which of several matches counts.
 */
#include "companion/factor_guess.h"

#include <array>
#include <string>

#include "platform/letter_case.h"

namespace vortan::companion {

namespace {

// For a permanent clue the kind is only a filler, Use throughout the table.
struct Clue {
  std::string_view word;
  bool permanent;
  ActionKind kind;
};

// The first clue found in the name wins, so the more particular words come first:
// "SOBRECARGA COBERTURA" is a roof, "CARGA PERMANENTE" permanent.
constexpr std::array<Clue, 21> kClues = {{
    {"VENTO", false, ActionKind::Wind},         {"WIND", false, ActionKind::Wind},
    {"TEMPERAT", false, ActionKind::Temperature}, {"TERMIC", false, ActionKind::Temperature},
    {"NEVE", false, ActionKind::Snow},          {"SNOW", false, ActionKind::Snow},
    {"COBERTURA", false, ActionKind::Roof},     {"TELHADO", false, ActionKind::Roof},
    {"ROOF", false, ActionKind::Roof},          {"DEPOSITO", false, ActionKind::Storage},
    {"ARMAZEN", false, ActionKind::Storage},    {"SOBRECARGA", false, ActionKind::Use},
    {"ACIDENTAL", false, ActionKind::Use},      {"UTILIZA", false, ActionKind::Use},
    {"LIVE", false, ActionKind::Use},           {"PESO", true, ActionKind::Use},
    {"PROPRIO", true, ActionKind::Use},         {"PERMANENTE", true, ActionKind::Use},
    {"REVESTIMENTO", true, ActionKind::Use},    {"RECALQUE", true, ActionKind::Use},
    {"DEAD", true, ActionKind::Use},
}};

}  // namespace

std::optional<CaseRule> GuessCategory(std::string_view loadCaseName) {
  std::string upper(loadCaseName);
  for (char& c : upper) c = AsciiUpper(c);
  // A word may sit anywhere in the name: "Vento 90" becomes "VENTO 90" and returns variable, Wind,
  // group VENTO. An empty name matches nothing.
  for (const Clue& clue : kClues)
    if (upper.find(clue.word) != std::string::npos) {
      CaseRule rule;
      rule.permanent = clue.permanent;
      rule.kind = clue.kind;
      if (clue.kind == ActionKind::Wind) rule.group = "VENTO";
      return rule;
    }
  return std::nullopt;
}

}  // namespace vortan::companion
