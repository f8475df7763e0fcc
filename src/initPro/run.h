// The command line and the run sequence.
//
// Parses the options and the two paths, then reads the instance, propagates
// and writes the solution, turning every outcome into its message and exit
// status: this is the one place that prints messages. They go to standard
// output, or to standard error when the solution itself goes to standard
// output; warnings and --stats always go to standard error.
#pragma once

#include "initPro/reader.h"

// Exit statuses.
constexpr int exit_ok = 0;
constexpr int exit_failure = 1; // usage, unreadable or broken input, failed write
constexpr int exit_capacity = 255;

int run(int argc, char **argv);

// Writes the capacity message of outcome (too_many_vars or too_many_clauses)
// where messages go and ends the process with exit_capacity.
[[noreturn]] void end_over_capacity(read_report::outcome_kind outcome);
