// initPro: unit propagation from the one-literal clauses of a DIMACS instance.
#include <malloc.h>

#include "initPro/run.h"

int main(int argc, char **argv) {
  // One allocator arena for all threads. glibc gives each thread that
  // allocates an arena of its own, reserving 64 MiB of address space for it
  // (twice that while placing it), so under an address-space limit a run
  // would need several times what it uses, and would pass or fail by which
  // thread reserved first. The helper threads allocate little, so sharing
  // the main arena costs them nothing. The library leaves this to its caller.
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, 1);
#endif
  return run(argc, argv);
}
