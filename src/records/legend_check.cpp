/*
 * Parses legend formulas into terms and compares them with the factors collected from a listing.
 * Listing bytes enter through Feed and Finish, which cut them into lines; Line keeps the current
 * combination and stores factor texts by (combination, frame, load case). LegendMatchesListing
 * takes such a map and stops at the first disagreement. Factors are compared as texts, with no
 * tolerance, so both sides must have the same 4-decimal form.
 */
#include "records/legend_check.h"

#include "formats/listing_texts.h"
#include "runtime/number_text.h"

namespace vortan::records {

using namespace formats;

namespace {


// Strips the space character only; the view returned still points into the caller's bytes.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

/// A whole number of 1 to 3 digits with blanks around it; 0 otherwise.
int SmallNumber(std::string_view text) {
  text = Trimmed(text);
  // Three digits keep n at 999 or less, so the sum below cannot overflow. 0 serves as the failure
  // value because frames, load cases and combinations count from 1.
  if (text.empty() || text.size() > 3) return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string CaseName(int frame, int loadCase) {
  return std::to_string(frame) + "." + std::to_string(loadCase);
}

}  // namespace

bool ReadFormula(std::string_view formula, std::map<std::pair<int, int>, FormulaTerm>& terms,
                 std::string& why) {
  while (!formula.empty()) {
    // The blanks belong to the separator: a plus sign without them stays inside its term. An empty
    // formula gives no terms and is accepted.
    const std::size_t plus = formula.find(" + ");
    std::string_view term = Trimmed(formula.substr(0, plus));
    formula.remove_prefix(plus == std::string_view::npos ? formula.size() : plus + 3);
    const std::string whole(term);
    const std::size_t star = term.find('*');
    if (star == std::string_view::npos) {
      why = "the term \"" + whole + "\" of its formula is not FACTOR*FRAME.CASE";
      return false;
    }
    std::string_view name = term.substr(star + 1);
    std::string_view kind;
    if (const std::size_t open = name.find('('); open != std::string_view::npos) {
      // Finding '(' proves that name is not empty, so back() is valid. With ')' last, the length
      // below cannot wrap: "1.2(use)" has open 3 and size 8, which leaves 3 characters, "use".
      if (name.back() != ')') {
        why = "the term \"" + whole + "\" of its formula is not FACTOR*FRAME.CASE";
        return false;
      }
      kind = name.substr(open + 1, name.size() - open - 2);
      name = name.substr(0, open);
    }
    const std::size_t dot = name.find('.');
    const int frame = dot == std::string_view::npos ? 0 : SmallNumber(name.substr(0, dot));
    const int loadCase = dot == std::string_view::npos ? 0 : SmallNumber(name.substr(dot + 1));
    real6 factor;
    const std::string_view factorText = term.substr(0, star);
    // Blanks around the frame and case numbers are tolerated, but not in the factor: "1.4 *1.1" is
    // refused here.
    if (frame == 0 || loadCase == 0 || factorText.empty() ||
        factorText.find(' ') != std::string_view::npos) {
      why = "the term \"" + whole + "\" of its formula is not FACTOR*FRAME.CASE";
      return false;
    }
    if (!TextToReal6(factorText, factor)) {
      why = "the factor \"" + std::string(factorText) +
            "\" of its formula is not a number as the program reads one";
      return false;
    }
    // Tested before the store, since operator[] would silently replace the earlier term.
    if (terms.count({frame, loadCase}) != 0) {
      why = "its formula names load case " + CaseName(frame, loadCase) + " twice";
      return false;
    }
    terms[{frame, loadCase}] = FormulaTerm{Real6ToText(factor, 4), std::string(factorText),
                                           frame, loadCase, std::string(kind)};
  }
  return true;
}

void ListingFactorReader::Feed(std::string_view bytes) {
  lines_.Feed(bytes, [&](std::string_view line) { Line(line); });
}

void ListingFactorReader::Finish() {
  // This may still hand over a last line, so factors() is complete only after Finish or once
  // pastFactors() is true.
  lines_.Finish([&](std::string_view line) { Line(line); });
}

void ListingFactorReader::Line(std::string_view line) {
  if (inBarSection_) return;
  if (line == kListingBarForcesTitle) {
    inBarSection_ = true;
  } else if (line.substr(0, kListingCombinationHeading.size()) == kListingCombinationHeading) {
    // A heading without a readable number sets 0, so the factor lines after it are skipped instead
    // of being credited to the previous combination.
    combination_ = SmallNumber(line.substr(kListingCombinationHeading.size()));
  } else if (combination_ > 0 &&
             line.substr(0, kListingFactorStart.size()) == kListingFactorStart) {
    // " 1, carreg.  3 =     0.8400"
    std::string_view rest = line.substr(kListingFactorStart.size());
    const std::size_t comma = rest.find(kListingFactorCase);
    const std::size_t equals = rest.find(kListingFactorEquals);
    // An equals sign ahead of the case mark would make the unsigned length below wrap around.
    if (comma == std::string_view::npos || equals == std::string_view::npos || equals < comma)
      return;
    const std::size_t caseAt = comma + kListingFactorCase.size();
    const int frame = SmallNumber(rest.substr(0, comma));
    const int loadCase = SmallNumber(rest.substr(caseAt, equals - caseAt));
    if (frame == 0 || loadCase == 0) return;
    // Under combination 2 the line above is stored as {2, 1, 3} -> "0.8400". A repeated key takes
    // the later text.
    factors_[{combination_, frame, loadCase}] =
        std::string(Trimmed(rest.substr(equals + kListingFactorEquals.size())));
  }
}

bool LegendMatchesListing(const Legend& legend,
                          const std::map<std::tuple<int, int, int>, std::string>& factors,
                          std::string& error) {
  for (const LegendEntry& entry : legend.entries) {
    const std::string where = "line " + std::to_string(entry.line) + ": combination " +
                              std::to_string(entry.combination);
    std::map<std::pair<int, int>, FormulaTerm> terms;
    std::string why;
    if (!ReadFormula(entry.formula, terms, why)) {
      error = where + ": " + why;
      return false;
    }
    // Keys sort by combination first and frames start at 1, so these two bounds enclose exactly
    // the load cases of this combination.
    const auto first = factors.lower_bound({entry.combination, 0, 0});
    const auto last = factors.lower_bound({entry.combination + 1, 0, 0});
    if (first == last) {
      error = where + ": the listing has no such combination";
      return false;
    }
    for (auto it = first; it != last; ++it) {
      const auto& [key, shown] = *it;
      const int frame = std::get<1>(key), loadCase = std::get<2>(key);
      const auto term = terms.find({frame, loadCase});
      const std::string given = term == terms.end() ? "0.0000" : term->second.factor;
      if (given != shown) {
        error = where + ", load case " + CaseName(frame, loadCase) + ": the legend gives " +
                given + (term == terms.end() ? " (not in its formula)" : "") +
                ", the listing " + shown;
        return false;
      }
      // Matched terms are removed, so what remains after the loop is what the listing lacks. Even
      // a term with factor 0 is then an error.
      if (term != terms.end()) terms.erase(term);
    }
    if (!terms.empty()) {
      const FormulaTerm& extra = terms.begin()->second;
      error = where + ", load case " + CaseName(extra.frame, extra.loadCase) +
              ": the legend gives " + extra.factor + ", the listing has no such load case";
      return false;
    }
  }
  return true;
}

}  // namespace vortan::records
