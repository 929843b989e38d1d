#pragma once
// The texts of the listing (NAME.CMB) its readers find their way by: the program writes
// them, and the companions that read a listing (the count of its combinations, the check of
// a legend against its factors, the envelope's text in its style) look for these same ones.
#include <string_view>

namespace vortan::formats {

/// Heads each combination of the combination table; its number follows in 3 characters.
inline constexpr std::string_view kListingCombinationHeading = "       COMBINACAO.....:";
/// A factor line of the combination table, in three pieces around the frame's number and the
/// load case's (2 characters each), then the factor in 10:
///   "         Fator do arquivo  1, carreg.  3 =     0.8400"
inline constexpr std::string_view kListingFactorStart = "         Fator do arquivo ";
inline constexpr std::string_view kListingFactorCase = ", carreg. ";
inline constexpr std::string_view kListingFactorEquals = " = ";
/// The first line of the bar forces section.
inline constexpr std::string_view kListingBarForcesTitle = "       ESFORCOS NAS BARRAS ";
/// Ends a bar's line of the bar forces section, after six blanks and its number: a blank and
/// 56 dashes.
inline constexpr std::string_view kListingBarRule =
    " --------------------------------------------------------";
static_assert(kListingBarRule.size() == 57);

}  // namespace vortan::formats
