#pragma once
// vortan-factors: the combinations of a design code, written as the answers vortan-comb's
// batch mode reads, with a legend and a grid of the factors for checking.
#include <string>
#include <vector>

#include "combination/frame_data_head.h"
#include "companion/command.h"
#include "companion/factor_generator.h"

namespace vortan::companion {

const CommandSpec& FactorsCommand();

/// A rules file read and checked with its frames' data files, as vortan-factors reads them.
struct RulesJob {
  std::string rulesName;  ///< as given
  FactorRules rules;
  PartialFactorTable table;
  std::vector<ActionCase> cases;       ///< in combining order
  std::vector<FrameDataHead> heads;    ///< per frame of the rules
  std::vector<std::string> dataPaths;  ///< per frame, its data file as found
};

/// Reads the rules file, the partial-factor table and the heads of the frames' data files
/// (NAME.DAT in dir, whatever its case); guess fills the categories the rules leave out from
/// the load cases' names. Throws Failure naming the rules file for every fault (all but the
/// last said on standard error first), each with its line.
RulesJob ReadRulesJob(const std::string& rulesFileName, const std::string& dir, bool guess,
                      Context& ctx);

/// The partial-factor table the command reads: share/vortan/partial-factors.txt beside the
/// installed binary's directory (../share/vortan), else share/vortan/ in the binary's own
/// directory, where the build puts a copy. Empty when neither exists.
std::string PartialFactorTablePath();
/// The places PartialFactorTablePath looks in, in order.
std::vector<std::string> PartialFactorTablePlaces();

}  // namespace vortan::companion
