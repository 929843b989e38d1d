// vortan-factors: the combinations of a design code as the answers vortan-comb reads.
#include "factors/factors_command.h"

int main(int argc, char** argv) {
  return vortan::cli::CompanionMain(vortan::factors::FactorsCommand(), argc, argv);
}
