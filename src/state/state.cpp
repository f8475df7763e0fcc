#include "state/state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "state/code_arena.h"
#include "state/follower.h"
#include "state/memory.h"
#include "state/occurrence_lists.h"
#include "state/unit_queue.h"

int32_t num_vars = 0;
int32_t num_clauses = 0;
int64_t top_clause_weight = -1;
int32_t problem_weighted = 1;

clause_live *clause_lit = nullptr;
std::vector<long_clause> long_clause_counts;
int64_t *clause_weight = nullptr;
uint64_t *clause_deleted = nullptr;
uint64_t *var_lit_start = nullptr;
int32_t *var_lit_count = nullptr;
int8_t *cur_soln = nullptr;
int8_t *sense_in_queue = nullptr;
unsigned char *occurrence_arena = nullptr;
unsigned occurrence_bytes = 4;

namespace {
bool reserved = false;
// The highest slots any instance has touched since the last reset, so that a
// reset clears only those.
int64_t touched_clauses = 0;
int32_t touched_vars = 0;

// Slots of each table, as reserved.
constexpr size_t clause_slots = size_t(MAX_CLAUSES);
constexpr size_t deleted_words = size_t(MAX_CLAUSES) / 64 + 1;
constexpr size_t var_slots = size_t(MAX_VARS);

template <class T> bool reserve_table(T *&table, size_t slots) {
  table = static_cast<T *>(map_zeroed(slots * sizeof(T)));
  return table != nullptr;
}
template <class T> void expect_table(T *table, size_t slots, size_t used) {
  expect_filled(table, slots * sizeof(T), used * sizeof(T));
}
} // namespace

bool reserve_state() {
  if (reserved)
    return true;
  static_assert(sizeof(clause_live) == 4, "clause_live must stay packed");
  bool ok = reserve_table(clause_lit, clause_slots) &&
            reserve_table(clause_weight, clause_slots) &&
            reserve_table(clause_deleted, deleted_words) &&
            reserve_table(var_lit_start, var_slots + 1) &&
            reserve_table(var_lit_count, var_slots) &&
            reserve_table(cur_soln, var_slots) &&
            reserve_table(sense_in_queue, var_slots) &&
            unit_clause_priority_queue.reserve(MAX_VARS);
  reserved = ok;
  return ok;
}

void expect_instance(int32_t vars, int32_t clauses) {
  const size_t v = size_t(vars) + 2, c = size_t(clauses);
  expect_table(clause_lit, clause_slots, c);
  expect_table(clause_weight, clause_slots, problem_weighted ? c : 0);
  expect_table(clause_deleted, deleted_words, c / 64 + 1);
  expect_table(var_lit_start, var_slots + 1, v);
  expect_table(var_lit_count, var_slots, v);
  expect_table(cur_soln, var_slots, v);
  expect_table(sense_in_queue, var_slots, v);
  // Most variables of a large instance pass through the queue, but only a
  // part of them are in it at once.
  unit_clause_priority_queue.expect(v / 4);
}

int32_t &long_clause_count(int32_t c) {
  const auto at = std::lower_bound(
      long_clause_counts.begin(), long_clause_counts.end(), c,
      [](const long_clause &l, int32_t clause) { return l.clause_num < clause; });
  assert(at != long_clause_counts.end() && at->clause_num == c);
  return at->count;
}

void prepare_vars(int32_t first, int32_t last) {
  if (first > last)
    return;
  // For v in [first, last]: var_lit_count[v] = 0, cur_soln[v] = value_open,
  // sense_in_queue[v] = never_queued; the last two are bytes of all ones.
  static_assert(value_open == -1 && never_queued == -1, "prepared as bytes 0xff");
  const size_t n = size_t(last - first) + 1;
  std::memset(var_lit_count + first, 0, n * sizeof(int32_t));
  std::memset(cur_soln + first, 0xff, n);
  std::memset(sense_in_queue + first, 0xff, n);
  if (last > touched_vars)
    touched_vars = last;
}

void reset_state() {
  // A follower of a read that failed may still write the counts: stop it
  // before they are cleared.
  finish_follower();
  clause_codes.release();
  clauses_as_read.release();
  release_occurrence_lists();
  if (reserved) {
    // The counts are stored only within the capacities; the bounds here keep
    // a reset inside the tables whatever state it finds.
    touched_clauses =
        std::min<int64_t>(std::max<int64_t>(touched_clauses, num_clauses), MAX_CLAUSES);
    touched_vars = std::min(std::max(touched_vars, num_vars), MAX_VARS - 1);
    zero_prefix(clause_lit, size_t(touched_clauses) * sizeof(clause_live));
    zero_prefix(clause_weight, size_t(touched_clauses) * sizeof(int64_t));
    zero_prefix(clause_deleted, (size_t(touched_clauses) / 64 + 1) * sizeof(uint64_t));
    zero_prefix(var_lit_start, (size_t(touched_vars) + 2) * sizeof(uint64_t));
    zero_prefix(var_lit_count, (size_t(touched_vars) + 1) * sizeof(int32_t));
    zero_prefix(cur_soln, (size_t(touched_vars) + 1) * sizeof(int8_t));
    zero_prefix(sense_in_queue, (size_t(touched_vars) + 1) * sizeof(int8_t));
  }
  touched_clauses = 0;
  touched_vars = 0;
  long_clause_counts.clear();
  unit_clause_priority_queue.clear();
  num_vars = 0;
  num_clauses = 0;
  top_clause_weight = -1;
  problem_weighted = 1;
}
