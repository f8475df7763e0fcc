// The follower: a second thread that works behind the reader of a large
// input. It counts the codes in clause_codes per variable as they arrive, so
// that the reader need not, and faults in the pages that the reader and the
// list build will write next: the clause records, the code arena ahead of
// the reader and the occurrence arena. First touch of fresh memory is slow;
// on a thread with time to spare it is off the reader's path. Nothing here
// prints or exits.
#pragma once

#include <cstdint>

#include "lists/occurrence_lists.h"

// Starts the follower for an instance of about expected_literals literals
// whose first clauses clauses are prepared, after reserving clause_codes and
// the occurrence arena for that many literals. Does nothing on a small
// instance, or when no thread can be had: the reader then counts the codes
// itself. Call before the first code is stored.
void start_follower(uint64_t expected_literals, int64_t clauses,
                    const list_options &options);

// Whether the follower is counting clause_codes.
bool follower_counts();

// Stops the follower, if it runs, and counts what it had not counted, so
// that occurrence_counts() holds every code of clause_codes.
void finish_follower();
