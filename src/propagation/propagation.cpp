#include "propagation/propagation.h"

#include "state/state.h"

// assign works through a list a stretch at a time, in two passes. The first
// decides each occurrence from the deletion bits alone, which stay in cache:
// passed over, deleting its clause, or shortening it; it makes the deletions
// and keeps the clauses to shorten. The second shortens them, all their cache
// misses asked for at once. Shortening never deletes and deleting never
// shortens or queues, so the deletions, the counts and the order of the
// reports to queue_unit_lit are those of taking the occurrences one by one.
namespace {
constexpr int stretch = 128;
// A clause's word with a count of one, and the least word of a long clause.
constexpr uint32_t clause_count_one = uint32_t(1) << clause_code_bits;
constexpr uint32_t clause_long_word = uint32_t(clause_count_long) << clause_code_bits;
} // namespace

void assign(int32_t v, bool value) {
  cur_soln[v] = value;
  // The list ends where the next one starts; that entry shares a cache line
  // with this one's start, which saves a miss on var_lit_count.
  const uint32_t *o = var_lit(v);
  const uint32_t *const end = occurrence_arena + var_lit_start[v + 1];
  const uint32_t false_code = lit_code(v, !value);
  const uint32_t true_sense = value;
  int32_t shorten[stretch];
  while (o != end) {
    const uint32_t *const stop = end - o > stretch ? o + stretch : end;
    int n = 0;
    for (; o != stop; o++) {
      const uint32_t occ = *o;
      const uint32_t c = occ >> 1;
      uint64_t &word = clause_deleted[c >> 6];
      const uint64_t live = ~word >> (c & 63) & 1u;
      const uint64_t satisfies = (occ & 1u) == true_sense;
      word |= (live & satisfies) << (c & 63);
      shorten[n] = static_cast<int32_t>(c);
      n += static_cast<int>(live & (satisfies ^ 1u));
    }
    for (int k = 0; k < n; k++)
      __builtin_prefetch(&clause_lit[shorten[k]], 1);
    // While those arrive, ask for the list of the variable most likely to be
    // assigned next; its start was asked for when it became the top.
    if (!unit_clause_priority_queue.empty())
      __builtin_prefetch(var_lit(unit_clause_priority_queue.top_var()));
    for (int k = 0; k < n; k++) {
      const int32_t c = shorten[k];
      // This occurrence stands for a live copy of the false literal: copies
      // are removed only by their own occurrences and v is assigned once, so
      // one is always there to remove. Taking its code out of the xor leaves
      // the count bits as they are.
      assert(clause_lit_count(c) > 0);
      const uint32_t word = clause_lit[c].word ^ false_code;
      int32_t left;
      if (word < clause_long_word) {
        clause_lit[c].word = word - clause_count_one;
        left = int32_t(word >> clause_code_bits) - 1;
      } else {
        clause_lit[c].word = word;
        left = --long_clause_count(c);
      }
      if (left == 1) {
        const uint32_t last = word & clause_code_mask;
        queue_unit_lit(lit{c, code_var(last), code_sense(last)});
      }
    }
  }
}

void unit_propagation() {
  unit_queue &queue = unit_clause_priority_queue;
  while (!queue.empty()) {
    // The top's list start was asked for during the last assign (below), so
    // the list itself can be asked for now, while pop works.
    __builtin_prefetch(var_lit(queue.top_var()));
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
