// The legend parser on arbitrary bytes: an accepted legend has combinations 1 to 50, each
// once, one-word groups and formulas of plain text without blanks around them, and written
// back as "N GROUP FORMULA" lines it reads back the same; a refused one says which line.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "formats/legend.h"
#include "fuzz_support.h"

using vortan::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vortan::formats::Legend legend;
  std::string error;
  if (!vortan::formats::ParseLegend(text, legend, error)) {
    Check(error.rfind("line ", 0) == 0, "an error without its line", error);
    Check(legend.entries.empty(), "entries kept after a refusal");
    return 0;
  }
  std::set<int> seen;
  std::string written;
  for (const vortan::formats::LegendEntry& e : legend.entries) {
    Check(e.combination >= 1 && e.combination <= 50, "combination outside 1 to 50");
    Check(seen.insert(e.combination).second, "a combination twice");
    Check(!e.group.empty() && e.group.find_first_of(" \t\r\n") == std::string::npos,
          "a group that is not one word", e.group);
    Check(e.formula.empty() || (e.formula.front() != ' ' && e.formula.back() != ' ' &&
                                e.formula.front() != '\t' && e.formula.back() != '\t'),
          "blanks around a formula", e.formula);
    Check(e.formula.find_first_of("\r\n") == std::string::npos, "a line end in a formula");
    Check(e.line >= 1, "no line");
    written += std::to_string(e.combination) + " " + e.group + " " + e.formula + "\n";
  }
  vortan::formats::Legend again;
  Check(vortan::formats::ParseLegend(written, again, error), "a written legend is refused", error);
  Check(again.entries.size() == legend.entries.size(), "a written legend reads back otherwise");
  for (std::size_t i = 0; i < again.entries.size(); ++i) {
    const auto& a = again.entries[i];
    const auto& b = legend.entries[i];
    Check(a.combination == b.combination && a.group == b.group && a.formula == b.formula,
          "a written legend reads back otherwise", b.group + " " + b.formula);
  }
  return 0;
}
