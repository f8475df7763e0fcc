// The instances whose outcome is known, each written once with what reading
// it must give, for the tests to hold against the reader and propagation in
// process (cases_test.cpp, by value code) and against the binary (by the
// solution line and the messages it prints, which follow from the codes and
// the report).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "initPro/reader.h"

// How the header was read, where a case is about that.
struct header_facts {
  int32_t weighted; // problem_weighted
  int64_t top;      // top_clause_weight
  int32_t clauses;  // num_clauses; num_vars is the number of value codes
};

// A warning the reader gives: the line it names (0 when it names none) and
// what it says after "NAME:LINE: " or "NAME: ".
struct case_warning {
  int64_t line;
  std::string what;
};

// One instance and its outcome.
struct instance_case {
  std::string name;
  std::string text;
  read_report::outcome_kind outcome = read_report::ok;
  // ok: the value codes of variables 1 to num_vars after propagation.
  std::vector<int> codes;
  // The warnings, in order; the reader gives them whatever the outcome.
  std::vector<case_warning> warnings;
  // And after them, where the reader looks past the last declared clause
  // (a file of known size, or compressed input; not a pipe), the warning
  // about what it finds there (what is "" when there is none).
  case_warning tail{0, ""};
  // ok: the warning that a plain instance is unsatisfiable, which the run
  // gives after propagation, after the reader's (what is "" when none).
  case_warning refuted{0, ""};
  // bad_input: the line the message names (0 when it names none) and what
  // it says after "NAME:LINE: ".
  int64_t line = 0;
  std::string what;
  std::optional<header_facts> header;
};

// Instances that read: their values, and warnings where they say more or
// fewer clauses than they hold.
const std::vector<instance_case> &good_cases();
// Instances that are broken or exceed a capacity.
const std::vector<instance_case> &bad_cases();
// The outcome of every saved input of tests/fixtures/fuzz, named by its
// file; the text is the file's.
const std::vector<instance_case> &fuzz_fixture_cases();

// The tables are written for the default capacities.
bool default_capacities();

// The in-process report's message when the instance is called name: "" for
// ok and for a capacity, else "NAME:LINE: WHAT" or "NAME: WHAT".
std::string report_message(const instance_case &c, const std::string &name);
// The warnings of the report, each "NAME:LINE: WHAT" or "NAME: WHAT"; with
// tail_read, the reader looked past the last declared clause.
std::vector<std::string> report_warnings(const instance_case &c, const std::string &name,
                                         bool tail_read = false);
// What the binary prints about the instance it calls name where messages go:
// on failure its one line (the capacity message as it stands, else
// "c error: " and the report's message), on success "".
std::string printed_message(const instance_case &c, const std::string &name);
// The warning after propagation, "NAME:LINE: WHAT" or "NAME: WHAT", or "".
std::string refutation(const instance_case &c, const std::string &name);
// The warnings of the run, each of report_warnings and then the refutation.
std::vector<std::string> run_warnings(const instance_case &c, const std::string &name,
                                      bool tail_read = false);
// The warning lines the binary prints on standard error, "c warning: " and
// each of run_warnings.
std::string printed_warnings(const instance_case &c, const std::string &name,
                             bool tail_read = false);
// What the binary prints where messages go under --strict, which makes every
// warning an error and ends the run at the first step that warns: "c error: "
// and each of report_warnings, or else the refutation.
std::string printed_strict_errors(const instance_case &c, const std::string &name,
                                  bool tail_read = false);
// The exit status of the binary.
int exit_status(const instance_case &c);
// The values of the solution line: 1 for true, 0 for false and 2 for open
// or conflicting, each followed by a space.
std::string solution_values(const std::vector<int> &codes);

// The capacity messages, as the binary prints them.
extern const char *const vars_capacity_line;
extern const char *const clauses_capacity_line;
