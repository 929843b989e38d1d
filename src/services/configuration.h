#pragma once
#include <string>

namespace vortan {

/// The two directories of CONFIG.KT, set once at start-up.
extern std::string HomeDirectory;
extern std::string WorkDirectory;

/// Sets the listing's title lines, reads CONFIG.KT from the current directory and changes
/// to the work directory.
void LoadConfiguration();

}  // namespace vortan
