// The library's run sequence, and the result it leaves.
//
// Every call of the C API that reads an instance comes here: under one
// process-wide mutex it starts from fresh tables (reset_state), reads,
// propagates, gathers the statistics and copies the values into a result of
// its own, then hands the tables back (reset_state again), so that a caller
// keeps no table memory between calls and a result outlives every later
// read. A call watches for a cancel (input/cancel.h) from the moment it is
// entered, before it waits for the mutex, so cancel_call reaches the call in
// progress and those waiting behind it, and no call entered after it. Outcomes become a
// status and the message the tool would print; exceptions are caught here and never reach
// the caller. Nothing here prints or exits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "initPro/reader.h"
#include "initPro/stats.h"
#include "lib/initpro.h"
#include "output/path_guards.h"
#include "output/reduced_instance.h"

struct initpro_result {
  initpro_status status = INITPRO_OK;
  std::string message;  // "" when status is INITPRO_OK
  int error_number = 0; // INITPRO_CANNOT_OPEN: the errno that says why; 0 otherwise
  // The value codes of variables 1 to num_vars: entry i is variable i + 1.
  std::vector<int8_t> values;
  std::vector<std::string> warnings;
  // write_seconds stays 0: the library writes nothing; hash is the instance
  // hash of a plain CNF with INITPRO_KEEP_HASH, else "".
  run_stats stats;
  // With INITPRO_KEEP_REDUCED, the reduced instance; else nullptr.
  std::unique_ptr<reduced_instance> reduced;
  // With an INITPRO_KEEP_PROOF_ flag, the trace, and whether it refutes the
  // instance; for a weighted instance no trace, and why.
  std::string proof;
  bool has_proof = false;
  bool proof_refutes = false;
  std::string no_proof;
  // The file the instance was read from, which no write of the result may
  // replace; not known for a buffer or a builder.
  file_identity instance;
};

// Reads the instance into the fresh tables with options and returns the
// report; called with the context given to run_library. A cannot_open
// report's message must be the whole message ("Invalid filename: PATH:
// REASON"), and its error_number the errno.
using read_function = read_report (*)(const void *context, const input_options &options);

// Runs the sequence with read(context); with INITPRO_KEEP_REDUCED in flags
// the result keeps the reduced instance, whose comments name the instance
// source. Returns nullptr only when no result can be allocated at all.
initpro_result *run_library(read_function read, const void *context, unsigned flags,
                            const char *source) noexcept;

// A result that only says status and message; nullptr when even that cannot
// be allocated.
initpro_result *failed_result(initpro_status status, const char *message) noexcept;

// Cancels every run_library call entered before it and not yet returned
// (initpro_cancel).
void cancel_call() noexcept;
