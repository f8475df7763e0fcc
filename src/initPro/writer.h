// The solution file writer.
//
// Writes the one-line solution: the CPU seconds of the run, then the value of
// every variable from 1 to num_vars ("1" true, "0" false, "2" open or
// conflicting), each field followed by one space and no line break. The line
// is formed in memory and written with as few system calls as possible,
// through an output_file (output_file.h), which replaces a regular file
// whole or leaves it as it was.
#pragma once

#include <cstdint>
#include <string>

struct output_owner;

// How messages name the solution file.
extern const char *const solution_noun; // "the solution file"

// Writes the solution to path ("-" for standard output). owner, when not
// null, is what an existing regular file at path must hold to be replaced
// (solution_owner; null replaces whatever is there). Returns false with
// *error saying why when the file cannot be opened, written, closed or put
// in place, or is refused; whatever was at the path is then left as it was.
// *warning gets the writer's warning, or "". Where the folder takes no
// temporary file, an existing file is written in place with that warning;
// without in_place_ok it is not, and the call returns false with only
// *warning set, the path left as it was.
bool output_init_solution(const char *path, const output_owner *owner, bool in_place_ok,
                          std::string *error, std::string *warning);

// The solution line for the current values, with seconds as its first field.
std::string solution_line(int32_t seconds);
