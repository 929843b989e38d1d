#pragma once
// vortan-listing: the listing NAME.CMB (or any text in its printer conventions) as plain
// UTF-8 text, as a PDF that looks like the printed pages, and as one PNG image per page.
#include "cli/command.h"

namespace vortan::listing {

const cli::CommandSpec& ListingCommand();

}  // namespace vortan::listing
