// The instance reader: the interface that the run sequence, the library and
// the tests use.
//
// Reads one DIMACS instance, plain ("p cnf"), classic weighted ("p wcnf") or
// the headerless weighted format with 'h' for hard clauses, into the tables of
// state.h, queues every one-literal clause in file order and builds the
// occurrence lists. Its parts:
//   initPro/open_input.cpp      opening and decoding the input, and
//                               build_instance
//   initPro/dimacs_grammar.cpp  the grammar: preamble, header, clauses,
//                               literals
//   lists/                      what turns the text into tables: the plan of
//                               a read (read_plan.h), reading a large file in
//                               two parts, the follower, the list build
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
#include "lists/input_split.h"
// reset_state, which a caller calls between instances.
#include "lists/instance_memory.h"
#include "lists/occurrence_lists.h"
#include "lists/read_report.h"

// The capacity messages, written as they stand.
extern const char *const too_many_vars_message;
extern const char *const too_many_clauses_message;

// Reads the instance that source yields; name stands for it in messages, and
// input_bytes is its size when known (0 otherwise), which lets a large input
// be read with a second thread's help, and split, when given, lets it be read
// in two parts. With read_tail, what follows the last declared clause is
// looked at, and anything but white space and comments gives a warning;
// without it (a pipe, whose writer may keep it open) it is never read. With
// headerless_meant, clauses without a header are what the input was made to
// be, and their reading gives no warning. With hash, a plain CNF's instance
// hash (input/clause_hash.h) is taken as it is read, into report.hash, and
// the input is read in one part, split or not. The tables must be in their
// program-start state (reset_state).
read_report read_instance(byte_source &source, const std::string &name,
                          uint64_t input_bytes = 0, const input_split *split = nullptr,
                          const list_options &lists = {}, bool read_tail = false,
                          bool headerless_meant = false, bool hash = false);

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
  // Take the instance hash of a plain CNF (report.hash), reading the input
  // in one part.
  bool hash = false;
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
