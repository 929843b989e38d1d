/*
 * Sets the listing title lines and the two directories at start-up, then makes the work directory
 * the current one.
 */
#include "services/configuration.h"

#include "runtime/host_file.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/text_file.h"
#include "services/listing_header.h"

namespace vortan {

std::string HomeDirectory;
std::string WorkDirectory;

void UseWorkDirectory(const std::string& directory) {
  SetListingTitleLines();
  // Once in it, the home directory is where the run is.
  HomeDirectory = ".";
  WorkDirectory = directory;
  ChangeDirectory(WorkDirectory);
  IoCheck();
}

void LoadConfiguration() {
  SetListingTitleLines();
  TextFile config;
  // IoCheck follows each step, since reads do nothing while IoResult is non-zero. The first line
  // gives the home directory, the second the work directory.
  OpenTextForReading(config, "CONFIG.KT");
  IoCheck();
  HomeDirectory = ReadText(config, 255);
  SkipLine(config);
  IoCheck();
  WorkDirectory = ReadText(config, 255);
  SkipLine(config);
  IoCheck();
  CloseText(config);
  IoCheck();
  ChangeDirectory(WorkDirectory);
  IoCheck();
}

}  // namespace vortan
