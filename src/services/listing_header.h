#pragma once
// Heads the pages of the listing file: the caption line, then the title block of the run.
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/listing_caption.h"
#include "runtime/text_file.h"

namespace vortan {

using formats::ListingPageCaption;
using formats::ListingPageFull;
using formats::kListingLinesAfterBreak;
using formats::StartListingPage;

/// Set once at start-up by LoadConfiguration.
extern std::string ListingTitleLine;
extern std::string ListingVersionLine;
void SetListingTitleLines();

/// StartListingPage, then the header block with project, frame and date.
void WriteListingHeader(TextFile& listing, std::int16_t& page, std::string_view caption,
                        std::string_view projectCode, std::string_view frameCode);

}  // namespace vortan
