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

// The first entry of var_lit(v), with the entry width known.
template <unsigned width> const unsigned char *list_start(int32_t v) {
  return occurrence_arena + var_lit_start[v] * width;
}

// The stretches of assign; between_passes runs after the first pass of every
// stretch, while the misses of its second pass are on their way. When
// unit_propagation assigns the top of the queue, it pops the queue there: the
// first pass touches no queue state, so the pop may come before it or after
// it, and after it, the pop's own misses overlap the shortened clauses'.
template <unsigned width, class Between>
void assign_stretches(int32_t v, bool value, Between between_passes) {
  cur_soln[v] = value;
  // The list ends where the next one starts; that entry shares a cache line
  // with this one's start, which saves a miss on var_lit_count.
  const unsigned char *o = list_start<width>(v);
  const unsigned char *const end = list_start<width>(v + 1);
  const uint32_t false_code = lit_code(v, !value);
  const uint32_t true_sense = value;
  int32_t shorten[stretch];
  bool first = true;
  do {
    const unsigned char *const stop =
        end - o > stretch * int(width) ? o + stretch * width : end;
    int n = 0;
    for (; o != stop; o += width) {
      const uint32_t occ = load_packed(o, width);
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
    between_passes(first);
    first = false;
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
  } while (o != end);
}

// Pops the top, which is being assigned or dropped, and starts fetching what
// the new top's assignment reads first.
void pop_top() {
  unit_queue &queue = unit_clause_priority_queue;
  queue.pop();
  if (!queue.empty()) {
    const int32_t next = queue.top_var();
    __builtin_prefetch(&var_lit_start[next]);
    __builtin_prefetch(&cur_soln[next]);
  }
}
} // namespace

// Between the passes of a stretch, the list of the variable most likely to be
// assigned next is asked for; its start was asked for when it came to the
// top. (The prefetch stays in each caller's body: a function that only
// prefetches looks free of effects to the compiler, and calls to it vanish.)
void assign(int32_t v, bool value) {
  const unit_queue &queue = unit_clause_priority_queue;
  const auto between_passes = [&queue](bool) {
    if (!queue.empty())
      __builtin_prefetch(var_lit(queue.top_var()));
  };
  if (occurrence_bytes == 3)
    assign_stretches<3>(v, value, between_passes);
  else
    assign_stretches<4>(v, value, between_passes);
}

namespace {
template <unsigned width> void propagate() {
  unit_queue &queue = unit_clause_priority_queue;
  while (!queue.empty()) {
    const int32_t v = queue.top_var();
    if (cur_soln[v] == -2) {
      pop_top();
      continue;
    }
    // Unless this variable's assignment queues a heavier one, the entries on
    // the hole's path come to the top next, one per assignment. The first
    // one's list is asked for in full; the list starts of the ones after it
    // are asked for several assignments before their lists are wanted.
    bool next = true;
    queue.for_hole_path(5, [&next](int32_t u) {
      if (next) {
        const uintptr_t end = uintptr_t(list_start<width>(u + 1));
        for (uintptr_t line = uintptr_t(list_start<width>(u)) & ~uintptr_t(63);
             line < end; line += 64)
          __builtin_prefetch(reinterpret_cast<const void *>(line));
        next = false;
      } else {
        __builtin_prefetch(&var_lit_start[u]);
        __builtin_prefetch(&cur_soln[u]);
      }
    });
    assign_stretches<width>(v, queue.top_sense(), [&queue](bool first) {
      if (first)
        pop_top();
      if (!queue.empty())
        __builtin_prefetch(list_start<width>(queue.top_var()));
    });
    // The last stretch may have queued a new top.
    if (!queue.empty())
      __builtin_prefetch(list_start<width>(queue.top_var()));
  }
}
} // namespace

void unit_propagation() {
  if (occurrence_bytes == 3)
    propagate<3>();
  else
    propagate<4>();
}

void preprocess() {
  unit_propagation();
}
