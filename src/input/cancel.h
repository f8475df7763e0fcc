// Cancelling a read from another thread.
//
// The library lets another thread cancel the call in progress
// (initpro_cancel). The input layer learns of it here: the byte reader asks
// read_cancelled() at every refill, a descriptor that may block (a pipe, a
// FIFO, a terminal) is waited on in short polls that ask it too, and so does
// every drain; a cancelled read then fails as a broken source does, with
// cancelled_error(). Cancels are counted, so that a cancel reaches only the
// reads begun before it. The state is process-wide, like the tables: one
// read at a time watches it (the library's calls hold a mutex). The tool
// never watches, so its reads block as they always did and nothing here
// costs it more than a load per refill.
#pragma once

#include <cstdint>
#include <string>

// How many cancels were requested so far.
uint64_t cancel_generation();

// Requests a cancel: a read that watches from an earlier generation stops.
// Async-signal-safe.
void cancel_reads();

// From now on, the reads in progress (on any thread) are cancelled as soon as
// the generation has moved past since; until unwatch_cancel.
void watch_cancel(uint64_t since);
void unwatch_cancel();

// Whether a read watches for a cancel: only then do blocking descriptors get
// opened without blocking and waited on with poll.
bool cancel_watched();

// Whether the watched read has been cancelled.
bool read_cancelled();

// The failure of a cancelled source: "cancelled".
const std::string &cancelled_error();

// The longest a wait for a blocking descriptor goes without looking at the
// cancel, in milliseconds.
constexpr int cancel_poll_milliseconds = 20;
