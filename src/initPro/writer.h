// The solution file writer.
//
// Writes the one-line solution: the CPU seconds of the run, then the value of
// every variable from 1 to num_vars ("1" true, "0" false, "2" open or
// conflicting), each field followed by one space and no line break. The line
// is formed in memory and written with as few system calls as possible,
// through a solution_file (solution_file.h), which replaces a regular file
// whole or leaves it as it was.
#pragma once

#include <cstdint>
#include <string>

#include "output/reduced_instance.h"

// Writes the solution to path ("-" for standard output). Returns false with
// *error saying why when the file cannot be opened, written, closed or put
// in place; whatever was at the path is then left as it was.
bool output_init_solution(const char *path, std::string *error);

// Writes the solution to solution_path and the reduced instance of the
// tables (output/reduced_instance.h) under header to reduced_path, compressed
// as its suffix asks (output/byte_sink.h); either path may be "-" for
// standard output, but not both. Both files are written in full before
// either is put in place, so when one of them fails, *error says why
// ("PATH: WHAT") and whatever was at both paths is left as it was.
bool output_solution_and_reduced(const char *solution_path, const char *reduced_path,
                                 const reduced_header &header, std::string *error);

// Writes a gathered reduced instance to path as output_solution_and_reduced
// writes the same from the tables, replacing the file whole. False with
// *error ("PATH: WHAT"); the path is then left as it was.
bool output_reduced_instance(const reduced_instance &r, const char *path,
                             std::string *error);

// The solution line for the current values, with seconds as its first field.
std::string solution_line(int32_t seconds);
