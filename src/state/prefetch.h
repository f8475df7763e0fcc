// Prefetching: telling the memory system which cache lines will be wanted
// soon, so that their misses overlap other work instead of each stalling the
// loop that needs it. The hot loops of the reader, the list build and
// propagation call these by name; none of them changes what the loops
// compute. A prefetch of an address outside any mapping is harmless.
#pragma once

#include <cstdint>

#include "state/state.h"

// The line holding p, to be read soon.
inline void prefetch(const void *p) {
  __builtin_prefetch(p, 0);
}
// The line holding p, to be written soon.
inline void prefetch_for_write(const void *p) {
  __builtin_prefetch(p, 1);
}

constexpr uintptr_t cache_line = 64;

// Every line of [from, to).
inline void prefetch_range(const void *from, const void *to) {
  for (uintptr_t line = uintptr_t(from) & ~(cache_line - 1); line < uintptr_t(to);
       line += cache_line)
    prefetch(reinterpret_cast<const void *>(line));
}

// Where the list of v starts in the occurrence arena, v in [1, num_vars + 1]
// (the list after the last ends where the lists end).
inline const unsigned char *list_start(int32_t v) {
  return occurrence_arena + var_lit_start[v] * occurrence_bytes;
}

// What assigning v reads first: where its list starts and its value.
inline void prefetch_registers(int32_t v) {
  prefetch(&var_lit_start[v]);
  prefetch(&cur_soln[v]);
}
// The first line of the list of v; where it starts must be at hand.
inline void prefetch_list(int32_t v) {
  prefetch(list_start(v));
}
// Every line of the list of v.
inline void prefetch_whole_list(int32_t v) {
  prefetch_range(list_start(v), list_start(v + 1));
}
