// The solution file writer.
//
// Writes the one-line solution: the CPU seconds of the run, then the value of
// every variable from 1 to num_vars ("1" true, "0" false, "2" open or
// conflicting), each field followed by one space and no line break. The line
// is formed in memory and written with as few system calls as possible.
#pragma once

#include <string>

// Writes the solution to path ("-" for standard output). Returns false with
// *error saying why when the file cannot be opened, written or closed; a
// regular file that was not written whole is removed, so that a failed run
// leaves no solution behind.
bool output_init_solution(const char *path, std::string *error);

// The solution line for the current values, with seconds as its first field.
std::string solution_line(int32_t seconds);
