// Building the occurrence lists.
//
// While the reader runs, the code of every literal goes into clause_codes,
// clause after clause in file order. Once the file is read, the codes are
// counted per variable and scattered into the occurrence arena, each
// variable's list in clause order (state.h, var_lit). On a large input a
// follower thread counts the codes as they arrive and faults in the pages
// that the reader and the scatter will write next, and the scatter runs on
// two threads over disjoint ranges of variables; the second core thus takes
// work off the reader's path, and the lists come out the same either way.
// Nothing here prints or exits.
#pragma once

#include <cstdint>

#include "state/state.h"

// The literal codes of every clause, clause after clause in file order.
// Lives from the first clause read until the lists are built.
class code_arena {
public:
  // Adds a code; false when no memory is left for it.
  bool push(uint32_t code) {
    if (size_ == limit_ && !make_room())
      return false;
    data_[size_++] = code;
    return true;
  }
  uint64_t size() const { return size_; }
  const uint32_t *data() const { return data_; }

  // Reserves address space for entries codes (pages are touched only when
  // used), and the same for the occurrence arena. Optional: without it the
  // arena grows as it fills. False when the space cannot be had.
  bool reserve(uint64_t entries);
  void release();

private:
  friend class occurrence_follower;
  friend void start_occurrence_follower(uint64_t, int64_t);
  bool make_room();
  bool grow();

  uint32_t *data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
  uint64_t limit_ = 0; // where make_room is next called: capacity_ or the next
                       // point at which the follower hears of progress
};
extern code_arena clause_codes;

// Counts one occurrence of var in var_lit_count, saturating so that no count
// wraps; build_occurrence_lists rejects counts above INT32_MAX.
inline void count_occurrence(int32_t var) {
  uint32_t &n = reinterpret_cast<uint32_t *>(var_lit_count)[var];
  n += n != UINT32_MAX;
}

// Whether the follower thread counts the occurrences; if not, the reader
// counts each literal as it stores it.
bool follower_counts();

// Starts the follower thread for an instance of about expected_literals
// literals (0 when unknown) whose first clauses clauses are prepared. Does
// nothing on a small instance. Call before the first push.
void start_occurrence_follower(uint64_t expected_literals, int64_t clauses);

// Builds every var_lit list from clause_codes and the clause lengths in
// clause_lit, then releases clause_codes. Each list is filled in clause order,
// so it keeps the order that propagation relies on. Returns false when out of
// memory, or when a variable occurs more than INT32_MAX times: *overfull is
// then that variable (else 0).
bool build_occurrence_lists(int32_t *overfull);

// Releases the arenas and stops any follower; part of reset_state.
void release_occurrence_building();
