#pragma once
// The caption line that opens every page of a listing, and the page rule: what the program's
// listing and the companions' listings share.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/text_file.h"

namespace vortan::formats {

/// The page rule of the listing and the report: a page is full once more than 60 lines are
/// counted on it, and the next one starts counted at 7 (its caption and heading).
inline bool ListingPageFull(std::int16_t lineCount) { return lineCount > 60; }
inline constexpr std::int16_t kListingLinesAfterBreak = 7;

/// Form-feed line (unless page is 0), then the caption line with the new page number.
void StartListingPage(TextFile& listing, std::int16_t& page, std::string_view caption);
/// The caption line up to its page number (FormatInteger(page, 5) and CR LF follow).
std::string ListingPageCaption(std::string_view caption);

}  // namespace vortan::formats
