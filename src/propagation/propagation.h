// Unit propagation.
//
// Drains the unit queue that the reader seeded: each popped literal fixes its
// variable, satisfied clauses are deleted, false literals are removed, and a
// clause left with one live literal reports it through queue_unit_lit. No
// decisions are made. Works on the process-wide tables of state.h and keeps no
// state of its own.
#pragma once

#include <cstdint>

// Fixes variable v, never assigned before, to value and updates every clause
// in var_lit(v), in list order: a deleted clause is passed over; a clause
// where v occurs with sense value is deleted; otherwise one live copy of the
// false literal is removed, and if exactly one live literal is then left it
// is reported to queue_unit_lit. A clause can lose its last live literal this
// way (when it holds v more than once); it then stays, not deleted, with
// count 0. The unit queue changes only by the reports.
void assign(int32_t v, bool value);

// Pops the unit queue until it is empty. A popped literal whose variable is
// conflicting is dropped and its variable stays unassigned; every other one
// is assigned as assign does. The queue admits each variable once, so no
// variable is assigned twice. With propagation_log set (unit_queue.h), each
// assignment is noted there as it begins, in order.
void unit_propagation();

// The entry of propagation, run once between reading and writing.
void preprocess();
