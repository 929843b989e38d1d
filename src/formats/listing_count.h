#pragma once
// Reads the number of combinations of a run from its listing (NAME.CMB), for a combined
// result file that does not say it: the combination table heads every combination with the
// line "       COMBINACAO.....:" and its number in 3 characters, numbered from 1, and the bar
// forces section gives every bar a line of its number and a rule. The count is taken only
// from a listing that is complete (its last byte is the closing form feed) and whose bar
// forces section has the bars of the combined result file. Fed in pieces of any size, so a
// listing of any length is read in a small, fixed memory.
#include <string>
#include <string_view>

#include "formats/listing_lines.h"

namespace vortan::formats {

class ListingCountReader {
 public:
  ListingCountReader();
  void Feed(std::string_view bytes);
  /// After the whole listing was fed: true with the count of combinations (1 to 50), or
  /// false with why the listing does not give it.
  bool Finish(int barCount, int& combinations, std::string& error);

 private:
  void Line(std::string_view line);

  ListingLines lines_;
  bool anyBytes_ = false;
  char lastByte_ = 0;
  int combinations_ = 0;      ///< headings found, numbered 1, 2, ... in order
  bool inBarSection_ = false;
  int bars_ = 0;              ///< bar lines found, numbered 1, 2, ... in order
  std::string problem_;       ///< the first thing found wrong, empty while none
};

/// The listing read whole from text: ListingCountReader fed once.
bool CombinationCountFromListing(std::string_view listing, int barCount, int& combinations,
                                 std::string& error);

}  // namespace vortan::formats
