#include "state/state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "state/memory.h"

int32_t num_vars = 0;
int32_t num_clauses = 0;
int64_t top_clause_weight = -1;
int32_t problem_weighted = 1;

clause_live *clause_lit = nullptr;
std::vector<long_clause> long_clause_counts;
int32_t *clause_weight_word = nullptr;
std::vector<heavy_weight> heavy_clause_weights;
uint64_t *clause_deleted = nullptr;
uint64_t *var_lit_start = nullptr;
int32_t *var_lit_count = nullptr;
int8_t *cur_soln = nullptr;
int8_t *sense_in_queue = nullptr;
unsigned char *occurrence_arena = nullptr;
unsigned occurrence_bytes = 4;
int32_t table_vars = 0;
int32_t table_clauses = 0;

namespace {
// The highest slots any instance has touched since the last reset, so that a
// reset clears only those.
int64_t touched_clauses = 0;
int32_t touched_vars = 0;

// The bytes of each table's present mapping; 0 while it has none.
struct mapped_bytes {
  size_t clause_lit, clause_weight_word, clause_deleted;
  size_t var_lit_start, var_lit_count, cur_soln, sense_in_queue;
} mapped;

// Calls f(table, its mapped bytes, the bytes it takes for variables
// [1, vars] and clauses [0, clauses), the bytes of those that the instance
// writes) for every table until f returns false; whether none did.
template <class F> bool for_each_table(size_t vars, size_t clauses, F f) {
  static_assert(sizeof(clause_live) == 4, "clause_live must stay packed");
  const size_t weights = clauses * sizeof(int32_t);
  return f(clause_lit, mapped.clause_lit, clauses * sizeof(clause_live),
           clauses * sizeof(clause_live)) &&
         f(clause_weight_word, mapped.clause_weight_word, weights,
           problem_weighted ? weights : 0) &&
         f(clause_deleted, mapped.clause_deleted, (clauses / 64 + 1) * sizeof(uint64_t),
           (clauses / 64 + 1) * sizeof(uint64_t)) &&
         // Index [1, vars + 1].
         f(var_lit_start, mapped.var_lit_start, (vars + 2) * sizeof(uint64_t),
           (vars + 2) * sizeof(uint64_t)) &&
         f(var_lit_count, mapped.var_lit_count, (vars + 1) * sizeof(int32_t),
           (vars + 1) * sizeof(int32_t)) &&
         f(cur_soln, mapped.cur_soln, vars + 1, vars + 1) &&
         f(sense_in_queue, mapped.sense_in_queue, vars + 1, vars + 1);
}

// Makes table a mapping of at least bytes bytes: a fresh one (the table holds
// nothing yet), or with keep the old one grown, its contents kept.
template <class T>
bool fit_table(T *&table, size_t &mapped_now, size_t bytes, size_t filled, bool keep) {
  if (table && bytes <= mapped_now) {
    expect_filled(table, mapped_now, filled);
    return true;
  }
  void *p =
      keep && table ? remap_grown(table, mapped_now, bytes) : map_zeroed(bytes, filled);
  if (!p)
    return false;
  if (!keep)
    unmap(table, mapped_now);
  table = static_cast<T *>(p);
  mapped_now = bytes;
  return true;
}

// Sizes every table for variables [1, vars] and clauses [0, clauses).
bool fit_tables(int32_t vars, int32_t clauses, bool keep) {
  const bool fits = for_each_table(
      size_t(vars), size_t(clauses),
      [keep](auto *&table, size_t &mapped_now, size_t bytes, size_t filled) {
        return fit_table(table, mapped_now, bytes, filled, keep);
      });
  if (!fits)
    return false;
  table_vars = std::max(table_vars, vars);
  table_clauses = std::max(table_clauses, clauses);
  return true;
}

// Whether a table's mapping is larger than it is between instances.
bool tables_grown() {
  return !for_each_table(size_t(kept_var_slots), size_t(kept_clause_slots),
                         [](auto *&, size_t &mapped_now, size_t bytes, size_t) {
                           return mapped_now <= bytes;
                         });
}

// Gives back every table's mapping.
void unmap_tables() {
  for_each_table(0, 0, [](auto *&table, size_t &mapped_now, size_t, size_t) {
    unmap(table, mapped_now);
    table = nullptr;
    mapped_now = 0;
    return true;
  });
  table_vars = 0;
  table_clauses = 0;
}
} // namespace

bool reserve_tables() {
  if (table_vars >= kept_var_slots && table_clauses >= kept_clause_slots)
    return true;
  return fit_tables(kept_var_slots, kept_clause_slots, false);
}

bool expect_tables(int32_t vars, int32_t clauses) {
  return fit_tables(vars, clauses, false);
}

bool grow_tables(int32_t vars, int32_t clauses) {
  if (state_holds(vars, clauses))
    return true;
  const auto grown = [](int32_t now, int32_t wanted, int32_t most) {
    return wanted <= now
               ? now
               : std::max(wanted, int32_t(std::min<int64_t>(2 * int64_t(now), most)));
  };
  return fit_tables(grown(table_vars, vars, MAX_VARS - 1),
                    grown(table_clauses, clauses, MAX_CLAUSES - 1), true);
}

int32_t &long_clause_count(int32_t c) {
  const auto at = std::lower_bound(
      long_clause_counts.begin(), long_clause_counts.end(), c,
      [](const long_clause &l, int32_t clause) { return l.clause_num < clause; });
  assert(at != long_clause_counts.end() && at->clause_num == c);
  return at->count;
}

namespace {
std::vector<heavy_weight>::iterator heavy_at(int32_t c) {
  return std::lower_bound(
      heavy_clause_weights.begin(), heavy_clause_weights.end(), c,
      [](const heavy_weight &h, int32_t clause) { return h.clause_num < clause; });
}
} // namespace

int64_t heavy_clause_weight(int32_t c) {
  const auto at = heavy_at(c);
  assert(at != heavy_clause_weights.end() && at->clause_num == c);
  return at->weight;
}

void set_clause_weight(int32_t c, int64_t w) {
  assert(c >= 0 && c < table_clauses);
  const auto at = heavy_at(c);
  if (at != heavy_clause_weights.end() && at->clause_num == c)
    heavy_clause_weights.erase(at);
  if (weight_fits_word(w)) {
    clause_weight_word[c] = int32_t(w);
  } else {
    clause_weight_word[c] = heavy_weight_mark;
    heavy_clause_weights.insert(heavy_at(c), heavy_weight{c, w});
  }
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

void reset_tables() {
  if (tables_grown()) {
    // Tables grown for an instance go back whole; fresh ones are zero.
    unmap_tables();
    reserve_tables();
  } else if (table_vars > 0) {
    // The counts are stored only within the tables; the bounds here keep a
    // reset inside them whatever state it finds.
    touched_clauses =
        std::min<int64_t>(std::max<int64_t>(touched_clauses, num_clauses), table_clauses);
    touched_vars = std::min(std::max(touched_vars, num_vars), table_vars);
    zero_prefix(clause_lit, size_t(touched_clauses) * sizeof(clause_live));
    zero_prefix(clause_weight_word, size_t(touched_clauses) * sizeof(int32_t));
    zero_prefix(clause_deleted, (size_t(touched_clauses) / 64 + 1) * sizeof(uint64_t));
    zero_prefix(var_lit_start, (size_t(touched_vars) + 2) * sizeof(uint64_t));
    zero_prefix(var_lit_count, (size_t(touched_vars) + 1) * sizeof(int32_t));
    zero_prefix(cur_soln, (size_t(touched_vars) + 1) * sizeof(int8_t));
    zero_prefix(sense_in_queue, (size_t(touched_vars) + 1) * sizeof(int8_t));
  }
  touched_clauses = 0;
  touched_vars = 0;
  std::vector<long_clause>().swap(long_clause_counts);
  std::vector<heavy_weight>().swap(heavy_clause_weights);
  num_vars = 0;
  num_clauses = 0;
  top_clause_weight = -1;
  problem_weighted = 1;
}
