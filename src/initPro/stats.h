// The statistics of a run, as --stats prints them: what the reader found,
// the values propagation left and the seconds of each phase, and what they
// tell of a plain instance that is unsatisfiable. Gathered from the tables
// once propagation is done.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "initPro/reader.h"

struct run_stats {
  std::string kind; // "cnf", "wcnf" or "wcnf 2022", and ", xz compressed" or the like
  int32_t variables = 0;
  int32_t clauses = 0;         // declared, or held by a file without a header
  int32_t clauses_read = 0;    // of those, the ones the file holds
  int32_t missing_clauses = 0; // the others: the input ended before them
  uint64_t literals = 0;
  int64_t unit_clauses = 0;
  int64_t empty_clauses = 0; // read with no literal at all
  int64_t set_true = 0;
  int64_t set_false = 0;
  int64_t conflicting = 0;
  int64_t open = 0;
  int64_t satisfied = 0;         // clauses deleted as satisfied
  int64_t no_live = 0;           // clauses read and left with no live literal: falsified
  int32_t first_conflicting = 0; // the least conflicting variable; 0: none
  int32_t first_no_live = -1;    // the first clause counted in no_live; -1: none
  // The reduced instance's clauses and literals, where it was formed
  // (--reduced); -1 otherwise.
  int64_t reduced_clauses = -1;
  int64_t reduced_literals = -1;
  double read_seconds = 0;
  double occurrence_seconds = 0;
  double propagate_seconds = 0;
  double write_seconds = 0;
};

// The statistics of the instance in the tables, which report describes.
run_stats gather_stats(const read_report &report, double propagate_seconds,
                       double write_seconds);

// The warning that the plain ("p cnf") instance that report and stats
// describe is unsatisfiable, "NAME:LINE: the instance is unsatisfiable: WHY"
// or "NAME: ...", with the first reason of these: an empty clause read, a
// variable that propagation implies both true and false, a clause that it
// falsifies. "" when there is none, and for a weighted instance, where soft
// clauses of both senses are normal.
std::string refutation_warning(const read_report &report, const run_stats &stats);

// Writes stats as DIMACS comment lines, "c NAME: VALUE"; the reduced
// instance's two lines only where it was formed.
void print_stats(FILE *out, const run_stats &stats);
