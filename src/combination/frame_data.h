#pragma once

#include <string>

namespace vortan {

/// The name frame k's result file is opened by, as the program names it (".f3f" for frame 1,
/// ".F3f" for frame 2; the look-up is case-blind, the names in messages are not).
std::string ResultFileName(int k);

/// Asks for frame k's name (an empty answer cancels the run) and reads the head of its frame
/// data file. A missing file, or one with more load cases than a result record holds, is
/// reported on the bottom line and the question comes again.
void ReadFrameDataFile(int k);

}  // namespace vortan
