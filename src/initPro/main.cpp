// initPro: unit propagation from the one-literal clauses of a DIMACS instance.
#include "initPro/run.h"

int main(int argc, char **argv) {
  return run(argc, argv);
}
