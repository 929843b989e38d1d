#include "companion/factor_guess.h"

#include <array>
#include <string>

#include "platform/letter_case.h"

namespace vortan::companion {

namespace {

struct Clue {
  std::string_view word;
  bool permanent;
  ActionKind kind;
  bool indirect = false;
};

// The first clue found in the name wins, so the more particular words come first:
// "SOBRECARGA COBERTURA" is a roof, "CARGA PERMANENTE" permanent.
// A support settlement (RECALQUE, RECALQ.) or shrinkage (RETRACAO, RETRAC., with or without
// the cedilla in code page 437 or Latin-1) is an indirect permanent action.
constexpr std::array<Clue, 26> kClues = {{
    {"RECALQ", true, ActionKind::Use, true},    {"RETRAC", true, ActionKind::Use, true},
    {"RETRA\x80", true, ActionKind::Use, true}, {"RETRA\x87", true, ActionKind::Use, true},
    {"RETRA\xC7", true, ActionKind::Use, true}, {"RETRA\xE7", true, ActionKind::Use, true},
    {"VENTO", false, ActionKind::Wind},         {"WIND", false, ActionKind::Wind},
    {"TEMPERAT", false, ActionKind::Temperature}, {"TERMIC", false, ActionKind::Temperature},
    {"NEVE", false, ActionKind::Snow},          {"SNOW", false, ActionKind::Snow},
    {"COBERTURA", false, ActionKind::Roof},     {"TELHADO", false, ActionKind::Roof},
    {"ROOF", false, ActionKind::Roof},          {"DEPOSITO", false, ActionKind::Storage},
    {"ARMAZEN", false, ActionKind::Storage},    {"SOBRECARGA", false, ActionKind::Use},
    {"ACIDENTAL", false, ActionKind::Use},      {"UTILIZA", false, ActionKind::Use},
    {"LIVE", false, ActionKind::Use},           {"PESO", true, ActionKind::Use},
    {"PROPRIO", true, ActionKind::Use},         {"PERMANENTE", true, ActionKind::Use},
    {"REVESTIMENTO", true, ActionKind::Use},    {"DEAD", true, ActionKind::Use},
}};

}  // namespace

std::optional<CaseRule> GuessCategory(std::string_view loadCaseName) {
  std::string upper(loadCaseName);
  for (char& c : upper) c = AsciiUpper(c);
  for (const Clue& clue : kClues)
    if (upper.find(clue.word) != std::string::npos) {
      CaseRule rule;
      rule.permanent = clue.permanent;
      rule.kind = clue.kind;
      rule.indirect = clue.indirect;
      if (clue.kind == ActionKind::Wind) rule.group = "VENTO";
      return rule;
    }
  return std::nullopt;
}

}  // namespace vortan::companion
