// What a read of an instance found: its outcome and message, its warnings,
// its kind and its counts. The grammar (initPro/dimacs_grammar.h) fills it,
// and so does the list build that ends the read; reading in two parts keeps
// one for the second part and adds its counts on join (two_parts.h). Nothing
// here prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/decode.h"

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
  // Whether the instance has a top weight (top_clause_weight): a five-item
  // header gives one, which may be -1 (where -1 also stands for none), and
  // the 2022 format's is the hard weight.
  bool top_declared = false;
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
  // The instance hash of a plain CNF, when the read was asked for it
  // (input/clause_hash.h): 32 lower-case hex digits; "" otherwise.
  std::string hash;
  double read_seconds = 0;       // reading and storing the clauses
  double occurrence_seconds = 0; // building the occurrence lists
};
