// Building the occurrence lists.
//
// Once the file is read, the literal codes in the code arenas are counted per
// variable (mostly while reading, by the reader or the follower) and
// scattered into the occurrence arena, each variable's list in clause order
// (state.h, var_lit). On a large input the scatter runs on two threads: one
// takes the clauses from the first on and fills each list from its start, the
// other from the last back and fills each list from its end, a chunk at a
// time, until they meet, across the part boundary of an input read in two
// parts; where four CPUs are free, each part has two such threads of its own
// and each list a region per part. The lists come out the same wherever the
// threads meet. This unit also owns the
// occurrence arena's memory, which may be reserved before the lists are built
// so that it can be faulted in while the file is read. Nothing here prints or
// exits.
#pragma once

#include <cstdint>

#include "lists/code_arena.h"
#include "state/state.h"

// How the lists are laid out; tests change these to take the ways that only
// very large instances take.
struct list_options {
  // Up to how many literals the lists are filled through absolute positions
  // kept in 32 bits (UINT32_MAX); beyond, through positions relative to each
  // list's start.
  uint64_t absolute_positions_below = UINT32_MAX;
  // Up to how many clauses the lists take three-byte entries: 2^23, the most
  // whose entries fit in 24 bits; beyond, four-byte entries.
  int64_t three_byte_clauses = int64_t(1) << 23;
  // How many threads scatter an input read in two parts: 4 (two a part),
  // 2, or 0 for 4 from 2^25 literals on where at least four CPUs are free,
  // and 2 otherwise.
  int scatter_threads = 0;
  // Whether the codes stay once the lists are built, with the clause
  // lengths, in clauses_as_read (code_arena.h): for writing what is left of
  // the clauses after propagation. Otherwise they are released.
  bool keep_clauses = false;
};

// The bytes per entry of the lists of an instance of clauses clauses.
inline unsigned occurrence_width(int64_t clauses, const list_options &options) {
  return clauses <= options.three_byte_clauses ? 3 : 4;
}

// Counts one occurrence of var in counts, saturating so that no count wraps;
// build_occurrence_lists rejects counts above INT32_MAX.
inline void count_occurrence(uint32_t *counts, int32_t var) {
  assert(var >= 1 && var <= num_vars);
  uint32_t &n = counts[var];
  n += n != UINT32_MAX;
}
// The count table of the reader's arena: var_lit_count while it counts.
inline uint32_t *occurrence_counts() {
  return reinterpret_cast<uint32_t *>(var_lit_count);
}
// Counts codes [from, to) of codes. A reader may be storing code `to`
// meanwhile, whose four-byte store overlaps code to - 1's last byte, so that
// code is read by its own bytes only.
void count_codes(uint32_t *counts, const unsigned char *codes, uint64_t from,
                 uint64_t to);

// The codes the lists are built from: clause_codes for clauses [0, split),
// and, when the input was read in two parts, second for clauses
// [split, num_clauses), counted apart in second_counts (index [1, num_vars]).
// Otherwise split is num_clauses and second nullptr. The first part's counts
// are in occurrence_counts().
struct code_parts {
  // The clauses the file held, [0, held) (at most num_clauses); the others
  // are empty, and the build need not visit them.
  int32_t held = INT32_MAX;
  int32_t split = 0;
  const code_arena *second = nullptr;
  uint32_t *second_counts = nullptr;
};

// Builds every var_lit list from the codes and the clause lengths in
// clause_lit. Each list is filled in clause order, so it keeps the order that
// propagation relies on. Returns false when out of memory, or when a variable
// occurs more than INT32_MAX times: *overfull is then that variable (else 0).
bool build_occurrence_lists(const code_parts &parts, const list_options &options,
                            int32_t *overfull);

// Whether the lists just built from clauses [0, held) and literals codes are
// whole and in order: the clause lengths add up to literals, and so do the
// lists, each list's count matches its bounds, and its entries name clauses
// below held in increasing order (a clause may repeat: a literal may occur in
// it twice). A debug check: the list build runs it in assertion builds.
bool check_lists(int32_t held, uint64_t literals);

// Reserves address space for an occurrence arena of up to entries entries,
// which the list build takes if it is large enough. False when it cannot be
// had.
bool reserve_occurrence_arena(uint64_t entries);
// Faults in entries [from, to) of the reserved arena (as far as it reaches),
// as laid out for clauses clauses, so that building the lists later does not
// wait for fresh pages. False when the pages cannot be faulted in ahead.
bool fault_in_occurrence_arena(uint64_t from, uint64_t to, int64_t clauses,
                               const list_options &options);

// Releases the occurrence arena and any reservation; part of reset_state.
void release_occurrence_lists();
