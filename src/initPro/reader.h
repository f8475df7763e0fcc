// The instance reader.
//
// Reads one DIMACS instance, plain ("p cnf"), classic weighted ("p wcnf") or
// the headerless weighted format with 'h' for hard clauses, into the tables of
// state.h, queues every one-literal clause in file order and builds the
// occurrence lists. Its parts:
//   instance_reader.cpp  the grammar: preamble, header, clauses, literals
//   two_parts.cpp        reading a large file in two parts at once
//   build_instance.cpp   opening and decoding the input, and build_instance
// Nothing here prints. read_instance and read_input never exit either; the
// one exit is build_instance's, for a capacity violation, through the run
// sequence (run.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/byte_source.h"
#include "input/decode.h"
#include "state/occurrence_lists.h"

enum class instance_kind { cnf, wcnf, wcnf_2022 };
const char *instance_kind_name(instance_kind kind);

// What a read found. The messages carry no "c error: " or "c warning: "
// prefix: the run sequence adds it when it prints them.
struct read_report {
  enum outcome_kind {
    ok,
    cannot_open,      // message: the system's reason, as strerror gives it
                      // (a directory cannot be opened: "Is a directory")
    too_many_vars,    // no message: the capacity messages stand as they are
    too_many_clauses, // (too_many_vars_message, too_many_clauses_message)
    bad_input,        // message: "PATH:LINE: WHAT", or "PATH: WHAT" with no line
    out_of_memory,    // message: "out of memory while storing the instance PATH"
                      // or "out of memory: cannot reserve the tables for PATH"
    abandoned,        // the second part of a split read was no longer wanted
  };
  outcome_kind outcome = ok;
  std::string name; // how messages name the instance
  std::string message;
  int error_number = 0; // cannot_open: the errno that says why; 0 otherwise
  // "PATH:LINE: WHAT", or "PATH: WHAT" with no line to name; also when the
  // read then fails.
  std::vector<std::string> warnings;
  instance_kind kind = instance_kind::cnf;
  compression packing = compression::none;
  uint64_t literals = 0;
  int64_t unit_clauses = 0;
  int64_t empty_clauses = 0; // clauses read with no literal at all
  // The first of them, when there is one: its number, from 0 in file order,
  // and the line of its closing 0 (or of its weight, where that comes last).
  int32_t first_empty_clause = -1;
  int64_t first_empty_line = 0;
  // Literals written "-0": each ends its clause as 0 does. The line of the
  // first, when there is one.
  int64_t minus_zeros = 0;
  int64_t first_minus_zero_line = 0;
  // Declared clauses that the file does not hold: the input ended before
  // them. They are stored empty, and are not empty clauses read.
  int32_t missing_clauses = 0;
  double read_seconds = 0;       // reading and storing the clauses
  double occurrence_seconds = 0; // building the occurrence lists
};

// The capacity messages, written as they stand.
extern const char *const too_many_vars_message;
extern const char *const too_many_clauses_message;

// A second way into an input of known size: with it, the second half of a
// large input is read on another thread while the first is read. The values
// and messages are those of reading it all on one thread.
struct input_split {
  // A source that yields the input from byte offset on, or nullptr.
  std::function<std::unique_ptr<byte_source>(uint64_t offset)> open_at;
  // Only inputs of this many bytes or more and no more than max_bytes are
  // read in two parts. On a larger input first touch of the fresh memory
  // costs more than parsing, and one thread that faults the tables in ahead
  // of a lone reader (follower.h) does better than two readers that each
  // fault in their own.
  uint64_t min_bytes = uint64_t(8) << 20;
  uint64_t max_bytes = uint64_t(64) << 20;
  // Where the second part may begin: at the first line start after this
  // offset (0 for the middle). Tests move it.
  uint64_t near = 0;
};

// Reads the instance that source yields; name stands for it in messages, and
// input_bytes is its size when known (0 otherwise), which lets a large input
// be read with a second thread's help, and split, when given, lets it be read
// in two parts. With read_tail, what follows the last declared clause is
// looked at, and anything but white space and comments gives a warning;
// without it (a pipe, whose writer may keep it open) it is never read. With
// headerless_meant, clauses without a header are what the input was made to
// be, and their reading gives no warning. The tables must be in their
// program-start state (reset_state).
read_report read_instance(byte_source &source, const std::string &name,
                          uint64_t input_bytes = 0, const input_split *split = nullptr,
                          const list_options &lists = {}, bool read_tail = false,
                          bool headerless_meant = false);

// How read_input treats an input; the defaults are the tool's.
struct input_options {
  // The read-ahead ring that compressed input is decoded into, on its own
  // thread: blocks of this many bytes, and how many.
  size_t read_ahead_block = size_t(1) << 20;
  size_t read_ahead_blocks = 4;
  // Decoded text past this many bytes is not read: the input ends there, as
  // far as the reader can tell, and is not drained. A bound on the work per
  // input, for fuzzing; the tool has none.
  uint64_t decoded_limit = UINT64_MAX;
  // The most memory liblzma may take for an xz or lzma stream (its
  // dictionary, mostly), and the largest window of a zstd frame; past it the
  // stream fails as out of memory. A bound
  // on the work per input, for fuzzing; the tool keeps the formats' limits.
  uint64_t decoder_memory_limit = UINT64_MAX;
  list_options lists;
  // The input is clauses without a header by design (the clause builder's
  // text): reading it so is no guess, and gives no warning.
  bool headerless_meant = false;
};

// Reads the instance that raw yields, as build_instance does once the file
// is open: recognises and decodes compressed input (on a read-ahead thread),
// reads it with read_instance (plain input of raw_bytes bytes, when known,
// with split), and reads compressed input to its end, so that a damaged tail
// is reported even when the instance text stops earlier. What follows the
// last declared clause is looked at in plain input of known size and in
// compressed input.
read_report read_input(std::unique_ptr<byte_source> raw, const std::string &name,
                       uint64_t raw_bytes, const input_split *split,
                       const input_options &options = {});

// Opens path ("-" for standard input) and reads it with read_input; an input
// that cannot be opened, or is a directory, is the outcome cannot_open.
read_report read_path(const char *path, const input_options &options = {});

// Reads path with read_path, as the tool does. Returns 1
// when the instance is in the tables; 0 when path cannot be opened
// (cannot_open) or the input is broken (report says how). A capacity
// violation ends the process with status 255 (end_over_capacity, run.h).
int build_instance(const char *path, read_report &report,
                   const input_options &options = {});

// How messages name an instance path.
std::string display_name(const char *path);
