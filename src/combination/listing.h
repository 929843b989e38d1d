#pragma once
// The listing file: its line helper, the title page and the table of factors.
#include <source_location>
#include <string_view>

namespace vortan {

/// A line of the listing (State().Listing), its write checked at where.
void ListingLine(std::string_view text = {},
                 std::source_location where = std::source_location::current());

/// Error 5 when the listing or the combined result file is one of the frames' data or result
/// files (a link to one, say), or the combined result file is the listing: nothing is written.
void RefuseOutputsThatAreInputs();
/// Creates the listing file (after RefuseOutputsThatAreInputs) with its title page and the table of every factor; the file
/// stays open for the bar forces report.
void WriteCombinationListing();
/// The page test of the combination table (ListingPageFull): a new page when it is full.
bool ListingPageTest();

}  // namespace vortan
