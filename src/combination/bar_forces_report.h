#pragma once

namespace vortan {

/// Appends the bar forces section to the listing from the combined result file, closes both,
/// shows the closing title and ends the program.
[[noreturn]] void WriteBarForcesReport();

}  // namespace vortan
