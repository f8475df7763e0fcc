// The command line and the run sequence.
//
// Parses the options and the two paths, then reads the instance, propagates
// and writes the solution, turning every outcome into its message and exit
// status. Messages go to standard output, or to standard error when the
// solution itself goes to standard output; warnings and --stats always go to
// standard error.
#pragma once

// Exit statuses.
constexpr int exit_ok = 0;
constexpr int exit_failure = 1; // usage, unreadable or broken input, failed write
constexpr int exit_over_capacity = 255;

int run(int argc, char **argv);
