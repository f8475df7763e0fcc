// Where a reader stores the clauses it reads: the one way into the clause
// records, the weights (store_weight), the codes and their counts, the long clauses and
// the one-literal clauses. By default it is the process-wide tables (state.h) and arena
// (code_arena.h), for the whole input; reading in two parts gives the second part's
// reader tables of its own (two_parts.h).
#pragma once

#include <atomic>
#include <cassert>
#include <vector>

#include "lists/code_arena.h"
#include "lists/occurrence_lists.h"
#include "state/state.h"

// Clause numbers index clauses and weights from the reader's first clause.
struct clause_store {
  clause_live *clauses = clause_lit;
  int32_t *weights = clause_weight_word;
  std::vector<heavy_weight> *heavy_weights = &heavy_clause_weights;
  code_arena *codes = &clause_codes;
  uint32_t *counts = occurrence_counts(); // occurrences per variable, [1, num_vars]
  std::vector<long_clause> *longs = &long_clause_counts;
  // Whether the one-literal clauses go to queue_unit_lit as they are read.
  // When not, they are left in the records (count 1, the literal's code as
  // the xor), for whoever joins the records on to queue in clause order.
  bool queue_units = true;
  // Once set, the reader gives up with the outcome abandoned.
  const std::atomic<bool> *abandon = nullptr;

  // Stores weight w as clause c's. A reader stores the weights in clause
  // order, each once, so a heavy one goes at the end.
  void store_weight(int32_t c, int64_t w) const {
    if (weight_fits_word(w)) {
      weights[c] = int32_t(w);
    } else {
      assert(heavy_weights->empty() || heavy_weights->back().clause_num < c);
      weights[c] = heavy_weight_mark;
      heavy_weights->push_back(heavy_weight{c, w});
    }
  }
};
