// A legend checked against a listing, on arbitrary bytes: the input is a legend, a NUL byte
// and a listing. The check never fails without naming a line; a listing made from the
// legend's own formulas (each factor read and written with 4 decimals) always matches it, and
// the same listing with one factor changed never does.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "formats/legend.h"
#include "fuzz_support.h"
#include "records/legend_check.h"
#include "runtime/number_text.h"

using vortan::fuzz::Check;

namespace {

/// The listing's combination table for the legend's formulas, when every term is
/// FACTOR*FRAME.CASE with a number the program reads; false otherwise.
bool ListingOf(const vortan::formats::Legend& legend, std::string& listing, int& factorLines) {
  listing.clear();
  factorLines = 0;
  for (const vortan::formats::LegendEntry& e : legend.entries) {
    std::map<std::pair<int, int>, std::string> terms;
    std::string_view formula = e.formula;
    while (!formula.empty()) {
      const std::size_t plus = formula.find(" + ");
      std::string term(formula.substr(0, plus));
      formula.remove_prefix(plus == std::string_view::npos ? formula.size() : plus + 3);
      // Only terms of the plainest form: FACTOR*F.L or FACTOR*F.L(kind), F and L of one or
      // two digits, no blank anywhere, the kind without parentheses of its own.
      if (term.find_first_of(" \t") != std::string::npos) return false;
      const std::size_t star = term.find('*');
      if (star == std::string::npos || star == 0) return false;
      std::string name = term.substr(star + 1);
      if (const std::size_t open = name.find('('); open != std::string::npos) {
        if (name.back() != ')' || name.find_first_of("()", open + 1) != name.size() - 1)
          return false;
        name.resize(open);
      }
      const std::size_t dot = name.find('.');
      auto digits = [](const std::string& t) {
        return !t.empty() && t.size() <= 2 && t.find_first_not_of("0123456789") == std::string::npos;
      };
      if (dot == std::string::npos || !digits(name.substr(0, dot)) || !digits(name.substr(dot + 1)))
        return false;
      const int frame = std::stoi(name.substr(0, dot)), loadCase = std::stoi(name.substr(dot + 1));
      if (frame < 1 || loadCase < 1) return false;
      vortan::real6 factor;
      if (!vortan::TextToReal6(term.substr(0, star), factor)) return false;
      if (!terms.emplace(std::make_pair(frame, loadCase), vortan::FormatReal(factor, 10, 4)).second)
        return false;
    }
    if (terms.empty()) return false;
    listing += "       COMBINACAO.....:" + vortan::FormatInteger(e.combination, 3) + "\r\n";
    for (const auto& [key, text] : terms) {
      listing += "         Fator do arquivo " + vortan::FormatInteger(key.first, 2) +
                 ", carreg. " + vortan::FormatInteger(key.second, 2) + " = " + text + "\r\n";
      ++factorLines;
    }
  }
  return true;
}

std::map<std::tuple<int, int, int>, std::string> FactorsOf(std::string_view listing) {
  vortan::records::ListingFactorReader reader;
  // In two pieces, cut anywhere, as a file is read.
  const std::size_t cut = listing.size() / 3;
  reader.Feed(listing.substr(0, cut));
  reader.Feed(listing.substr(cut));
  reader.Finish();
  return reader.factors();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view legendText = input.substr(0, nul);
  const std::string_view listingText =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  vortan::formats::Legend legend;
  std::string error;
  if (!vortan::formats::ParseLegend(legendText, legend, error)) return 0;

  if (!vortan::records::LegendMatchesListing(legend, FactorsOf(listingText), error))
    Check(error.rfind("line ", 0) == 0, "a refusal without its line", error);

  std::string listing;
  int factorLines = 0;
  if (!ListingOf(legend, listing, factorLines)) return 0;
  const auto factors = FactorsOf(listing);
  Check(vortan::records::LegendMatchesListing(legend, factors, error), "its own listing is refused", error);
  if (factors.empty()) return 0;
  // One factor changed: the text with a digit put before it.
  auto changed = factors;
  changed.begin()->second = "9" + changed.begin()->second;
  Check(!vortan::records::LegendMatchesListing(legend, changed, error), "a changed factor is accepted");
  Check(error.rfind("line ", 0) == 0, "a refusal without its line", error);
  return 0;
}
