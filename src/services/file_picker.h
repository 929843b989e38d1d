#pragma once
#include <string_view>

namespace vortan {

/// Shows the names of the files that match mask (e.g. "*.dat") in the work area.
void ListFiles(std::string_view mask);

}  // namespace vortan
