// Helpers shared by the tests: temporary files, running the real binary, and
// reading an instance from text in process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "initPro/reader.h"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class temp_dir {
public:
  temp_dir();
  ~temp_dir();
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);

struct run_result {
  int status = -1; // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs the initPro binary with args, feeding stdin_bytes on standard input;
// in_child, when given, runs in the child just before the binary starts (to
// set a limit, say).
run_result run_initpro(const std::vector<std::string> &args,
                       const std::string &stdin_bytes = "",
                       const std::function<void()> &in_child = {});

// Starts the binary with args, its standard streams on /dev/null, and
// returns at once; wait_initpro waits for it and gives its status (128 +
// the signal number for a signal).
pid_t start_initpro(const std::vector<std::string> &args);
int wait_initpro(pid_t pid);

// A run on a file and the solution file it left.
struct solved_file {
  run_result run;
  bool written = false;
  std::string line; // the solution file's bytes, when written
};
// Writes text to dir/in.cnf and runs the binary with options and the full
// paths of dir/in.cnf and dir/sol.txt (removed first).
solved_file solve_file(const temp_dir &dir, const std::string &text,
                       std::vector<std::string> options = {});

// The lines of text, without their line breaks.
std::vector<std::string> lines_of(const std::string &text);

// Runs command with sh -c and standard input from /dev/null; "$INITPRO" in it
// is the binary.
run_result run_shell(const std::string &command);

// The values of a solution line without its time field ("1 0 2 "), or the
// line itself when it has no space.
std::string values_of(const std::string &solution_line);

// Resets the tables and reads text as an instance named "test.cnf".
read_report read_text(const std::string &text);

// The current value codes of variables 1 to num_vars, e.g. {1, -2, 0}.
std::vector<int> values();

// The names in a directory, sorted, without those that start with a dot;
// none when it cannot be read.
std::vector<std::string> files_in(const std::string &dir);
// The same with those that start with a dot, such as temporary files.
std::vector<std::string> all_files_in(const std::string &dir);
bool ends_with(const std::string &s, const std::string &tail);
// piece written times times.
std::string repeat(const std::string &piece, size_t times);

// Clauses whose lengths run up to and past the largest count a clause's own
// word holds (clause_count_long), as "p cnf" text. Clause i of the first
// five has long_clause_lengths()[i] literals: 1 to length - 1 and then its
// own variable base + i, base being the longest length; the fifth ends in
// two copies of its own variable. The last long_clause_units() clauses are
// the units -1 to -(base - 1), so propagation leaves the first four clauses
// with their own variable only (set true) and the fifth with its two copies.
std::vector<int32_t> long_clause_lengths();
std::string long_clause_instance();
int32_t long_clause_units();

// Where the shared benchmark instances are, or "" when they are absent.
std::string instances_dir();
