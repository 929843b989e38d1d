/*
 * Turns the text of the partial-factor table into one map of values per code and grouping, and
 * converts codes, groupings, materials, kinds and factors to and from their words. A table line is
 * split into words, its first word picks the target tables, ParseFactorName reads the factor, and
 * the value is stored under FactorText of that key. Lookups through CodeFactors::Value build the
 * same text, so FactorText must stay in step on both sides. Once every line is read, each table is
 * checked for the general keys. Nothing is shared between calls apart from the constant name
 * arrays.
 */
#include "companion/factor_table.h"

#include <vector>

namespace vortan::companion {

namespace {

// The name arrays are indexed by the enum's numeric value, so their order must follow the
// enumerators in the header. Swapping two entries would still compile but give every reader and
// message the wrong word.
constexpr std::array<std::string_view, kDesignCodes> kCodeNames = {"nbr8681", "en1990"};
constexpr std::array<std::string_view, kGroupings> kGroupingNames = {
    "building-type-2", "building-type-1", "large-bridge", "separate"};
constexpr std::array<std::string_view, kMaterials> kMaterialNames = {
    "general", "steel", "precast", "in-situ", "industrialised", "industrialised-in-situ"};
constexpr std::array<std::string_view, kActionKinds> kKindNames = {
    "use", "use-commercial", "storage", "roof", "snow", "wind", "temperature"};

struct GammaKey {
  std::string_view word;
  FactorName name;
};
// The gammas whose word is fixed. Those that carry a material or a kind are absent because their
// word is put together from a prefix and a name. GeneralKeys walks this list too, so an entry
// added here becomes a line every table must have.
constexpr std::array<GammaKey, 5> kGammaKeys = {{{"G", FactorName::GammaG},
                                                 {"G-fav", FactorName::GammaGFav},
                                                 {"G-indirect", FactorName::GammaGIndirect},
                                                 {"G-indirect-fav", FactorName::GammaGIndirectFav},
                                                 {"Q", FactorName::GammaQ}}};

template <std::size_t N>
std::string List(const std::array<std::string_view, N>& names) {
  std::string list;
  for (auto k : names) list += (list.empty() ? "" : ", ") + std::string(k);
  return list;
}

// Finds the name by position and casts that position to the enum. On failure out keeps its former
// value, so callers must test the result.
template <typename Enum, std::size_t N>
bool FromName(const std::array<std::string_view, N>& names, std::string_view name, Enum& out) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name) {
      out = static_cast<Enum>(i);
      return true;
    }
  return false;
}

// The keys every table must give a line for.
std::vector<FactorKey> GeneralKeys() {
  // Gives 27 keys: 5 gammas, xi, and 3 psi for each of the 7 kinds.
  std::vector<FactorKey> keys;
  for (const auto& g : kGammaKeys) keys.push_back({g.name});
  keys.push_back({FactorName::Xi});
  for (int k = 0; k < kActionKinds; ++k)
    for (FactorName p : {FactorName::Psi0, FactorName::Psi1, FactorName::Psi2})
      keys.push_back({p, static_cast<ActionKind>(k)});
  return keys;
}

// Index 0 gives "nbr8681/building-type-2", and index 4, the one past the groupings, gives
// "en1990".
std::string TableName(std::size_t index) {
  return index == kGroupings ? std::string(kCodeNames[1])
                             : std::string(kCodeNames[0]) + "/" + std::string(kGroupingNames[index]);
}

}  // namespace

std::string_view DesignCodeName(DesignCode code) { return kCodeNames[static_cast<int>(code)]; }
bool DesignCodeFromName(std::string_view name, DesignCode& code) {
  return FromName(kCodeNames, name, code);
}
std::string_view GroupingName(Grouping grouping) {
  return kGroupingNames[static_cast<int>(grouping)];
}
bool GroupingFromName(std::string_view name, Grouping& grouping) {
  return FromName(kGroupingNames, name, grouping);
}
std::string_view MaterialName(Material material) {
  return kMaterialNames[static_cast<int>(material)];
}
bool MaterialFromName(std::string_view name, Material& material) {
  return FromName(kMaterialNames, name, material);
}
std::string_view ActionKindName(ActionKind kind) { return kKindNames[static_cast<int>(kind)]; }
bool ActionKindFromName(std::string_view name, ActionKind& kind) {
  return FromName(kKindNames, name, kind);
}

// The text is the map key, so it holds only the fields that matter to the factor: a xi key gives
// "xi" whatever its kind or material.
std::string FactorText(const FactorKey& key) {
  switch (key.name) {
    case FactorName::Xi:
      return "xi";
    case FactorName::Psi0:
    case FactorName::Psi1:
    case FactorName::Psi2:
      // The digit is the distance from Psi0, so Psi0, Psi1 and Psi2 must stay consecutive in the
      // enum.
      return "psi" +
             std::to_string(static_cast<int>(key.name) - static_cast<int>(FactorName::Psi0)) +
             " " + std::string(ActionKindName(key.kind));
    case FactorName::GammaGMaterial:
      return "gamma G-" + std::string(MaterialName(key.material));
    case FactorName::GammaQKind:
      return "gamma Q-" + std::string(ActionKindName(key.kind));
    default:
      for (const auto& g : kGammaKeys)
        if (g.name == key.name) return "gamma " + std::string(g.word);
      return "gamma";
  }
}

// A key without a line and a key whose line holds "-" both come back empty; only the map itself
// tells them apart.
std::optional<Decimal> CodeFactors::Value(const FactorKey& key) const {
  auto found = values.find(FactorText(key));
  return found == values.end() ? std::nullopt : found->second;
}

const CodeFactors& PartialFactorTable::For(DesignCode code, Grouping grouping) const {
  // The grouping is ignored for en1990, which has a single table in the last slot.
  return code == DesignCode::En1990 ? tables[kGroupings] : tables[static_cast<int>(grouping)];
}

int ParseFactorName(const std::vector<std::string_view>& words, std::size_t first,
                    FactorKey& key, std::string& error) {
  if (first >= words.size()) {
    error = "a factor is missing: gamma G|G-fav|G-MATERIAL|G-indirect|G-indirect-fav|Q|Q-KIND, "
            "xi, or psi0|psi1|psi2 KIND";
    return 0;
  }
  std::string_view word = words[first];
  std::string_view next = first + 1 < words.size() ? words[first + 1] : std::string_view{};
  // The key is reset first so that no kind or material is left from an earlier use. After a
  // failure it may be partly filled.
  key = FactorKey{};
  if (word == "xi") {
    key.name = FactorName::Xi;
    return 1;
  }
  if (word == "gamma") {
    for (const auto& k : kGammaKeys)
      if (k.word == next) {
        key.name = k.name;
        return 2;
      }
    // Reached only when no fixed word matched. "G-steel" splits into "G-" and "steel" and gives
    // GammaGMaterial with Steel. The prefix test comes first, so substr(2) never starts past the
    // end of a short word.
    if (next.substr(0, 2) == "G-" && MaterialFromName(next.substr(2), key.material)) {
      key.name = FactorName::GammaGMaterial;
      return 2;
    }
    if (next.substr(0, 2) == "Q-" && ActionKindFromName(next.substr(2), key.kind)) {
      key.name = FactorName::GammaQKind;
      return 2;
    }
    error = "gamma \"" + std::string(next) +
            "\": the partial factors are gamma G, G-fav, G-MATERIAL (" + List(kMaterialNames) +
            "), G-indirect, G-indirect-fav, Q and Q-KIND (" + List(kKindNames) + ")";
    return 0;
  }
  if (word == "psi0" || word == "psi1" || word == "psi2") {
    key.name = static_cast<FactorName>(static_cast<int>(FactorName::Psi0) + (word[3] - '0'));
    if (ActionKindFromName(next, key.kind)) return 2;
    error = std::string(word) + " \"" + std::string(next) + "\": unknown kind (the kinds are " +
            List(kKindNames) + ")";
    return 0;
  }
  error = "unknown factor \"" + std::string(word) +
          "\" (the factors are gamma, xi, psi0, psi1 and psi2)";
  return 0;
}

// The upper limit is inclusive: 2 itself passes.
bool FactorInRange(const Decimal& value) { return !(Decimal(2, 0) < value); }

// The words are views into the caller's text, which must outlive them. A '#' cuts the line even
// inside a word: "0.5#x" yields "0.5".
std::vector<std::string_view> SplitWords(std::string_view line) {
  if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string_view> words;
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    // Blanks at the end of a line leave nothing to take, and this test keeps an empty word from
    // being added.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool ReadPartialFactorTable(std::string_view text, PartialFactorTable& table,
                            std::string& error) {
  // The table is emptied, then filled line by line, so after a false return it may hold only part
  // of the data.
  table = PartialFactorTable{};
  int lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a line end runs to the end of the text; pos then passes the size and the
    // loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    auto words = SplitWords(line);
    if (words.empty()) continue;
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    // The tables the line is for: en1990's, one grouping's of nbr8681, or all of nbr8681's.
    std::vector<std::size_t> targets;
    const std::string_view name = words[0];
    const std::size_t slash = name.find('/');
    DesignCode code{};
    if (!DesignCodeFromName(name.substr(0, slash), code))
      return fail("unknown code \"" + std::string(name) + "\"");
    if (code == DesignCode::En1990) {
      if (slash != std::string_view::npos)
        return fail("en1990 has no groupings: \"" + std::string(name) + "\"");
      targets.push_back(kGroupings);
    } else if (slash == std::string_view::npos) {
      // A bare "nbr8681" writes its value into all four grouping tables.
      for (std::size_t g = 0; g < kGroupings; ++g) targets.push_back(g);
    } else {
      Grouping grouping{};
      if (!GroupingFromName(name.substr(slash + 1), grouping))
        return fail("unknown grouping \"" + std::string(name.substr(slash + 1)) + "\" (the groupings are " +
                    List(kGroupingNames) + ")");
      targets.push_back(static_cast<std::size_t>(grouping));
    }
    FactorKey key;
    std::string what;
    int taken = ParseFactorName(words, 1, key, what);
    if (taken == 0) return fail(what);
    // xi has no key; its line holds "-" in the key's place, so that every line reads alike.
    if (key.name == FactorName::Xi) {
      if (words.size() < 3 || words[2] != "-") return fail("write xi's key as \"-\"");
      ++taken;
    }
    // In "nbr8681 psi0 use 0.5 ..." two words are taken, so the value is at index 3 and the source
    // must begin at index 4. For xi the "-" counts as the second word, giving the same places.
    std::size_t valueAt = 1 + static_cast<std::size_t>(taken);
    if (valueAt >= words.size()) return fail("the value is missing");
    if (valueAt + 1 >= words.size()) return fail("the source of the value is missing");
    std::optional<Decimal> value;
    // For "-" the optional stays empty but is still stored, which lets the key count as present in
    // the final check.
    if (words[valueAt] != "-") {
      Decimal v;
      if (!Decimal::Parse(words[valueAt], v) || !FactorInRange(v))
        return fail("\"" + std::string(words[valueAt]) + "\" is not a factor from 0 to 2");
      value = v;
    }
    for (std::size_t t : targets) {
      // emplace never overwrites, so a line for one grouping cannot refine a bare "nbr8681" line
      // with the same factor: whichever comes second is refused as a duplicate.
      auto [at, added] = table.tables[t].values.emplace(FactorText(key), value);
      if (!added) return fail(TableName(t) + " " + FactorText(key) + " is given twice");
    }
  }
  // Runs after all lines, since they may come in any order. Empty text fails here, at
  // "nbr8681/building-type-2 gamma G". Material and kind gammas are not asked for.
  for (std::size_t t = 0; t < table.tables.size(); ++t)
    for (const FactorKey& key : GeneralKeys())
      if (!table.tables[t].values.count(FactorText(key))) {
        error = "no line for " + TableName(t) + " " + FactorText(key);
        return false;
      }
  return true;
}

}  // namespace vortan::companion
