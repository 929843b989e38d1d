// vortan-report: a design report of combined results as one PDF.
#include "report/report_command.h"

int main(int argc, char** argv) {
  return vortan::cli::CompanionMain(vortan::report::ReportCommand(), argc, argv);
}
