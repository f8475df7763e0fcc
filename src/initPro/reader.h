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

// Reads the instance that source yields; name stands for it in messages, and
// input_bytes is its size when known (0 otherwise), which lets a large input
// be read with a second thread's help. The tables must be in their
// program-start state (reset_state).
read_report read_instance(byte_source &source, const std::string &name,
                          uint64_t input_bytes = 0);

// Opens path ("-" for standard input), decodes it if it is compressed, reads
// it with read_instance and reads any compressed input to its end. Returns 1
// when the instance is in the tables; 0 when path cannot be opened (report
// untouched) or the input is broken (report.message says how). A capacity
// violation writes its message to messages and ends the process with status
// 255.
int build_instance(const char *path, read_report &report, FILE *messages);

// How messages name an instance path.
std::string display_name(const char *path);
