/*
 * Translates the words of the rules and table files to enum values and back, and reads the
 * partial-factor table. The reader splits a line into words, takes the design code from the first,
 * lets ParseFactorName consume the factor, and stores the value through CodeFactors::At. A
 * parallel array of flags records which entries were given, so that a repeated line and an absent
 * one are both refused. The numeric order of the enums ties all of this together: names, flags and
 * psi values are found by index.
 */
#include "companion/factor_table.h"

#include <vector>

namespace vortan::companion {

namespace {

// A name's position is its enumerator's value, so both lists follow the enums in the header. A
// count raised there without a word added here would leave an empty name at the end.
constexpr std::array<std::string_view, kDesignCodes> kCodeNames = {"nbr8681", "en1990"};
constexpr std::array<std::string_view, kActionKinds> kKindNames = {
    "use", "use-commercial", "storage", "roof", "snow", "wind", "temperature"};

struct GammaKey {
  std::string_view word;
  FactorName name;
};
constexpr std::array<GammaKey, 4> kGammaKeys = {{{"G", FactorName::GammaG},
                                                 {"G-fav", FactorName::GammaGFav},
                                                 {"Q", FactorName::GammaQ},
                                                 {"Q-temperature", FactorName::GammaQTemperature}}};

std::string KindList() {
  std::string list;
  for (auto k : kKindNames) list += (list.empty() ? "" : ", ") + std::string(k);
  return list;
}

}  // namespace

std::string_view DesignCodeName(DesignCode code) { return kCodeNames[static_cast<int>(code)]; }

bool DesignCodeFromName(std::string_view name, DesignCode& code) {
  for (int i = 0; i < kDesignCodes; ++i)
    if (kCodeNames[i] == name) {
      code = static_cast<DesignCode>(i);
      return true;
    }
  return false;
}

std::string_view ActionKindName(ActionKind kind) { return kKindNames[static_cast<int>(kind)]; }

bool ActionKindFromName(std::string_view name, ActionKind& kind) {
  for (int i = 0; i < kActionKinds; ++i)
    if (kKindNames[i] == name) {
      kind = static_cast<ActionKind>(i);
      return true;
    }
  return false;
}

std::string FactorText(FactorName name, ActionKind kind) {
  switch (name) {
    case FactorName::Xi:
      return "xi";
    case FactorName::Psi0:
    case FactorName::Psi1:
    case FactorName::Psi2:
      // The psi names are consecutive, so the digit is the distance from Psi0: Psi2 gives 7 - 5 =
      // 2, and with Wind the text is "psi2 wind".
      return "psi" + std::to_string(static_cast<int>(name) - static_cast<int>(FactorName::Psi0)) +
             " " + std::string(ActionKindName(kind));
    default:
      for (const auto& key : kGammaKeys)
        if (key.name == name) return "gamma " + std::string(key.word);
      return "gamma";
  }
}

std::optional<Decimal>& CodeFactors::At(FactorName name, ActionKind kind) {
  switch (name) {
    case FactorName::GammaG:
      return gammaG;
    case FactorName::GammaGFav:
      return gammaGFav;
    case FactorName::GammaQ:
      return gammaQ;
    case FactorName::GammaQTemperature:
      return gammaQTemperature;
    case FactorName::Xi:
      return xi;
    // Only the three psi names are left, and only they use kind: Psi1 of Snow is psi[4][1].
    default:
      return psi[static_cast<int>(kind)]
                [static_cast<int>(name) - static_cast<int>(FactorName::Psi0)];
  }
}

// Shares the switch of the other overload; the cast is followed by no write, and the result goes
// out as const again.
const std::optional<Decimal>& CodeFactors::At(FactorName name, ActionKind kind) const {
  return const_cast<CodeFactors*>(this)->At(name, kind);
}

int ParseFactorName(const std::vector<std::string_view>& words, std::size_t first,
                    FactorName& name, ActionKind& kind, std::string& error) {
  if (first >= words.size()) {
    error = "a factor is missing: gamma G|G-fav|Q|Q-temperature, xi, or psi0|psi1|psi2 KIND";
    return 0;
  }
  std::string_view word = words[first];
  // A missing key becomes an empty view that matches no key word, so "gamma" alone ends in the
  // same message as a wrong key.
  std::string_view key = first + 1 < words.size() ? words[first + 1] : std::string_view{};
  // Set before the word is examined, so that gamma and xi also leave the caller a defined kind.
  kind = ActionKind::Use;
  if (word == "xi") {
    name = FactorName::Xi;
    return 1;
  }
  if (word == "gamma") {
    for (const auto& k : kGammaKeys)
      if (k.word == key) {
        name = k.name;
        return 2;
      }
    error = "gamma \"" + std::string(key) + "\": the partial factors are gamma G, G-fav, Q and "
            "Q-temperature";
    return 0;
  }
  if (word == "psi0" || word == "psi1" || word == "psi2") {
    // The test above limits word[3] to '0', '1' or '2', which keeps the cast inside the enum:
    // "psi1" gives 5 + 1 = 6, Psi1.
    name = static_cast<FactorName>(static_cast<int>(FactorName::Psi0) + (word[3] - '0'));
    if (ActionKindFromName(key, kind)) return 2;
    error = std::string(word) + " \"" + std::string(key) + "\": unknown kind (the kinds are " +
            KindList() + ")";
    return 0;
  }
  error = "unknown factor \"" + std::string(word) +
          "\" (the factors are gamma, xi, psi0, psi1 and psi2)";
  return 0;
}

// Exactly 2 passes, since the comparison is strict.
bool FactorInRange(const Decimal& value) { return !(Decimal(2, 0) < value); }

// The words are views into the caller's text, which must outlive them.
std::vector<std::string_view> SplitWords(std::string_view line) {
  // The '#' needs no blank before it: "wind#x" leaves the word "wind".
  if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string_view> words;
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    // Blanks at the end of the line leave i at start, and no empty word is added.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool ReadPartialFactorTable(std::string_view text, PartialFactorTable& table,
                            std::string& error) {
  // The table is emptied first and filled as lines are read, so after a failure it holds the
  // entries before the fault.
  table = PartialFactorTable{};
  // Which entries the file has given, value or "-": every one must be there.
  std::array<std::array<bool, 5 + 3 * kActionKinds>, kDesignCodes> given{};
  // Gives each factor its place in a code's flags: gamma and xi take 0 to 4 whatever the kind,
  // then come three psis for each kind. Psi1 of Wind is 5 + 3 * 5 + 1 = 21, and the last place is
  // 25.
  auto slot = [](FactorName name, ActionKind kind) {
    int n = static_cast<int>(name);
    return n < static_cast<int>(FactorName::Psi0)
               ? n
               : 5 + 3 * static_cast<int>(kind) + (n - static_cast<int>(FactorName::Psi0));
  };
  int lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a newline runs to the end of the text; pos then passes the size and the
    // loop ends.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Counted before blank and comment lines are skipped, so that messages give the line's true
    // number in the file.
    ++lineNumber;
    auto words = SplitWords(line);
    if (words.empty()) continue;
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    DesignCode code{};
    if (!DesignCodeFromName(words[0], code))
      return fail("unknown code \"" + std::string(words[0]) + "\"");
    FactorName name{};
    ActionKind kind{};
    std::string what;
    int taken = ParseFactorName(words, 1, name, kind, what);
    if (taken == 0) return fail(what);
    // xi has no key; its line holds "-" in the key's place, so that every line reads alike.
    if (name == FactorName::Xi) {
      if (words.size() < 3 || words[2] != "-") return fail("write xi's key as \"-\"");
      ++taken;
    }
    // The code is word 0, so the value stands after the words taken: at 3 for "nbr8681 gamma G
    // 1.4", and also for "en1990 xi - 0.85" now that its "-" is counted.
    std::size_t valueAt = 1 + static_cast<std::size_t>(taken);
    if (valueAt >= words.size()) return fail("the value is missing");
    if (valueAt + 1 >= words.size()) return fail("the source of the value is missing");
    bool& seen = given[static_cast<int>(code)][slot(name, kind)];
    if (seen) return fail(std::string(DesignCodeName(code)) + " " + FactorText(name, kind) +
                          " is given twice");
    seen = true;
    // The entry is already marked as given, so its optional stays empty and the completeness check
    // below still accepts it.
    if (words[valueAt] == "-") continue;
    Decimal value;
    if (!Decimal::Parse(words[valueAt], value) || !FactorInRange(value))
      return fail("\"" + std::string(words[valueAt]) + "\" is not a factor from 0 to 2");
    table.codes[static_cast<int>(code)].At(name, kind) = value;
  }
  // Absent entries can be known only after the last line, which is why this message has no line
  // number.
  for (int c = 0; c < kDesignCodes; ++c) {
    auto check = [&](FactorName name, ActionKind kind) {
      if (given[c][slot(name, kind)]) return true;
      error = "no line for " + std::string(kCodeNames[c]) + " " + FactorText(name, kind);
      return false;
    };
    // The names up to Xi do not depend on the kind, so Use merely fills the argument.
    for (int n = 0; n <= static_cast<int>(FactorName::Xi); ++n)
      if (!check(static_cast<FactorName>(n), ActionKind::Use)) return false;
    for (int k = 0; k < kActionKinds; ++k)
      for (int p = 0; p < 3; ++p)
        if (!check(static_cast<FactorName>(static_cast<int>(FactorName::Psi0) + p),
                   static_cast<ActionKind>(k)))
          return false;
  }
  return true;
}

}  // namespace vortan::companion
