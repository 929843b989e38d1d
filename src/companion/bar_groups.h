#pragma once
// Bars chosen for an envelope: a list "1-4,7" (bars and ranges of bars, in any order, each
// bar counted once) and a file of named groups, one a line,
//   PILARES: 1,4
//   VIGAS: 2-3
// '#' to the end of a line a comment, blank lines passed over. Group
// names are one word, each given once; the text is UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace vortan {

inline constexpr int kLargestBar = 32767;

/// The bars of a list in ascending order; false with why for a list it cannot read (a bar
/// outside 1 to 32767, a range whose end is below its start, an empty item).
bool ParseBarList(std::string_view text, std::vector<int>& bars, std::string& why);

struct BarGroup {
  std::string name;
  std::vector<int> bars;  ///< ascending
  int line = 0;           ///< where the file gives it
};

/// False with error "line L: why" for a line it cannot read; a file of no group is refused.
bool ParseBarGroups(std::string_view text, std::vector<BarGroup>& groups, std::string& error);

}  // namespace vortan
