/*
 * Runs the combination program from configuration to report as one fixed sequence. The phases hand
 * their results on through State(), so s.FileCount, for one, must be set before the reading loop.
 */
#include "combination/main_sequence.h"

#include "combination/bar_forces_report.h"
#include "combination/combining.h"
#include "combination/dialog.h"
#include "combination/frame_data.h"
#include "combination/listing.h"
#include "combination/state.h"
#include "platform/console.h"
#include "services/configuration.h"
#include "services/opening_screen.h"

namespace vortan {

void RunCombinationModule() {
  ProgramState& s = State();
  if (s.WorkOverride.empty())
    LoadConfiguration();
  else
    UseWorkDirectory(s.WorkOverride);
  ShowOpeningScreen("MODULO DE COMBINACOES", "VERSAO 3.0");
  s.ProjectTitle = " ";
  s.ProjectCode = " ";
  s.FrameCode = " ";
  TheConsole().Window(1, 3, 80, 24);
  CountsDialog();
  for (int k = 1; k <= s.FileCount; ++k) ReadFrameDataFile(k);
  FactorDialog();
  WriteCombinationListing();
  OpenResultFiles();
  CombineResults();
  // This last call must leave by throwing RunEnd, since the function is declared [[noreturn]].
  WriteBarForcesReport();
}

}  // namespace vortan
