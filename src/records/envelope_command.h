#pragma once
// vortan-records envelope: the envelope of one or more combined result files (NAME.CBN) as
// text, CSV or xlsx. The number of combinations of a file is --combinations, or else the
// listing's beside it (NAME.CMB, found whatever its case), which also checks its legend.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "formats/records_csv.h"
#include "records/envelope.h"
#include "records/envelope_report.h"

namespace vortan::records {

struct EnvelopeOptions {
  std::vector<std::string> files;   ///< the combined result files, enveloped as one
  std::optional<int> combinations;  ///< N, 1 to 50, for every file
  const EnvelopeFormat* format = nullptr;  ///< nullptr for the first of EnvelopeFormats
  std::string output = "-";         ///< "-" for the standard output
  std::vector<std::string> legends;
  std::optional<std::string> group;
  std::optional<std::string> bars;       ///< "1-4,7"
  std::optional<std::string> barGroups;  ///< a file of "NAME: 1-4,7" lines
  ForceMode forces = ForceMode::Internal;
  EndsMode ends = EndsMode::OnBar;
  std::string forceUnit, lengthUnit;
  formats::CsvForm csv;
  // The envelope of the code (--rules): the rules file, where the frames' files are, and the
  // combined files to compare with it.
  std::optional<std::string> rules;
  std::string dir = ".";
  std::vector<std::string> compare;
  /// Instead of an output, the envelope fed to the form this gives for the subject.
  std::function<EnvelopeForm*(const EnvelopeSubject&)> capture;
};

/// The sets of bars of --bars or --bar-groups, each bar within 1 to barCount (file names the
/// file for the messages).
std::vector<EnvelopeBars> BarSetsOf(const EnvelopeOptions& options, int barCount,
                                    const std::string& file, cli::Context& ctx);

/// Writes the envelope of the code over every combination the rules admit; with compare, also
/// the extremes where the combined files' joint envelope falls short of it (code_envelope
/// _command.cpp).
void WriteCodeEnvelope(const EnvelopeOptions& options, cli::Context& ctx);

/// The names of the listing that may go with a combined result file, most likely first:
/// NAME.CMB for NAME.CBN, and for a name the program cut to 12 characters every name it
/// may have been cut from ("PORTICO_LONG" and "PORTICO_L.CB" are cut from longer names).
std::vector<std::string> ListingNamesFor(const std::string& combinedFile);
/// The first of those that is a regular file, found case-blind; empty when none is.
std::string ListingBeside(const std::string& combinedFile);

/// "PORT1" for "work/PORT1.CBN": the file's name without its directory and its extension.
std::string CombinedBaseName(const std::string& combinedFile);

/// --forces, --ends and --units into options; UsageError for a value it does not take.
void ReadForceOptions(const cli::Arguments& args, EnvelopeOptions& options);

/// Writes the envelope to options.output; throws Failure with the reason, and then no output
/// file is left (it is written under a temporary name and renamed when complete), or
/// UsageError for options that do not go together.
void WriteEnvelope(const EnvelopeOptions& options, cli::Context& ctx);

}  // namespace vortan::records
