// The memory of one instance, from the tables to the lists.
//
// An instance is read into the tables (state.h), the unit queue
// (unit_queue.h), the code arena and the occurrence arena (code_arena.h,
// occurrence_lists.h). This unit sizes them together, as the header declares
// the instance or as a file without one grows, and gives them back together
// between instances: it is the one reset the tool, the library and the tests
// call. It sits above the units it sizes, so that none of them includes
// another built on it. Process-wide and not reentrant, like the tables.
#pragma once

#include <cstdint>

// Maps the tables and the queue at their size between instances, if they
// have none (address space only; pages stay untouched until used).
// Idempotent. False when the memory cannot be had.
bool reserve_state();

// Sizes the tables for an instance of vars variables and clauses clauses, as
// its header declares them, before any of them is written (expect_tables),
// and the queue for one entry per variable. False when the memory cannot be
// had.
bool expect_instance(int32_t vars, int32_t clauses);

// Grows the tables and the queue, keeping what they hold, so that they hold
// variables [1, vars] and clauses [0, clauses) (grow_tables). False when the
// memory cannot be had. The tables may move: pointers to them must be taken
// again.
bool grow_state(int32_t vars, int32_t clauses);

// Stops the follower, if it runs, and gives back the code arena, the kept
// clauses and the occurrence lists: what a read that failed leaves is never
// used.
void release_lists();

// Returns everything to its program-start state: releases the lists
// (release_lists), empties the queue and resets the tables (reset_tables).
// What was grown past its size between instances is given back, so that what
// stays between instances is bounded (state.h, kept_var_slots).
void reset_state();
