#pragma once
// How the host's errors become the error numbers of the I/O result.
#include <string>

namespace vortan {

/// Maps an errno value onto the error numbers of the I/O result (2 to 5, 101, 150+).
int ErrorNumberFromErrno(int error, bool writing = false);
/// The same for an open or create of hostPath: a missing file is 2, but 3 when the
/// directory it should be in does not exist.
int ErrorNumberForPath(int error, const std::string& hostPath, bool writing = false);

}  // namespace vortan
