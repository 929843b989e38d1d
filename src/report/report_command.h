#pragma once
// vortan-report: a design report in one PDF (A4 portrait, vector, every number as text) of
// one or more combined result files, their listings, legends and frame data files: the title
// page, the basis of design, the load cases, the combinations, the envelopes with their
// charts, and the governing combinations.
#include "cli/command.h"

namespace vortan::report {

const cli::CommandSpec& ReportCommand();

}  // namespace vortan::report
