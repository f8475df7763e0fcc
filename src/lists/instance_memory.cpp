#include "lists/instance_memory.h"

#include "lists/code_arena.h"
#include "lists/follower.h"
#include "lists/occurrence_lists.h"
#include "state/state.h"
#include "state/unit_queue.h"

namespace {
// One queue entry per variable at most, as queue_unit_lit admits them.
size_t queue_entries(int32_t vars) {
  return size_t(vars) + 1;
}
} // namespace

bool reserve_state() {
  return reserve_tables() &&
         unit_clause_priority_queue.reserve(queue_entries(table_vars));
}

bool expect_instance(int32_t vars, int32_t clauses) {
  if (!expect_tables(vars, clauses) ||
      !unit_clause_priority_queue.reserve(queue_entries(vars)))
    return false;
  // Most variables of a large instance pass through the queue, but only a
  // part of them are in it at once.
  unit_clause_priority_queue.expect((size_t(vars) + 2) / 4);
  return true;
}

bool grow_state(int32_t vars, int32_t clauses) {
  return grow_tables(vars, clauses) &&
         unit_clause_priority_queue.reserve(queue_entries(table_vars));
}

void release_lists() {
  finish_follower();
  clause_codes.release();
  clauses_as_read.release();
  release_occurrence_lists();
}

void reset_state() {
  // A follower of a read that failed may still write the counts: it stops
  // before they are cleared.
  release_lists();
  unit_clause_priority_queue.clear();
  // A queue grown for an instance goes back whole, as the tables do.
  if (unit_clause_priority_queue.room() > queue_entries(kept_var_slots)) {
    unit_clause_priority_queue.release();
    unit_clause_priority_queue.reserve(queue_entries(kept_var_slots));
  }
  reset_tables();
}
