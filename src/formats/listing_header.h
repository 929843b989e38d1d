#pragma once
// Heads the pages of the listing file.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/text_file.h"

namespace vortan {

/// Set once at start-up by LoadConfiguration.
extern std::string ListingTitleLine;
extern std::string ListingVersionLine;
void SetListingTitleLines();

/// The page rule of the listing and the report: a page is full once more than 60 lines are
/// counted on it, and the next one starts counted at 7 (its caption and heading).
inline bool ListingPageFull(std::int16_t lineCount) { return lineCount > 60; }
inline constexpr std::int16_t kListingLinesAfterBreak = 7;

/// Form-feed line (unless page is 0), then the caption line with the new page number.
void StartListingPage(TextFile& listing, std::int16_t& page, std::string_view caption);
/// The caption line up to its page number (FormatInteger(page, 5) and CR LF follow).
std::string ListingPageCaption(std::string_view caption);
/// StartListingPage, then the header block with project, frame and date.
void WriteListingHeader(TextFile& listing, std::int16_t& page, std::string_view caption,
                        std::string_view projectCode, std::string_view frameCode);

}  // namespace vortan
