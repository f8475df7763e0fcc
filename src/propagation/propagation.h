// Unit propagation.
//
// Drains the unit queue that the reader seeded: each popped literal fixes its
// variable, satisfied clauses are deleted, false literals are removed, and a
// clause left with one live literal reports it through queue_unit_lit. No
// decisions are made. Works on the process-wide tables of state.h and keeps no
// state of its own.
#pragma once

#include <cstdint>

// Whether assign also pops the unit queue, whose top must then be the
// literal being assigned. unit_propagation has assign pop it between the two
// passes of the list's first stretch (propagation.cpp): the pop's cache
// misses then overlap those of the clauses being shortened.
enum class top_pop { none, between_passes };

// Fixes variable v, never assigned before, to value and updates every clause
// in var_lit(v), in list order: a deleted clause is passed over; a clause
// where v occurs with sense value is deleted; otherwise one live copy of the
// false literal is removed, and if exactly one live literal is then left it
// is reported to queue_unit_lit. A clause can lose its last live literal this
// way (when it holds v more than once); it then stays, not deleted, with
// count 0. With top_pop::between_passes the queue's top, which must be v's
// entry, is popped on the way; nothing else of the queue changes but for the
// reports.
void assign(int32_t v, bool value, top_pop pop = top_pop::none);

// Pops the unit queue until it is empty. A popped literal whose variable is
// conflicting is dropped and its variable stays unassigned; every other one
// is assigned. The queue admits each variable once, so no variable is
// assigned twice.
void unit_propagation();

// The entry of propagation, run once between reading and writing.
void preprocess();
