#pragma once
// A legend checked against the listing of its run: every factor its formula gives, read as
// the program reads a factor typed in the dialog and written with 4 decimals, must be the
// text the listing's combination table shows for that combination and load case, and every
// load case the formula leaves out must show 0.0000 there. A legend of other rules, or of
// another run, names the wrong formulas; this finds it.
//
// The listing's factor lines, under "       COMBINACAO.....:  c":
//   "         Fator do arquivo  1, carreg.  3 =     0.8400"
// A formula: terms joined by " + ", each FACTOR*FRAME.CASE with an optional "(kind)":
//   "1.4*1.1 + 1.4*1.2(use) + 0.84*1.3(wind)"
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "formats/legend.h"
#include "formats/listing_lines.h"

namespace vortan::records {

/// A term of a formula, FACTOR*FRAME.CASE(kind).
struct FormulaTerm {
  std::string factor;   ///< the factor read as the program reads one, with 4 decimals
  std::string written;  ///< the factor as the legend writes it
  int frame = 0;
  int loadCase = 0;
  std::string kind;  ///< in the parentheses; empty for none
};

/// The terms of a formula by (frame, load case); false with why for a term it cannot read
/// or a load case named twice.
bool ReadFormula(std::string_view formula, std::map<std::pair<int, int>, FormulaTerm>& terms,
                 std::string& why);

/// The factor texts of a listing's combination table, fed in pieces of any size.
class ListingFactorReader {
 public:
  void Feed(std::string_view bytes);
  void Finish();
  /// True once the listing's bar forces have begun: no factor comes after them.
  bool pastFactors() const { return inBarSection_; }
  /// (combination, frame, load case) -> the factor's text, blanks trimmed.
  const std::map<std::tuple<int, int, int>, std::string>& factors() const { return factors_; }

 private:
  void Line(std::string_view line);

  // A factor line with the widest factor is shorter.
  static constexpr std::size_t kLongestLine = 200;
  formats::ListingLines lines_{kLongestLine};
  bool inBarSection_ = false;
  int combination_ = 0;
  std::map<std::tuple<int, int, int>, std::string> factors_;
};

/// True when every entry of the legend agrees with the listing's factors; false with error
/// "line L: combination C, load case F.K: the legend gives X, the listing Y" (or why a
/// formula cannot be read) for the first that does not.
bool LegendMatchesListing(const formats::Legend& legend,
                          const std::map<std::tuple<int, int, int>, std::string>& factors,
                          std::string& error);

}  // namespace vortan::records
