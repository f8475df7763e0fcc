// The instance reader.
//
// Reads one DIMACS instance, plain ("p cnf"), classic weighted ("p wcnf") or
// the headerless weighted format with 'h' for hard clauses, into the tables of
// state.h, queues every one-literal clause in file order and builds the
// occurrence lists. read_instance works on any byte_source and never prints or
// exits; build_instance opens the file the command line names and is the one
// place that ends the process, for a capacity violation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/byte_source.h"
#include "input/decode.h"

enum class instance_kind { cnf, wcnf, wcnf_2022 };
const char *instance_kind_name(instance_kind kind);

struct read_report {
  enum outcome_kind { ok, too_many_vars, too_many_clauses, bad_input, out_of_memory };
  outcome_kind outcome = ok;
  // For bad_input and out_of_memory: "PATH:LINE: WHAT" or "PATH: WHAT".
  std::string message;
  std::vector<std::string> warnings; // whole lines, "c warning: ..."
  instance_kind kind = instance_kind::cnf;
  compression packing = compression::none;
  uint64_t literals = 0;
  int64_t unit_clauses = 0;
  int64_t empty_clauses = 0;     // clauses read with no literal at all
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
  // of a lone reader (occurrences.h) does better than two readers that each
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
// in two parts. The tables must be in their program-start state (reset_state).
read_report read_instance(byte_source &source, const std::string &name,
                          uint64_t input_bytes = 0, const input_split *split = nullptr);

// Opens path ("-" for standard input), decodes it if it is compressed, reads
// it with read_instance and reads any compressed input to its end. Returns 1
// when the instance is in the tables; 0 when path cannot be opened (report
// untouched) or the input is broken (report.message says how). A capacity
// violation writes its message to messages and ends the process with status
// 255.
int build_instance(const char *path, read_report &report, FILE *messages);

// How messages name an instance path.
std::string display_name(const char *path);
