// Helpers shared by the tests: temporary files, running the real binary,
// reading an instance from text in process, short failure messages about long
// sequences, and finding the shared benchmark instances.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <type_traits>
#include <vector>

#include "initPro/reader.h"
#include "solution_line.h"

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

// In a forked child: replaces it with the binary run with args (status 127
// when it cannot be started).
[[noreturn]] void exec_initpro(const std::vector<std::string> &args);

// Starts the binary with args, its standard streams on /dev/null and
// SIGTERM, SIGINT and SIGHUP at their default actions (whatever the test
// runner left them at: a background shell ignores SIGINT), and returns at
// once; wait_initpro waits for it and gives its status (128 + the signal
// number for a signal).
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

// The "c NAME: VALUE" lines that --stats writes to standard error, by name;
// warnings ("c warning: ...") and errors are not among them.
std::map<std::string, std::string> stats_lines(const std::string &err);

// Runs command with sh -c and standard input from /dev/null; "$INITPRO" in it
// is the binary.
run_result run_shell(const std::string &command);

// Resets the tables and reads text as an instance named "test.cnf".
read_report read_text(const std::string &text);

// Resets the tables and reads text as read_text does, but with its size known
// and its second part read on another thread from the first line start after
// near (0: in one part).
read_report read_split(const std::string &text, uint64_t near,
                       const list_options &lists = {});

// Resets the tables and reads bytes exactly as fuzz/fuzz_target.cpp reads each
// input (fuzz_read.h); *near receives where the second part may begin (0 when
// there is none).
read_report read_as_fuzzed(const std::string &bytes, const std::string &name,
                           uint64_t *near = nullptr);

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

// ------------------------------------------------------ random instances

// A clause of a generated instance.
struct generated_clause {
  int64_t weight = 1; // for the weighted formats; not for a hard clause
  bool hard = false;
  std::vector<int32_t> lits;
  bool comment_before = false; // a comment line comes before it
};

struct generated_instance {
  int32_t vars = 0; // the variables the header declares
  std::vector<generated_clause> clauses;
};

// The length of a clause, between min and max, for share in 100 of them.
struct length_share {
  int share, min, max;
};

// What a random instance is made of. The defaults make small instances in
// which ties, repeated and opposite literals and conflicts are common.
struct instance_recipe {
  int min_vars = 1, max_vars = 40;
  // Between min_clauses + vars * half_vars_more / 2 and
  // max_clauses + vars * per_var clauses.
  int min_clauses = 1, half_vars_more = 0, max_clauses = 0, per_var = 3;
  // Clause lengths; the shares add up to 100.
  std::vector<length_share> lengths = {
      {2, 0, 0}, {18, 1, 1}, {35, 2, 2}, {35, 3, 3}, {10, 4, 8}};
  // Weights, and the clauses in 100 that are hard instead.
  int64_t min_weight = 1, max_weight = 5;
  int hard_share = 0;
  // Of the literals after the first, those in 100 that repeat the one before,
  // and those that are its opposite (a tautology).
  int repeat_share = 10, opposite_share = 10;
  // Where above 0, variable 1 is the first literal of that share in 100 of
  // the clauses of two literals or more, and in no one-literal clause.
  int first_var_share = 0;
  // The clauses in 100 with a comment line before them.
  int comment_share = 0;
};

// A random instance made by recipe from rng.
generated_instance random_instance(std::mt19937 &rng, const instance_recipe &recipe = {});
// The largest variable that occurs in it (0 for none).
int32_t largest_variable(const generated_instance &instance);

enum class instance_format { cnf, wcnf, wcnf_2022 };
// The instance as the text of a file: "p cnf", "p wcnf" with top weight top
// (the weight its hard clauses are written with; none on the header line
// when top is 0), or the 2022 format without a header, where hard clauses
// begin with 'h'. One clause a line.
std::string instance_text(const generated_instance &instance, instance_format format,
                          int64_t top = 0);

// The element at i of a sequence, for a message: characters quoted with
// escapes, everything else as it prints.
template <class T> std::string element_text(const T &x) {
  std::ostringstream s;
  if constexpr (std::is_same_v<T, char>) {
    const unsigned char ch = static_cast<unsigned char>(x);
    if (ch >= 0x20 && ch < 0x7f && ch != '\\' && ch != '\'') {
      s << '\'' << x << '\'';
    } else {
      s << "'\\x" << std::hex << unsigned(ch) << '\'';
    }
  } else if constexpr (std::is_integral_v<T>) {
    s << +x;
  } else {
    s << x;
  }
  return s.str();
}

// Where got first differs from want, for a failure message that stays short
// however long they are: "" when they are equal, else the sizes and the first
// index at which they differ, with both elements there.
template <class Seq> std::string first_difference(const Seq &got, const Seq &want) {
  const size_t common = std::min(got.size(), want.size());
  size_t i = 0;
  while (i < common && got[i] == want[i])
    i++;
  if (i == common && got.size() == want.size())
    return "";
  std::string s = "got " + std::to_string(got.size()) + " elements, expected " +
                  std::to_string(want.size());
  if (i < common)
    return s + "; the first difference is at index " + std::to_string(i) + ": " +
           element_text(got[i]) + " where " + element_text(want[i]) + " was expected";
  return s + "; they agree up to index " + std::to_string(common);
}

// Where the shared benchmark instances are, or "" when none of the places
// looked at holds them. The places, in order: the folder the environment
// variable INITPRO_INSTANCES names, when it is set; ../shared/instances beside
// the source folder; and, when the source folder is a clone of a repository
// on this machine (its remote.origin.url a path), ../shared/instances beside
// that repository.
std::string instances_dir();
// The places instances_dir looks at, in order.
std::vector<std::string> instances_places();
// The folder a remote.origin.url names when it is a path on this machine,
// resolved against dir when relative; "" for a URL of another machine.
std::string local_origin(const std::string &url, const std::string &dir);
// True when the environment variable CI is "true".
bool in_ci();
// The message of a test that needs the shared instances and finds none.
std::string no_instances_message();

// Declares dir as the shared instances folder, or ends the test when there is
// none: skipped, saying where it looked, or failed where CI is "true", so
// that a checkout without the instances cannot pass by skipping.
#define INSTANCES_OR_SKIP(dir)                                                           \
  const std::string dir = instances_dir();                                               \
  if (dir.empty()) {                                                                     \
    if (in_ci())                                                                         \
      GTEST_FAIL() << no_instances_message();                                            \
    GTEST_SKIP() << no_instances_message();                                              \
  }
