#pragma once
// vortan-records: prints a result file (.F3F) or a combined result file (.CBN) as CSV, and
// makes a result file from CSV, for preparing and checking runs of vortan-comb.
#include "cli/command.h"

namespace vortan::records {

const cli::CommandSpec& RecordsCommand();

}  // namespace vortan::records
