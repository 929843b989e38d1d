#pragma once
// The bar forces section's text for one bar, from its combined record and the page position
// the bar starts at: the page break when the page is full, the bar line, and three lines
// for each combination.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "combination/state.h"
#include "runtime/number_text.h"

namespace vortan {

/// Where the section stands on its page: the line count the page test looks at, and the
/// number of the page last begun.
struct PagePosition {
  std::int16_t lineCount = 0;
  std::int16_t page = 0;
};

/// The section's heading, at its start and after every page break.
std::array<std::string, 5> BarForcesHeading(std::string_view separatorLine);

/// The texts every page start and every bar of one run share, made once.
struct ReportTexts {
  std::string caption;  // the caption line up to its page number
  std::string heading;  // the caption line's end, then the section's heading lines
  std::string combination[kMaxCombinations + 1];  // how each combination's first row begins
  int combinations = 0;
  std::size_t barTextBound = 0;  // no bar's text is longer
};

ReportTexts MakeReportTexts(std::string_view projectTitle, std::string_view separatorLine,
                            int combinationCount);

/// Room for a bar's forces as texts while its lines are made: FormatRealsTo's slots and
/// lengths, per group and combination (about 20 KB; better kept off a worker thread's stack,
/// whose pages the C library keeps for the threads after it).
struct BarFields {
  char text[kGroups][kMaxCombinations][kMaxReal6TextLength];
  std::uint8_t length[kGroups][kMaxCombinations];
};

/// Writes the text of bar at out (room for texts.barTextBound characters) and moves position
/// on; returns the text's end. record is the bar's combined record, or nullptr when it could
/// not be read: the text then stops where the record is read. *headEnd (when headEnd is not
/// nullptr) is where the page break before the bar's own lines ends. fields is room to work
/// in.
char* BarReportText(const ReportTexts& texts, PagePosition& position, std::int32_t bar,
                    const CombinedRecord* record, BarFields& fields, char* out, char** headEnd);
/// How BarReportText would move position for a bar whose record is read, without the text.
void AdvanceBarReport(const ReportTexts& texts, PagePosition& position);

}  // namespace vortan
