#pragma once
// The head of a frame data file, read by the program's own rules: an optional "KOLT3" marker
// line and the project title, then the project code (8 characters), the frame identifier
// (10), four integer lines (the second the bar count, the third the load-case count) and one
// name line (20 characters) per load case. Texts are cut and the rest of their line skipped;
// at the end of the file texts read as empty and integers as 0.
//
// The reading is split where the dialog redraws its panel: the titles first, then the counts
// and names. A failure stops the reading and stays in IoResult for the caller to check.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/text_file.h"

namespace vortan::formats {

struct FrameDataHead {
  bool marked = false;
  std::string projectTitle;  // marked files only
  std::string projectCode;
  std::string frameCode;
  std::int16_t barCount = 0;
  std::int16_t loadCaseCount = 0;
  std::vector<std::string> loadCaseNames;
};

/// The marker, the title of a marked file, the project code and the frame identifier.
void ReadFrameDataTitles(TextFile& file, FrameDataHead& head);
/// The four integer lines; then, when the load-case count is at most maxNames, the names.
void ReadFrameDataCounts(TextFile& file, FrameDataHead& head, int maxNames);

}  // namespace vortan::formats
