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
#include <functional>
#include <string>
#include <vector>

#include "output/reduced_instance.h"

class byte_sink;
struct output_kind;
struct output_owner;
struct write_policy;

// The tool's writers, from the tables, under the tool's policy.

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

// A file that a run writes beside its solution: its path ("-" for standard
// output), its kind, what an existing regular file there must hold to be
// replaced (null replaces whatever is there), and what writes its bytes into
// a sink, which compresses them as the path's suffix asks
// (output/byte_sink.h).
struct run_output {
  const char *path;
  const output_kind *kind;
  const output_owner *owner;
  std::function<bool(byte_sink &, std::string *)> write;
};

// Writes the solution to solution_path and each of others to its path; at
// most one path may be "-". solution_guard and in_place_ok are as for
// output_init_solution. Every file is written in full and finished before
// any is put in place, so when one of them fails, *error says why ("PATH:
// WHAT") and whatever was at every path is left as it was. *warnings gets
// the writers' warnings, each "PATH: WHAT"; without in_place_ok, a warning
// returns false with *error empty.
bool output_run_files(const char *solution_path, const output_owner *solution_guard,
                      const std::vector<run_output> &others, bool in_place_ok,
                      std::string *error, std::vector<std::string> *warnings);

// The writers of the library, which hold the values and the reduced
// instance apart from the tables. Each writes its file under policy, whole
// or not at all: owner, when not null, is what an existing regular file at
// path must hold to be replaced (the kind's owner, output/guarded_output.h;
// null replaces whatever is there). False with *error ("PATH: WHAT"); the
// path is then left as it was. "-" writes standard output.

// A gathered reduced instance, as output_solution_and_reduced writes the same
// from the tables.
bool output_reduced_instance(const reduced_instance &r, const char *path,
                             const output_owner *owner, const write_policy &policy,
                             std::string *error);

// The solution line of values[0, count) (value codes, variable v at
// values[v - 1]) with seconds as its time field, as the tool writes it.
bool output_solution_values(const int8_t *values, int32_t count, int64_t seconds,
                            const char *path, const output_owner *owner,
                            const write_policy &policy, std::string *error);

// size bytes at data for an output of kind: as they are, or with
// by_suffix compressed as the path's suffix asks.
bool output_bytes(const void *data, size_t size, const char *path,
                  const output_kind &kind, bool by_suffix, const output_owner *owner,
                  const write_policy &policy, std::string *error);

// The solution line for the current values, with seconds as its first field,
// as the writers write it.
std::string solution_line(int32_t seconds);
