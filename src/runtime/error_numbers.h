#pragma once
// The run-time error numbers: how the host's errors become those of the I/O result, and what
// each number means.
#include <string>

namespace vortan {

/// Maps an errno value onto the error numbers of the I/O result (2 to 5, 101, 150+).
int ErrorNumberFromErrno(int error, bool writing = false);
/// The same for an open or create of hostPath: a missing file is 2, but 3 when the
/// directory it should be in does not exist.
int ErrorNumberForPath(int error, const std::string& hostPath, bool writing = false);

/// What a run-time error number means, for the line on standard error after the run:
/// "file not found" for 2, "disk fault" for an unnamed one of 150 to 162, "run-time error"
/// for any other unnamed one.
const char* RunTimeErrorMeaning(int number);

}  // namespace vortan
