#pragma once
// The partial-factor table of the fuzz targets over rules files.
#include <string>
#include <string_view>

#include "companion/factor_table.h"
#include "fuzz_support.h"

namespace vortan::fuzz {

// Values of both codes, with roof and snow left out of nbr8681 and the indirect gammas out of
// en1990 as in the shipped table, and materials' own gammas under grouping separate.
inline vortan::companion::PartialFactorTable FactorTable() {
  using namespace vortan::companion;
  std::string text = "nbr8681/separate gamma G-steel 1.25 source\n"
                     "nbr8681/separate gamma Q-wind 1.4 source\n";
  for (const char* code : {"nbr8681", "en1990"}) {
    const bool nbr = std::string_view(code) == "nbr8681";
    for (const char* g : {"G 1.4", "G-fav 1.0", "Q 1.4", "Q-temperature 1.2"})
      text += std::string(code) + " gamma " + g + " source\n";
    text += std::string(code) + " gamma G-indirect " + (nbr ? "1.2" : "-") + " source\n";
    text += std::string(code) + " gamma G-indirect-fav " + (nbr ? "0" : "-") + " source\n";
    text += std::string(code) + " xi - " + (nbr ? "-" : "0.85") + " source\n";
    for (const char* kind :
         {"use", "use-commercial", "storage", "roof", "snow", "wind", "temperature"}) {
      const bool none = nbr && (std::string_view(kind) == "roof" || std::string_view(kind) == "snow");
      for (const char* psi : {"psi0 ", "psi1 ", "psi2 "})
        text += std::string(code) + " " + psi + kind + (none ? " -" : " 0.65") + " source\n";
    }
  }
  PartialFactorTable table;
  std::string error;
  Check(ReadPartialFactorTable(text, table, error), "the fuzz table is refused", error);
  return table;
}


}  // namespace vortan::fuzz
