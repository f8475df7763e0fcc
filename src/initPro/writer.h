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

// Writes the solution to path ("-" for standard output). Returns false with
// *error saying why when the file cannot be opened, written, closed or put
// in place; whatever was at the path is then left as it was.
bool output_init_solution(const char *path, std::string *error);

// The solution line for the current values, with seconds as its first field.
std::string solution_line(int32_t seconds);
