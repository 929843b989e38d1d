/*
 * Builds the title lines of the listing and writes the block that heads each page, checking
 * IoResult after every line.
 */
#include "services/listing_header.h"

#include <initializer_list>

#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/text_helpers.h"

namespace vortan {

std::string ListingTitleLine;
std::string ListingVersionLine;

namespace {
// 7 blanks and 73 dashes fill 80 columns.
const std::string kRuleLine = std::string(7, ' ') + std::string(73, '-');
}

void SetListingTitleLines() {
  // The literals are split because E and F are hex digits and would otherwise be taken into the
  // \x1b escape.
  ListingTitleLine = std::string(20, ' ') + "\x1b" "EVORTAN\x1b" "F";
  ListingVersionLine = std::string(20, ' ') + "             VERSAO  3.0";
}

void WriteListingHeader(TextFile& listing, std::int16_t& page, std::string_view caption,
                        std::string_view projectCode, std::string_view frameCode) {
  StartListingPage(listing, page, caption);
  for (const std::string* line :
       std::initializer_list<const std::string*>{&kRuleLine, &ListingTitleLine,
                                                 &ListingVersionLine, &kRuleLine}) {
    WriteLine(listing, *line);
    IoCheck();
  }
  WriteLine(listing);
  IoCheck();
  // Blanks pads each code to 12 characters so that the later columns line up: a code of 3 gets 9
  // blanks. A code of 12 or more gets none and pushes the rest of the line right.
  WriteLine(listing, "       PROJETO   : " + std::string(projectCode) +
                         Blanks(12 - static_cast<int>(projectCode.size())) + "  PORTICO    : " +
                         std::string(frameCode) + Blanks(12 - static_cast<int>(frameCode.size())) +
                         Blanks(8) + "DATA: " + DateText());
  IoCheck();
  WriteLine(listing);
  IoCheck();
}

}  // namespace vortan
