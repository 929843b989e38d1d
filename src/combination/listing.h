#pragma once

namespace vortan {

/// Creates the listing file with its title page and the table of every factor; the file
/// stays open for the bar forces report.
void WriteCombinationListing();
/// The page test of the combination table: above 60 lines, a new page and 7.
bool ListingPageTest();

}  // namespace vortan
