// The reduced instance: what the values that propagation leaves make of the
// clauses read.
//
// Every clause the file held (missing clauses are not), in file order, that
// no literal true under the final values (cur_soln) satisfies; of it, every
// literal but the false ones, as it stands (repeats, both senses, literals
// of open and of conflicting variables). A clause whose literals are all
// false stays, empty, with its weight. The final values are what the
// solution file holds: a variable that was set and later met its other
// sense is conflicting, not set, and the clauses it satisfied when it was
// set come back. The clauses are read from clauses_as_read (code_arena.h),
// which the reader keeps on request (list_options::keep_clauses); nothing
// here changes a table. Nothing here prints or exits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lists/read_report.h"

// Takes the reduced clauses one by one, in file order.
class reduced_visitor {
public:
  // A clause of weight weight (0 in a plain instance) whose kept literals are
  // lits[0, count), signed as in DIMACS.
  virtual void clause(int64_t weight, const int32_t *lits, int32_t count) = 0;

protected:
  ~reduced_visitor() = default;
};

// Hands each reduced clause to visit. clauses_as_read must be kept.
void visit_reduced_clauses(reduced_visitor &visit);

// What the file's header and comments say: the instance's kind, variables
// and top weight, where it came from, what is left and what was dropped.
struct reduced_header {
  instance_kind kind = instance_kind::cnf;
  int32_t variables = 0;
  int64_t top = -1;             // top_clause_weight: -1 when the instance declares none
  bool top_declared = false;    // read_report::top_declared: top is declared, -1 too
  std::string source;           // the instance's name in messages
  int64_t clauses = 0;          // reduced clauses
  int64_t empty_clauses = 0;    // of them, all literals false
  int64_t hard_clauses = 0;     // of them, of the hard weight (INT64_MAX)
  int32_t largest_variable = 0; // the largest that occurs in them, 0 for none
  uint64_t literals = 0;        // their literals
  int64_t clauses_read = 0;     // the clauses the file held
  uint64_t literals_read = 0;   // their literals
  int32_t set = 0;              // variables set true or false: they occur no more
  int32_t conflicting = 0;
  int32_t open = 0;
};

// The header of the reduced instance in the tables, read from source as
// report says: counts the reduced clauses and literals.
reduced_header reduced_header_of(const read_report &report, const std::string &source);

// The reduced instance held apart from the tables, for the library: the
// literals of every reduced clause, one after another; clause i is
// literals[starts[i], starts[i + 1]) and weighs weights[i].
struct reduced_instance {
  reduced_header header;
  std::vector<int32_t> literals;
  std::vector<int64_t> starts{0}; // index [0, clauses]
  std::vector<int64_t> weights;   // index [0, clauses)
};

// The reduced instance of the tables, as reduced_header_of and
// visit_reduced_clauses give it.
reduced_instance gather_reduced(const read_report &report, const std::string &source);
