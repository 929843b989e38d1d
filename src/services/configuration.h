#pragma once
#include <string>

namespace vortan {

/// The two directories of CONFIG.KT, set once at start-up.
extern std::string HomeDirectory;
extern std::string WorkDirectory;

/// Sets the listing's title lines, reads CONFIG.KT from the current directory and changes
/// to the work directory.
void LoadConfiguration();
/// As LoadConfiguration, with directory (taken from the current directory) as both the home
/// and the work directory, and no CONFIG.KT read.
void UseWorkDirectory(const std::string& directory);

}  // namespace vortan
