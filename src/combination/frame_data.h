#pragma once

namespace vortan {

/// Asks for frame k's name (an empty answer cancels the run) and reads the head of its frame
/// data file. A missing file, or one with more load cases than a result record holds, is
/// reported on the bottom line and the question comes again.
void ReadFrameDataFile(int k);

}  // namespace vortan
