// vortan-listing: the listing NAME.CMB as UTF-8 text, as PDF and as PNG pages.
#include "listing/listing_command.h"

int main(int argc, char** argv) {
  return vortan::cli::CompanionMain(vortan::listing::ListingCommand(), argc, argv);
}
