#include "propagation/propagation.h"

#include "state/state.h"

void assign(int32_t v, bool value) {
  cur_soln[v] = value;
  // The list ends where the next one starts; that entry shares a cache line
  // with this one's start, which saves a miss on var_lit_count.
  const uint32_t *o = var_lit(v);
  const uint32_t *end = occurrence_arena + var_lit_start[v + 1];
  const uint32_t false_code = lit_code(v, !value);
  __builtin_prefetch(o + 16);
  // The clauses of one list lie all over the clause table; asking for a few
  // ahead lets their cache misses overlap.
  constexpr int ahead = 8;
  for (; o != end; o++) {
    if (end - o > ahead)
      __builtin_prefetch(&clause_lit[occurrence_clause(o[ahead])], 1);
    const int32_t c = occurrence_clause(*o);
    clause_live &cl = clause_lit[c];
    if (cl.deleted)
      continue;
    if (occurrence_sense(*o) == value) {
      cl.deleted = 1;
      continue;
    }
    // This occurrence stands for a live copy of the false literal: copies are
    // removed only by their own occurrences and v is assigned once, so one is
    // always there to remove.
    assert(cl.count > 0);
    cl.count--;
    cl.code_xor ^= false_code;
    if (cl.count == 1) {
      const uint32_t last = cl.code_xor;
      queue_unit_lit(lit{c, code_var(last), code_sense(last)});
    }
  }
}

void unit_propagation() {
  unit_queue &queue = unit_clause_priority_queue;
  while (!queue.empty()) {
    const lit u = queue.pop();
    // The new top is most likely the next variable to be assigned: start
    // fetching where its occurrence list begins while this one is assigned.
    if (!queue.empty()) {
      __builtin_prefetch(&var_lit_start[queue.top_var()]);
      __builtin_prefetch(&cur_soln[queue.top_var()]);
    }
    if (cur_soln[u.var_num] == -2)
      continue;
    assign(u.var_num, u.sense);
  }
}

void preprocess() {
  unit_propagation();
}
