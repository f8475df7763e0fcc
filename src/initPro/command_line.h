// The command line: the options, the two paths and what follows them.
//
// Options come before the paths, and "--" ends them; "-" alone is a path
// (standard input or output). The first of --help, --version and an option
// given wrong (unknown, twice, or with an empty value) decides what the run
// does. A solution path that looks like an option, with no "--" before it,
// is refused: "initPro x.cnf --stats" must not write a file named --stats.
// So is a --reduced or --proof path whose suffix names a compression that
// is not written. Parsing prints nothing; run.cpp says what a command line that is
// refused gets wrong.
#pragma once

#include <vector>

struct command_line {
  enum action_kind {
    solve,          // read the instance and write the solution
    help,           // -h or --help
    version,        // --version
    unknown_option, // offending is the option
    too_few_paths,  // the instance or the solution path is missing
    // Too few paths, and offending, an option, took the argument after it
    // (reduced) as its value: likely a path that it was not meant to take.
    value_took_path,
    option_as_path, // offending is the solution path
    // offending is the option's name:
    missing_value, // an option that takes a value got none
    empty_value,   // it got an empty one ("--reduced=")
    given_twice,   // an option that takes a value is given again
    // The --reduced or --proof path ends in offending, the suffix of a
    // compression that is not written (unwritten_compression_suffix,
    // output/byte_sink.h); took_value is the path.
    unwritten_compression,
    unknown_proof_format, // offending is the --proof-format value
    format_without_proof, // --proof-format without --proof
  };
  action_kind action = solve;
  bool stats = false;
  bool strict = false;                // --strict: every warning is an error
  bool force = false;                 // -f, --force: replace whatever the outputs hold
  bool hash = false;                  // --hash: the instance hash of a plain CNF
  const char *reduced = nullptr;      // --reduced PATH: where the reduced instance goes
  const char *proof = nullptr;        // --proof PATH: where the trace goes
  const char *proof_format = nullptr; // --proof-format FORMAT, nullptr for drat
  const char *instance = nullptr;     // nullptr when missing
  const char *solution = nullptr;     // nullptr when missing
  const char *offending = nullptr;
  const char *took_value = nullptr;  // value_took_path, unwritten_compression
  std::vector<const char *> ignored; // the arguments after the two paths
};

command_line parse_command_line(int argc, char **argv);

// Whether arg is one of the options (with its value, for "--NAME=VALUE").
bool is_option(const char *arg);
