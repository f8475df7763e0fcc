// The guards of every output, for every program that writes one: the tool,
// the C library, the Python module and the batch over it.
//
// Each kind of output (the solution, the reduced instance, the batch's table)
// says how messages name it and what an existing file at its path must hold
// to be replaced (path_guards.h). check_outputs decides, before anything is
// read or written, whether the outputs of one run may take their paths: an
// output never lands on the input, two outputs never on one file, and a
// file that is not the output's own is kept unless forced. The writers
// (output_file.h) look again at what is there just before they replace it.
// Nothing here prints or exits.
#pragma once

#include <cstddef>
#include <string>

#include "output/output_file.h"
#include "output/path_guards.h"

// One kind of output.
struct output_kind {
  const char *name;          // "solution", "reduced instance", "table", "proof"
  const char *noun;          // "the solution file", in the writers' messages
  const output_owner &owner; // what a file it may replace holds
};

// A solution line; a reduced instance that initPro wrote (its first line
// says so), compressed or not; a table that initpro-batch wrote, in CSV (its
// header row) or JSON lines (its first row). Solutions and tables keep files
// with an instance's name whatever they hold: an instance can read as
// either.
extern const output_kind solution_output;
extern const output_kind reduced_output;
extern const output_kind table_output;
// A clausal trace: text DRAT or LRAT, or binary DRAT, compressed or not, by
// its shape (such a trace has no signature to tell whose it is), and kept
// by an instance's name as well.
extern const output_kind proof_output;

// One output of a run: its path ("-" for standard output) and its kind.
struct planned_output {
  const char *path;
  const output_kind *kind;
};

// What check_outputs found.
struct output_check {
  enum verdict_t {
    allowed,
    names_input,          // an output would overwrite the input: never written
    both_standard_output, // two outputs on standard output
    same_file,            // two outputs name one file
    kept,                 // a file there is not the output's, and not forced
  } verdict = allowed;
  // "" when allowed, else what is wrong: "PATH: WHAT", or WHAT alone for two
  // outputs on standard output. With their paths as output_name shows them:
  //   "PATH: the NAME path names the instance file, which the NAME would
  //    overwrite"
  //   "the NAME1 and the NAME2 cannot both go to standard output"
  //   "PATH2: the NAME2 path names the NAME1 file: the two outputs need two
  //    files"
  //   "PATH: " and the refusal of may_replace, with the policy's hint
  std::string message;
};

// Checks outputs[0, count) of a run whose input is input (its identity, not
// known for a buffer or a pipe), in that order: each against the input, each
// pair against standard output and each other, then, unless force, each
// existing file against its kind's owner. Returns the first thing found.
output_check check_outputs(const file_identity &input, const planned_output *outputs,
                           size_t count, bool force, const write_policy &policy);

// How messages show an output path: "<stdout>" for "-", else as shown_path
// (output/quoted.h) shows it.
std::string output_name(const char *path);
