/*
 * Starts listing pages, advancing the caller's page number and calling IoCheck after each write.
 */
#include "formats/listing_caption.h"

#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/text_helpers.h"

namespace vortan::formats {

void StartListingPage(TextFile& listing, std::int16_t& page, std::string_view caption) {
  if (page != 0) {
    WriteLine(listing, "\f");
    IoCheck();
  }
  page = static_cast<std::int16_t>(page + 1);
  WriteText(listing, ListingPageCaption(caption));
  IoCheck();
  WriteLine(listing, FormatInteger(page, 5));
  IoCheck();
}

std::string ListingPageCaption(std::string_view caption) {
  // For captions up to 65 characters "fl:" ends at column 75 (7 + 65 + 3), keeping page numbers
  // aligned.
  return "       " + std::string(caption) + Blanks(65 - static_cast<int>(caption.size())) + "fl:";
}

}  // namespace vortan::formats
