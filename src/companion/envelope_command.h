#pragma once
// vortan-records envelope: the envelope of a combined result file (NAME.CBN) as text, CSV
// or xlsx. The number of combinations is --combinations, or else the listing's beside the
// file (NAME.CMB, found whatever its case).
#include <optional>
#include <string>
#include <vector>

#include "companion/command.h"
#include "runtime/records_csv.h"

namespace vortan::companion {

enum class EnvelopeFormat { Text, Csv, Xlsx };

struct EnvelopeOptions {
  std::string file;                 ///< the combined result file
  std::optional<int> combinations;  ///< N, 1 to 50
  EnvelopeFormat format = EnvelopeFormat::Text;
  std::string output = "-";         ///< "-" for the standard output
  std::optional<std::string> legend;
  std::optional<std::string> group;
  CsvForm csv;
};

/// The names of the listing that may go with a combined result file, most likely first:
/// NAME.CMB for NAME.CBN, and for a name the program cut to 12 characters every name it
/// may have been cut from ("PORTICO_LONG" and "PORTICO_L.CB" are cut from longer names).
std::vector<std::string> ListingNamesFor(const std::string& combinedFile);

/// Writes the envelope to options.output; throws Failure with the reason, and then no output
/// file is left (it is written under a temporary name and renamed when complete).
void WriteEnvelope(const EnvelopeOptions& options, Context& ctx);

}  // namespace vortan::companion
