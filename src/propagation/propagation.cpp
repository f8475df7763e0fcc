#include "propagation/propagation.h"

#include "state/prefetch.h"
#include "state/state.h"
#include "state/unit_queue.h"

// A list is worked through a stretch at a time, in two passes. The first
// decides each occurrence from the deletion bits alone, which stay in cache:
// passed over, deleting its clause, or shortening it; it makes the deletions
// and keeps the clauses to shorten. The second shortens them, all their
// cache lines prefetched at once, and then reports the clauses left with one
// live literal. Shortening never deletes and deleting never shortens or
// queues, and a report changes nothing that deleting or shortening reads, so
// the deletions, the counts and the order of the reports to queue_unit_lit
// are those of taking the occurrences one by one:
//   for each occurrence (c, sense) of v:
//     if clause c is deleted: next
//     if sense == value: delete c
//     else: remove the false copy from c; if one literal is left, report it
namespace {

// Occurrences decided per first pass.
constexpr int stretch = 128;
// Entries on the next pop's path whose lists are prefetched ahead.
constexpr int hole_path_depth = 5;

// A clause's word with a count of one, and the least word of a long clause.
constexpr uint32_t clause_count_one = uint32_t(1) << clause_code_bits;
constexpr uint32_t clause_long_word = uint32_t(clause_count_long) << clause_code_bits;

// Pops the top, which is being assigned or dropped, and prefetches what the
// new top's assignment reads first.
void pop_top() {
  unit_queue &queue = unit_clause_priority_queue;
  queue.pop();
  if (!queue.empty())
    prefetch_registers(queue.top_var());
}

// Removes one live copy of the literal whose code is false_code from clause
// c; if one live literal is left, stores it in *unit and returns true. The
// occurrence that calls for it stands for such a copy: copies are removed
// only by their own occurrences and a variable is assigned once, so one is
// always there. Taking its code out of the xor leaves the count bits as they
// are.
bool shorten(int32_t c, uint32_t false_code, lit *unit) {
  assert(c >= 0 && c < num_clauses);
  assert(code_var(false_code) >= 1 && code_var(false_code) <= num_vars);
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
  assert(left >= 0 && left == clause_lit_count(c));
  if (left == 1) {
    // With one live literal left, the xor of the live codes is its code.
    const uint32_t last = word & clause_code_mask;
    assert(code_var(last) >= 1 && code_var(last) <= num_vars);
    *unit = lit{c, code_var(last), code_sense(last)};
    return true;
  }
  return false;
}

// The deletion words of the clauses of entries [from, stop), all requested
// before the first pass reads any: its loads then wait on misses that are
// already under way rather than on as many as the core can start itself,
// which the work of each entry limits to a few at a time.
template <unsigned width>
void prefetch_deletion_words(const unsigned char *from, const unsigned char *stop) {
  for (const unsigned char *o = from; o != stop; o += width)
    prefetch_for_write(&deletion_word(occurrence_clause(load_packed(o, width))));
}

// Reports units[0, found) to queue_unit_lit, in order. A stretch's shortens
// read nothing that a report writes, so making them all first leaves the
// reports and their order those of shortening and reporting one by one, and
// lets the misses of the reports (the variable's queue register, the clause's
// weight) overlap.
void report_units(const lit *units, int found) {
  for (int k = 0; k < found; k++) {
    prefetch(&sense_in_queue[units[k].var_num]);
    if (problem_weighted)
      prefetch(&clause_weight_word[units[k].clause_num]);
  }
  for (int k = 0; k < found; k++)
    queue_unit_lit(units[k]);
}

// Assigns v as assign does, with entries of width bytes, and calls
// between_passes() once, after the first pass of the first stretch: that is
// where the clauses' cache lines are on their way and the loop has time for
// other misses.
template <unsigned width, class Hook>
void assign_list(int32_t v, bool value, Hook between_passes) {
  assert(v >= 1 && v <= num_vars);
  assert(cur_soln[v] != value_true && cur_soln[v] != value_false);
  const unit_queue &queue = unit_clause_priority_queue;
  cur_soln[v] = value;
  // The list ends where the next one starts; that entry shares a cache line
  // with this one's start, which saves a miss on var_lit_count.
  const unsigned char *o = list_start(v);
  const unsigned char *const end = list_start(v + 1);
  const uint32_t false_code = lit_code(v, !value);
  int32_t to_shorten[stretch];
  bool first_stretch = true;
  do {
    const unsigned char *const stop =
        end - o > stretch * int(width) ? o + stretch * width : end;
    prefetch_deletion_words<width>(o, stop);
    // First pass, without a branch on the data:
    //   if (live && satisfies) delete c; if (live && !satisfies) keep c
    int n = 0;
    for (; o != stop; o += width) {
      const uint32_t occ = load_packed(o, width);
      const int32_t c = occurrence_clause(occ);
      uint64_t &word = deletion_word(c);
      const unsigned bit = deletion_bit(c);
      const uint64_t live = ~word >> bit & 1u;
      const uint64_t satisfies = occurrence_sense(occ) == value;
      // A clause not deleted holds a live copy of v, the one this entry
      // stands for.
      assert(!live || clause_lit_count(c) > 0);
      word |= (live & satisfies) << bit;
      assert(n < stretch);
      to_shorten[n] = c;
      n += static_cast<int>(live & (satisfies ^ 1u));
    }
    assert(o <= end && n <= stretch);
    for (int k = 0; k < n; k++)
      prefetch_for_write(&clause_lit[to_shorten[k]]);
    // Between the passes, while those lines arrive: the caller's work, and
    // the list of the variable most likely to be assigned next.
    if (first_stretch)
      between_passes();
    first_stretch = false;
    if (!queue.empty())
      prefetch_list(queue.top_var());
    lit units[stretch];
    int found = 0;
    for (int k = 0; k < n; k++)
      found += shorten(to_shorten[k], false_code, &units[found]);
    report_units(units, found);
  } while (o != end);
}

// Unless the next assignment queues a heavier variable, the entries on the
// hole's path come to the top next, one per assignment (unit_queue,
// for_hole_path). The first one's list is prefetched in full; for the ones
// after it, what their assignments read first, several assignments before
// their lists are wanted.
void prefetch_hole_path(const unit_queue &queue) {
  bool next = true;
  queue.for_hole_path(hole_path_depth, [&next](int32_t u) {
    if (next)
      prefetch_whole_list(u);
    else
      prefetch_registers(u);
    next = false;
  });
}

// assign for the queue's top, v's own entry, which is popped between the
// passes of the list's first stretch: the pop's cache misses then overlap
// those of the clauses being shortened.
template <unsigned width> void assign_popping_top(int32_t v, bool value) {
  assert(unit_clause_priority_queue.top_var() == v);
  assign_list<width>(v, value, [] { pop_top(); });
}

// unit_propagation over entries of width bytes, noting each assignment in
// propagation_log when logged. Plainly:
//   while (!empty) { u = pop(); if (!conflicting(u)) assign(u.var_num, u.sense); }
template <unsigned width, bool logged> void drain_queue() {
  unit_queue &queue = unit_clause_priority_queue;
  while (!queue.empty()) {
    const lit u = queue.top();
    if (cur_soln[u.var_num] == value_conflicting) {
      pop_top();
      continue;
    }
    if (logged)
      propagation_log->push_back({propagation_event::assigned, u});
    prefetch_hole_path(queue);
    assign_popping_top<width>(u.var_num, u.sense);
    // The last stretch may have queued a new top.
    if (!queue.empty())
      prefetch_list(queue.top_var());
  }
}

} // namespace

void assign(int32_t v, bool value) {
  const auto nothing = [] {};
  if (occurrence_bytes == 3)
    assign_list<3>(v, value, nothing);
  else
    assign_list<4>(v, value, nothing);
}

void unit_propagation() {
  // The log's check stays out of the loop that runs without one.
  if (propagation_log)
    occurrence_bytes == 3 ? drain_queue<3, true>() : drain_queue<4, true>();
  else
    occurrence_bytes == 3 ? drain_queue<3, false>() : drain_queue<4, false>();
}

void preprocess() {
  unit_propagation();
}
