// Building the occurrence lists.
//
// While the reader runs, the code of every literal goes into clause_codes,
// clause after clause in file order (into tail_clause_codes for the second
// part of an input read in two parts). Once the file is read, the codes are
// counted per variable and scattered into the occurrence arena, each
// variable's list in clause order (state.h, var_lit). On a large input a
// follower thread counts the codes as they arrive and faults in the pages
// that the reader and the scatter will write next, and the scatter runs on
// two threads, a part of the clauses each; the second core thus takes work
// off the reader's path, and the lists come out the same either way.
// Nothing here prints or exits.
#pragma once

#include <cstdint>
#include <cstring>

#include "state/state.h"

// Bytes per stored code. With fewer than 2^23 variables every code fits in
// three bytes, which cuts the arena, most of it memory touched for the first
// time, by a quarter.
constexpr unsigned code_bytes = MAX_VARS <= (1 << 23) ? 3 : 4;

// The code stored at p.
inline uint32_t load_code(const unsigned char *p) {
  return load_packed(p, code_bytes);
}

// The literal codes of every clause, clause after clause in file order, code
// k at byte k * code_bytes. Lives from the first clause read until the lists
// are built. Two arenas may be filled at once by two threads, so each has a
// cache line of its own.
class alignas(64) code_arena {
public:
  // Adds a code; false when no memory is left for it. The store is four bytes
  // wide: with three-byte codes its last byte is the next code's first, which
  // that code's own store writes again.
  bool push(uint32_t code) {
    if (size_ == limit_ && !make_room())
      return false;
    std::memcpy(data_ + size_ * code_bytes, &code, sizeof code);
    size_++;
    return true;
  }
  uint64_t size() const { return size_; }
  const unsigned char *data() const { return data_; }

  // For a loop that stores codes itself: room() codes may be stored, as push
  // stores them, from end() on; added(n) then takes the first n in.
  uint64_t room() const { return limit_ - size_; }
  unsigned char *end() { return data_ + size_ * code_bytes; }
  void added(uint64_t n) { size_ += n; }

  // Reserves address space for entries codes (pages are touched only when
  // used), and with_occurrences the same for the occurrence arena. Optional:
  // without it the arena grows as it fills. False when the space cannot be
  // had.
  bool reserve(uint64_t entries, bool with_occurrences = true);
  void release();

private:
  friend class occurrence_follower;
  friend void start_occurrence_follower(uint64_t, int64_t);
  bool make_room();
  bool grow();
  // The bytes a mapping for entries codes takes, with room for the last
  // code's four-byte store and load.
  static uint64_t bytes_for(uint64_t entries) {
    return entries * code_bytes + sizeof(uint32_t);
  }

  unsigned char *data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
  uint64_t limit_ = 0; // where make_room is next called: capacity_ or the next
                       // point at which the follower hears of progress
};
extern code_arena clause_codes;

// When the input is read in two parts at once, the codes of the second part's
// clauses, which are clauses tail_first_clause to num_clauses - 1. Empty, with
// tail_first_clause at num_clauses or beyond, otherwise.
extern code_arena tail_clause_codes;
extern int32_t tail_first_clause;
// And the second part's occurrences per variable, index [1, num_vars], when
// var_lit_count holds the first part's only (else nullptr): a table from
// map_zeroed, released with the arenas.
extern uint32_t *tail_counts;
void release_tail_counts();

// Counts one occurrence of var in counts, saturating so that no count wraps;
// build_occurrence_lists rejects counts above INT32_MAX.
inline void count_occurrence(uint32_t *counts, int32_t var) {
  uint32_t &n = counts[var];
  n += n != UINT32_MAX;
}
inline void count_occurrence(int32_t var) {
  count_occurrence(reinterpret_cast<uint32_t *>(var_lit_count), var);
}

// Whether the follower thread counts the occurrences; if not, the reader
// counts each literal as it stores it.
bool follower_counts();

// Starts the follower thread for an instance of about expected_literals
// literals (0 when unknown) whose first clauses clauses are prepared. Does
// nothing on a small instance. Call before the first push.
void start_occurrence_follower(uint64_t expected_literals, int64_t clauses);

// Builds every var_lit list from clause_codes (and tail_clause_codes) and the
// clause lengths in clause_lit, then releases the code arenas. Each list is filled in
// clause order, so it keeps the order that propagation relies on. Returns false when out
// of memory, or when a variable occurs more than INT32_MAX times: *overfull is then that
// variable (else 0).
bool build_occurrence_lists(int32_t *overfull);

// Up to how many literals the lists are filled through absolute positions
// kept in 32 bits (UINT32_MAX); beyond, through positions relative to each
// list's start. Tests lower it to take the second way.
extern uint64_t absolute_positions_below;

// Up to how many clauses the lists take three-byte entries: 2^23, the most
// whose entries fit in 24 bits. Tests lower it to take four-byte entries.
extern int64_t three_byte_clauses;

// Faults in entries [from, to) of the occurrence arena reserved with
// clause_codes (as far as it reaches), so that building the lists later does
// not wait for fresh pages. False when the pages cannot be faulted in ahead.
bool fault_in_occurrence_arena(uint64_t from, uint64_t to);

// Releases the arenas and stops any follower; part of reset_state.
void release_occurrence_building();
