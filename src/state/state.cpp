#include "state/state.h"

#include <algorithm>
#include <cstdlib>

#include "state/memory.h"
#include "state/occurrences.h"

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

unit_queue unit_clause_priority_queue;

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
  for (int32_t v = first; v <= last; v++) {
    var_lit_count[v] = 0;
    cur_soln[v] = -1;
    sense_in_queue[v] = -1;
  }
  if (last > touched_vars)
    touched_vars = last;
}

bool unit_queue::reserve(size_t entries) {
  if (entries <= capacity_)
    return true;
  // The array starts one entry past a cache-line boundary of the mapping, so
  // that the children of one entry (2i + 1 and 2i + 2) and its four
  // grandchildren each share one cache line: a step of pop then waits for one
  // miss, not two.
  static_assert(sizeof(entry) == 16, "four entries must fill a cache line");
  const size_t bytes = (entries + 1) * sizeof(entry);
  void *p = mapping_ ? remap_grown(mapping_, (capacity_ + 1) * sizeof(entry), bytes)
                     : map_zeroed(bytes);
  if (!p)
    return false;
  mapping_ = p;
  entries_ = static_cast<entry *>(p) + 1;
  capacity_ = entries;
  return true;
}

void unit_queue::expect(size_t entries) {
  expect_filled(mapping_, (capacity_ + 1) * sizeof(entry), (entries + 1) * sizeof(entry));
}

void unit_queue::sift_up(size_t hole, const entry &x) {
  while (hole > 0) {
    size_t parent = (hole - 1) / 2;
    if (!(entries_[parent].weight < x.weight))
      break;
    entries_[hole] = entries_[parent];
    hole = parent;
  }
  entries_[hole] = x;
}

void unit_queue::push(const lit &x) {
  // The room is reserved with the tables: queue_unit_lit admits each
  // variable once, so a run never pushes more than MAX_VARS entries. Only a
  // test that pushes directly can need more.
  if (size_ == capacity_ && !reserve(capacity_ * 2))
    std::abort();
  // Every weight of an unweighted instance is 0; not reading them keeps the
  // untouched weight table out of memory.
  const int64_t weight = problem_weighted ? clause_weight[x.clause_num] : 0;
  entry e{weight, x.clause_num, lit_code(x.var_num, x.sense)};
  sift_up(size_++, e);
}

lit unit_queue::pop() {
  assert(size_ > 0);
  const entry top = entries_[0];
  const entry x = entries_[size_ - 1];
  const size_t m = size_ - 1;
  size_t hole = 0;
  if (m >= 2) {
    while (hole < (m - 1) / 2) {
      size_t child = 2 * hole + 2;
      // The step after next compares children of one of the four
      // grandchildren of hole's children: ask for all eight (entries
      // 8 hole + 7 to 8 hole + 14, two cache lines) now, so that each miss
      // has two steps to arrive. The four of the next step were asked for
      // one step ago.
      __builtin_prefetch(&entries_[8 * hole + 7]);
      __builtin_prefetch(&entries_[8 * hole + 11]);
      if (entries_[child].weight < entries_[child - 1].weight)
        child--;
      entries_[hole] = entries_[child];
      hole = child;
    }
  }
  if (m % 2 == 0 && m >= 2 && hole == (m - 2) / 2) {
    entries_[hole] = entries_[2 * hole + 1];
    hole = 2 * hole + 1;
  }
  size_ = m;
  if (m > 0)
    sift_up(hole, x);
  return lit{top.clause_num, code_var(top.code), code_sense(top.code)};
}

bool unit_queue::heap_ordered() const {
  for (size_t i = 1; i < size_; i++)
    if (entries_[(i - 1) / 2].weight < entries_[i].weight)
      return false;
  return true;
}

void queue_unit_lit(const lit &u) {
  const int32_t queued = sense_in_queue[u.var_num];
  if (queued == -1) {
    // The variable may soon be the top, whose list is then asked for: have
    // its start at hand.
    __builtin_prefetch(&var_lit_start[u.var_num]);
    unit_clause_priority_queue.push(u);
    sense_in_queue[u.var_num] = u.sense;
  } else if (queued != static_cast<int32_t>(u.sense)) {
    cur_soln[u.var_num] = -2;
  }
}

void reset_state() {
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
  release_occurrence_building();
  unit_clause_priority_queue.clear();
  num_vars = 0;
  num_clauses = 0;
  top_clause_weight = -1;
  problem_weighted = 1;
}
