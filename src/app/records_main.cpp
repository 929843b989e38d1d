// vortan-records: result files and combined result files as CSV, and back.
#include "records/records_command.h"

int main(int argc, char** argv) {
  return vortan::cli::CompanionMain(vortan::records::RecordsCommand(), argc, argv);
}
