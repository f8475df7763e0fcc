// Tests of the real initPro binary: tiny instances with the values they must
// give, broken inputs with their messages and statuses, warnings, the command
// line, standard streams, statistics, solution files that cannot be written
// and compressed input made with the gzip, bzip2 and xz command-line tools.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "test_util.h"

namespace {

const char *const usage_line = "usage: initPro [OPTIONS] INSTANCE SOLUTION";
const char *const vars_message =
    "c the number of variables exceeds MAX_VARS, please enlarge MAX_VARS.\n";
const char *const clauses_message =
    "c the number of clauses exceeds MAX_CLAUSES, please enlarge MAX_CLAUSES.\n";

// Runs the test body inside a directory, so that paths stay short and
// messages can be compared as the user would see them.
class inside {
public:
  explicit inside(const std::string &dir) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : "/";
    if (chdir(dir.c_str()) != 0)
      ADD_FAILURE() << "cannot enter " << dir;
  }
  ~inside() {
    if (chdir(old_.c_str()) != 0)
      ADD_FAILURE() << "cannot go back to " << old_;
  }

private:
  std::string old_;
};

struct solved {
  run_result run;
  bool written = false;
  std::string line; // the solution file's bytes when written
};

// Writes text to dir/in.cnf and runs options + {in.cnf, sol.txt} there.
solved solve(const temp_dir &dir, const std::string &text,
             std::vector<std::string> options = {}) {
  const std::string instance = dir.file("in.cnf"), solution = dir.file("sol.txt");
  write_file(instance, text);
  std::remove(solution.c_str());
  options.push_back(instance);
  options.push_back(solution);
  solved s;
  s.run = run_initpro(options);
  s.written = file_exists(solution);
  if (s.written)
    s.line = read_file(solution);
  return s;
}

// True when line is "SECONDS " followed by fields of 0, 1 or 2, each followed
// by one space, and nothing else.
bool well_formed(const std::string &line) {
  size_t i = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9')
    i++;
  if (i == 0 || i >= line.size() || line[i] != ' ')
    return false;
  for (i++; i < line.size(); i += 2)
    if (i + 1 >= line.size() || (line[i] != '0' && line[i] != '1' && line[i] != '2') ||
        line[i + 1] != ' ')
      return false;
  return true;
}

size_t count_values(const std::string &values, char value) {
  size_t n = 0;
  for (size_t i = 0; i < values.size(); i += 2)
    n += values[i] == value;
  return n;
}

// The "c NAME: VALUE" lines of --stats, by name.
std::map<std::string, std::string> stats_of(const std::string &err) {
  std::map<std::string, std::string> stats;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos)
      end = err.size();
    std::string line = err.substr(start, end - start);
    size_t colon = line.find(": ");
    if (line.rfind("c ", 0) == 0 && colon != std::string::npos)
      stats[line.substr(2, colon - 2)] = line.substr(colon + 2);
    start = end + 1;
  }
  return stats;
}

void shell(const std::string &command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// ------------------------------------------------------------ good instances

struct good_case {
  std::string name;
  std::string text;
  std::string values; // the solution line after its time field
};

TEST(CliValues, TinyInstancesGiveTheirValues) {
  const std::vector<good_case> cases = {
      // Overview chain: x1 (10) sets x2 (5), which sets x3 (1).
      {"weighted chain", "p wcnf 3 3 10\n10 1 0\n5 -1 2 0\n1 -2 3 0\n", "1 1 1 "},
      // x1 (10) leaves first; (-x1 2) turns into x2 against the queued -x2.
      {"heavier unit first", "p wcnf 2 3\n10 1 0\n1 -2 0\n5 -1 2 0\n", "1 2 "},
      // -x2 (10) leaves first; (-x1 2) turns into -x1 against the queued x1.
      {"weights 1 10 5", "p wcnf 2 3\n1 1 0\n10 -2 0\n5 -1 2 0\n", "2 0 "},
      // Equal weights leave as x1, x3, x2, x4: x3 is set and x2 conflicts.
      {"four tied units", "p cnf 4 5\n1 0\n2 0\n3 0\n4 0\n-2 -3 0\n", "1 2 1 1 "},
      // Five equal weights leave as x1, x3, x5, x2, x4: x3 beats x4, x5 beats x2.
      {"five tied units", "p cnf 5 7\n1 0\n2 0\n3 0\n4 0\n5 0\n-2 -5 0\n-3 -4 0\n",
       "1 2 1 2 1 "},
      // (x3) of weight 9 comes out of x1 and leaves before -x2 (1), so
      // (-x3 2) turns into x2 against the queued -x2.
      {"propagated unit overtakes", "p wcnf 3 4\n2 1 0\n1 -2 0\n9 -1 3 0\n9 -3 2 0\n",
       "1 2 1 "},
      // Three equal weights leave in file order: x2 is set and x3 conflicts.
      {"three tied units", "p cnf 3 4\n1 0\n2 0\n3 0\n-2 -3 0\n", "1 1 2 "},
      // x1 leaves first; (-x1 2) turns into x2 against the queued -x2.
      {"two tied units, x1 first", "p cnf 2 3\n1 0\n-2 0\n-1 2 0\n", "1 2 "},
      // -x2 leaves first; (-x1 2) turns into -x1 against the queued x1.
      {"two tied units, -x2 first", "p cnf 2 3\n-2 0\n1 0\n-1 2 0\n", "2 0 "},
      // x3 conflicts while reading and is never assigned: (-x3 1) stays whole.
      {"opposite units", "p cnf 3 3\n3 0\n-3 0\n-3 1 0\n", "2 2 2 "},
      {"the same unit twice", "p cnf 2 3\n1 0\n1 0\n-1 2 0\n", "1 1 "},
      // Setting x4 false leaves one live copy of x4, a unit against -x4.
      {"doubled literal against a unit", "p cnf 4 2\n4 4 0\n-4 0\n", "2 2 2 2 "},
      // Both -x1 copies go, the last x1 matches the queued sense: no conflict.
      {"x1 with (-x1 -x1 x1)", "p cnf 1 2\n1 0\n-1 -1 1 0\n", "1 "},
      // x1 = 0 leaves (x2 -x2); x2 = 1 removes -x2, never the true copy.
      {"false copy removed, not the first", "p wcnf 2 3\n10 -1 0\n5 2 0\n1 1 -2 2 0\n",
       "0 1 "},
      // The tautology is deleted when x1 is set false; x2 is never reached.
      {"tautology deleted", "p cnf 2 2\n1 -1 2 0\n-1 0\n", "0 2 "},
      {"no one-literal clause", "p cnf 3 2\n1 2 0\n-2 3 0\n", "2 2 2 "},
      {"doubled literal alone stays open", "p cnf 1 1\n1 1 0\n", "2 "},
      {"empty clause", "p cnf 2 3\n0\n1 0\n-1 2 0\n", "1 1 "},
      {"weighted empty clause", "p wcnf 1 2\n3 0\n2 1 0\n", "1 "},
      {"comment line among clauses", "p cnf 3 2\nc x\n1 0\n2 0\n", "1 1 2 "},
      // The comments hide "5 0" and "-2 0": the clauses are (1) and (-1 2).
      {"comments inside and after clauses",
       "p cnf 3 2\n1 0 c tail 5 0\n-1 c note -2 0\n2 0\n", "1 1 2 "},
      {"comments where weights begin", "p wcnf 2 2\nc a\n5 1 0\nc 9 -1 0\n3 -1 2 0\n",
       "1 1 "},
      {"CR LF line ends", "p cnf 3 2\r\n1 0\r\n-1 2 0\r\n", "1 1 2 "},
      {"CR LF weighted with comment", "p wcnf 2 2 9\r\nc hi\r\n9 1 0\r\n1 -1 2 0\r\n",
       "1 1 "},
      {"clause spanning lines", "p cnf 3 2\n1\n0 -1\n2\n0\n", "1 1 2 "},
      {"several clauses on a line", "p cnf 3 3\n1 0 -1 2 0 -2 3 0\n", "1 1 1 "},
      // Five header items: weighted, so "3 1 0" is (x1) of weight 3.
      {"p cnf with a top weight", "p cnf 3 2 100\n3 1 0\n2 -1 2 0\n", "1 1 2 "},
      {"p wcnf with four items", "p wcnf 3 2\n3 1 0\n2 -1 2 0\n", "1 1 2 "},
      // Unweighted: the same body is (3 1) and (2 -1 2), with no unit.
      {"p cnf unweighted", "p cnf 3 2\n3 1 0\n2 -1 2 0\n", "2 2 2 "},
      {"negative variable count", "p cnf -1 0\n", ""},
      {"blanks and tabs in the header", "p  cnf\t3 \t 2   \n 1 0\n\t-1\t2 0\n", "1 1 2 "},
      {"header line of a megabyte", "p cnf 2 1" + std::string(1 << 20, ' ') + "\n1 0\n",
       "1 2 "},
      // A 'p' a million characters into a preamble line starts no header.
      {"preamble line of two megabytes",
       "c" + std::string(999999, 'x') + "p cnf 1 1 " + std::string(1000000, 'y') +
           "\np cnf 2 1\n1 0\n",
       "1 2 "},
      {"preamble of comments and blank lines", "c one\n\nc p cnf 9 9\np cnf 2 1\n-2 0\n",
       "2 0 "},
      {"no variables", "p cnf 0 0\n", ""},
      {"no variables, empty clauses", "p cnf 0 2\n0\n0\n", ""},
      {"top weight beyond 32 bits",
       "p wcnf 2 2 1000000000000\n1000000000000 1 0\n1 -1 2 0\n", "1 1 "},
      // x1 (2^32) outweighs -x2 (1), so (-x1 2) hits the queued -x2.
      {"weight beyond 32 bits", "p wcnf 2 3\n1 -2 0\n4294967296 1 0\n0 -1 2 0\n", "1 2 "},
      // -x2 (1) outweighs x1 (-1), so (-x1 2) hits the queued x1.
      {"negative weight below positive", "p wcnf 2 3\n-1 1 0\n1 -2 0\n0 -1 2 0\n",
       "2 0 "},
      // -x2 (2^63 - 1) outweighs x1 (-2^63).
      {"extreme weights",
       "p wcnf 2 3\n-9223372036854775808 1 0\n9223372036854775807 -2 0\n0 -1 2 0\n",
       "2 0 "},
      {"largest top weight", "p wcnf 1 1 9223372036854775807\n9223372036854775807 1 0\n",
       "1 "},
      // Headerless: hard x1 sets x2 through the soft (-x1 2).
      {"headerless hard and soft", "h 1 0\n5 -1 2 0\n", "1 1 "},
      // Hard x1 leaves before the soft -x2 that came first in the file.
      {"headerless soft before hard",
       "c soft first\n4 -2 0\nc hard next\nh 1 0\nh -1 2 0\n", "1 2 "},
      // -x2 (0) outweighs x1 (-5); the line starting with '-' is a clause.
      {"headerless negative weights", "-5 1 0\n0 -2 0\n-3 -1 2 0\n", "2 0 "},
      {"headerless indented first clause", "c x\n\n   1 1 0\n", "1 "},
      {"headerless largest variable counts", "h 3 0\n", "2 2 1 "},
      {"headerless empty hard clause", "h 0\n1 2 0\n", "2 1 "},
      {"headerless comments and CR LF",
       "c a\r\nh 1 0 c tail\r\n  c indented\r\n2 -1 2 0\r\n", "1 1 "},
      // A soft weight of 2^63 - 1 ties with h; the tie keeps file order.
      {"headerless hard weight is 2^63-1", "9223372036854775807 -2 0\nh 1 0\nh -1 2 0\n",
       "2 0 "},
      {"headerless clause spanning lines", "h 1\n2 0\n", "2 2 "},
      {"headerless clauses on one line", "h 1 0 h -1 2 0\n", "1 1 "},
  };
  temp_dir dir;
  for (const good_case &c : cases) {
    SCOPED_TRACE(c.name);
    solved s = solve(dir, c.text);
    EXPECT_EQ(s.run.status, 0);
    EXPECT_EQ(s.run.out, "");
    EXPECT_EQ(s.run.err, "");
    ASSERT_TRUE(s.written);
    EXPECT_TRUE(well_formed(s.line)) << s.line;
    EXPECT_EQ(values_of(s.line), c.values);
    if (c.values.empty()) {
      EXPECT_EQ(s.line, "0 ");
    }
  }
}

// ------------------------------------------------------------- bad instances

struct bad_case {
  std::string name;
  std::string text;
  int status;
  // Status 1: the line must start with "c error: " + head and contain phrase.
  // Status 255: head is the whole of standard output.
  std::string head;
  std::string phrase;
};

TEST(CliErrors, BrokenInstancesAreRejected) {
  const std::string no_header = "bad.cnf: no header line";
  const std::vector<bad_case> cases = {
      {"literal x", "p cnf 2 2\n1 0\n2 x 0\n", 1,
       "bad.cnf:3: ", "expected a literal, found 'x'"},
      {"weight x", "p wcnf 2 2\n1 1 0\nx 2 0\n", 1,
       "bad.cnf:3: ", "expected a clause weight, found 'x'"},
      {"first weight x", "p wcnf 2 1\nx 1 0\n", 1,
       "bad.cnf:2: ", "expected a clause weight, found 'x'"},
      {"literal 12abc", "p cnf 2 1\n12abc 0\n", 1,
       "bad.cnf:2: ", "expected a literal, found '12abc'"},
      {"weight 12abc", "p wcnf 2 1\n12abc 1 0\n", 1,
       "bad.cnf:2: ", "expected a clause weight, found '12abc'"},
      {"lone minus", "p cnf 2 1\n1 - 0\n", 1,
       "bad.cnf:2: ", "expected a literal, found '-'"},
      {"h in a classic weighted file", "p wcnf 1 1\nh 1 0\n", 1,
       "bad.cnf:2: ", "expected a clause weight, found 'h'"},
      {"lines counted over comments and CR LF",
       "p cnf 2 2\r\nc one\r\n1 0\r\n\r\n2 y 0\r\n", 1,
       "bad.cnf:5: ", "expected a literal, found 'y'"},
      {"end inside a clause", "p cnf 3 2\n1 0\n2\n3\n\n\n", 1, "bad.cnf:4: ",
       "the input ends inside a clause: expected another literal or the closing 0"},
      {"end inside a clause without line break", "p cnf 1 1\n1", 1,
       "bad.cnf:2: ", "the input ends inside a clause"},
      {"end inside a weighted clause", "p wcnf 2 2\n1 1 0\n2\n-1\nc trailing comment\n",
       1, "bad.cnf:4: ", "the input ends inside a clause"},
      {"literal above the variables", "p cnf 3 1\n1 5 0\n", 1, "bad.cnf:2: ",
       "literal '5' names variable 5, but the header declares 3 variables"},
      {"negative literal above the variables", "p cnf 3 1\n1\n-4 0\n", 1, "bad.cnf:3: ",
       "literal '-4' names variable 4, but the header declares 3 variables"},
      {"largest literal above the variables", "p cnf 3 1\n2147483647 0\n", 1,
       "bad.cnf:2: ",
       "literal '2147483647' names variable 2147483647, but the header declares 3"},
      {"literal 2^31", "p cnf 3 1\n2147483648 0\n", 1,
       "bad.cnf:2: ", "literal '2147483648' is outside the signed 32-bit range"},
      {"literal -2^31", "p cnf 3 1\n-2147483648 0\n", 1,
       "bad.cnf:2: ", "literal '-2147483648' is outside the signed 32-bit range"},
      {"clause longer than the scratch buffer",
       "p cnf 1 1\n" + repeat("1 ", 1000011) + "0\n", 1, "bad.cnf:2: ", "literals"},
      {"weight 2^63", "p wcnf 1 1\n9223372036854775808 1 0\n", 1, "bad.cnf:2: ",
       "clause weight '9223372036854775808' is outside the signed 64-bit range"},
      {"weight -2^63-1", "p wcnf 1 2\n1 1 0\n-9223372036854775809 1 0\n", 1,
       "bad.cnf:3: ",
       "clause weight '-9223372036854775809' is outside the signed 64-bit range"},
      {"top weight 2^63", "p wcnf 1 1 9223372036854775808\n1 1 0\n", 1,
       "bad.cnf:1: the top weight ", "is outside the signed 64-bit range"},
      {"top weight -2^63-1", "p wcnf 1 1 -9223372036854775809\n1 1 0\n", 1,
       "bad.cnf:1: the top weight ", "is outside the signed 64-bit range"},
      {"variables below 32 bits", "p cnf -2147483649 1\n", 1,
       "bad.cnf:1: the number of variables ", "is below the signed 32-bit range"},
      {"clauses below 32 bits", "p cnf 1 -2147483649\n", 1,
       "bad.cnf:1: the number of clauses ", "is below the signed 32-bit range"},
      {"variables 2^31", "p cnf 2147483648 1\n", 255, vars_message, ""},
      {"variables 1000010", "p cnf 1000010 1\n1 0\n", 255, vars_message, ""},
      {"clauses 20000000", "p cnf 1 20000000\n1 0\n", 255, clauses_message, ""},
      {"clauses 2^31", "p cnf 1 2147483648\n", 255, clauses_message, ""},
      {"both counts too large", "p cnf 1000010 20000000\n", 255, vars_message, ""},
      {"both counts beyond 32 bits", "p cnf 9999999999 9999999999\n", 255, vars_message,
       ""},
      {"empty file", "", 1, no_header, ""},
      {"only comments", "c a\nc b\n\n", 1, no_header, ""},
      {"only an indented p line", " p cnf 1 1\n", 1, no_header, ""},
      {"headerless bad clause start", "h 1 0\nx 2 0\n", 1,
       "bad.cnf:2: ", "expected 'h' or a clause weight, found 'x'"},
      {"headerless p line after clauses", "1 1 0\np cnf 1 1\n", 1,
       "bad.cnf:2: ", "expected 'h' or a clause weight, found 'p'"},
      {"headerless weight 12abc", "12abc 1 0\n", 1,
       "bad.cnf:1: ", "expected 'h' or a clause weight, found '12abc'"},
      {"headerless end after h", "h 1 0\nh\n", 1, "bad.cnf:2: ",
       "the input ends after a clause weight: expected the clause's literals and its 0"},
      {"headerless end after a soft weight", "h 1 0\n7", 1,
       "bad.cnf:2: ", "the input ends after a clause weight"},
      {"headerless end inside a clause", "h 1 0\nh 1\n2\n", 1,
       "bad.cnf:3: ", "the input ends inside a clause"},
      {"headerless literal x", "h 1 x 0\n", 1,
       "bad.cnf:1: ", "expected a literal, found 'x'"},
      {"headerless literal 2^31", "h 1 0\nh 2147483648 0\n", 1,
       "bad.cnf:2: ", "literal '2147483648' is outside the signed 32-bit range"},
      {"headerless weight 2^63", "9223372036854775808 1 0\n", 1, "bad.cnf:1: ",
       "clause weight '9223372036854775808' is outside the signed 64-bit range"},
      {"headerless variable 1000010", "h 1 0\n1 -1000010 0\n", 255, vars_message, ""},
  };
  temp_dir dir;
  inside here(dir.path());
  for (const bad_case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file("bad.cnf", c.text);
    std::remove("sol.txt");
    run_result fresh = run_initpro({"bad.cnf", "sol.txt"});
    EXPECT_EQ(fresh.status, c.status);
    if (c.status == 255) {
      EXPECT_EQ(fresh.out, c.head);
    } else {
      EXPECT_EQ(fresh.out.rfind("c error: " + c.head, 0), 0u) << fresh.out;
      EXPECT_NE(fresh.out.find(c.phrase), std::string::npos) << fresh.out;
      EXPECT_EQ(fresh.out.find('\n'), fresh.out.size() - 1) << "one line: " << fresh.out;
    }
    EXPECT_EQ(fresh.err, "");
    EXPECT_FALSE(file_exists("sol.txt"));

    // A solution file already there keeps its bytes.
    write_file("sol.txt", "earlier bytes\n");
    run_result again = run_initpro({"bad.cnf", "sol.txt"});
    EXPECT_EQ(again.status, c.status);
    EXPECT_EQ(again.out, fresh.out);
    EXPECT_EQ(read_file("sol.txt"), "earlier bytes\n");
  }
}

TEST(CliErrors, InstanceThatCannotBeOpened) {
  temp_dir dir;
  inside here(dir.path());
  run_result r = run_initpro({"missing.cnf", "sol.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Invalid filename: missing.cnf\n");
  EXPECT_FALSE(file_exists("sol.txt"));

  write_file("sol.txt", "earlier bytes");
  r = run_initpro({"missing.cnf", "sol.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Invalid filename: missing.cnf\n");
  EXPECT_EQ(read_file("sol.txt"), "earlier bytes");

  // A directory opens but cannot be read as an instance.
  std::remove("sol.txt");
  ASSERT_EQ(mkdir("folder", 0755), 0);
  r = run_initpro({"folder", "sol.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.rfind("c error: folder: ", 0) == 0 ||
              r.out == "Invalid filename: folder\n")
      << r.out;
  EXPECT_FALSE(file_exists("sol.txt"));
}

// ------------------------------------------------------------------ warnings

struct short_case {
  std::string name;
  std::string text;
  std::string warning; // the whole of standard error
  std::string values;
};

TEST(CliWarnings, InputEndingAtAClauseBoundary) {
  const std::string prefix = "c warning: short.cnf: the header declares ";
  const std::vector<short_case> cases = {
      {"after a closing 0", "p cnf 3 9\n1 0\n-1 2 0\n", "9 clauses, the file holds 2",
       "1 1 2 "},
      {"after a weight", "p wcnf 2 3\n5 1 0\n7", "3 clauses, the file holds 1", "1 2 "},
      {"after a weight and a line break", "p wcnf 2 3\n5 1 0\n7\n",
       "3 clauses, the file holds 1", "1 2 "},
      {"after a comment", "p cnf 2 3\n1 0\nc end\n", "3 clauses, the file holds 1",
       "1 2 "},
      {"without a final line break", "p cnf 2 2\n-2 0", "2 clauses, the file holds 1",
       "2 0 "},
      {"right after the header", "p cnf 2 2\n", "2 clauses, the file holds 0", "2 2 "},
      {"largest capacities", "p cnf 1000009 19999999\n",
       "19999999 clauses, the file holds 0", repeat("2 ", 1000009)},
  };
  temp_dir dir;
  inside here(dir.path());
  for (const short_case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file("short.cnf", c.text);
    std::remove("sol.txt");
    run_result r = run_initpro({"short.cnf", "sol.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, prefix + c.warning + "\n");
    ASSERT_TRUE(file_exists("sol.txt"));
    std::string line = read_file("sol.txt");
    EXPECT_TRUE(well_formed(line));
    EXPECT_TRUE(values_of(line) == c.values) << "values differ";
  }
}

// -------------------------------------------------------------- command line

TEST(CliOptions, HelpAndVersion) {
  temp_dir dir;
  inside here(dir.path());
  write_file("in.cnf", "p cnf 1 1\n1 0\n");
  for (std::vector<std::string> args : {std::vector<std::string>{"-h"},
                                        {"--help"},
                                        {"--help", "in.cnf", "sol.txt"},
                                        {"--stats", "-h", "in.cnf", "sol.txt"}}) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    run_result r = run_initpro(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(std::string(usage_line) + "\n", 0), 0u) << r.out;
    for (const char *word :
         {"--help", "--version", "--stats", "gzip", "bzip2", "xz", "255"})
      EXPECT_NE(r.out.find(word), std::string::npos) << word;
    EXPECT_FALSE(file_exists("sol.txt"));
  }
  run_result r = run_initpro({"--version", "in.cnf", "sol.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "initPro 1.0.0\n");
  EXPECT_FALSE(file_exists("sol.txt"));
}

TEST(CliOptions, UsageErrors) {
  temp_dir dir;
  inside here(dir.path());
  write_file("in.cnf", "p cnf 1 1\n1 0\n");
  const std::string usage = std::string(usage_line) + "\n";
  struct usage_case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<usage_case> cases = {
      {{"-x", "in.cnf", "sol.txt"}, "c error: unknown option '-x'\n" + usage},
      {{"--stats", "--frobnicate", "in.cnf", "sol.txt"},
       "c error: unknown option '--frobnicate'\n" + usage},
      {{}, usage},
      {{"in.cnf"}, usage},
      {{"--stats", "in.cnf"}, usage},
      {{"--", "in.cnf"}, usage},
  };
  for (const usage_case &c : cases) {
    SCOPED_TRACE(c.out + std::to_string(c.args.size()) + " arguments");
    run_result r = run_initpro(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_FALSE(file_exists("sol.txt"));
  }
}

TEST(CliOptions, DoubleDashAndExtraArguments) {
  temp_dir dir;
  inside here(dir.path());
  const std::string chain =
      read_file(std::string(INITPRO_SOURCE_DIR) + "/tests/fixtures/chain.wcnf");
  ASSERT_FALSE(chain.empty());

  // After "--", names that look like options are paths.
  write_file("-h", chain);
  run_result r = run_initpro({"--", "-h", "--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(file_exists("--version"));
  EXPECT_EQ(values_of(read_file("--version")), "1 1 1 ");

  // Arguments after the two paths are ignored, options among them too.
  write_file("in.wcnf", chain);
  r = run_initpro({"in.wcnf", "sol.txt", "extra.txt", "--help", "-x"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(values_of(read_file("sol.txt")), "1 1 1 ");
  EXPECT_FALSE(file_exists("extra.txt"));
}

// ----------------------------------------------------------- standard streams

TEST(CliStreams, StandardInputAndOutput) {
  temp_dir dir;
  inside here(dir.path());
  const std::string chain =
      read_file(std::string(INITPRO_SOURCE_DIR) + "/tests/fixtures/chain.wcnf");
  write_file("in.wcnf", chain);

  run_result r = run_initpro({"-", "sol.txt"}, chain);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(values_of(read_file("sol.txt")), "1 1 1 ");

  // The solution line is all that standard output holds.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"in.wcnf", "-"}, {"-", "-"}, {"--stats", "-", "-"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    r = run_initpro(args, chain);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(well_formed(r.out)) << r.out;
    EXPECT_EQ(values_of(r.out), "1 1 1 ");
    if (args[0] == "--stats") {
      EXPECT_EQ(stats_of(r.err)["variables set true"], "3");
    } else {
      EXPECT_EQ(r.err, "");
    }
  }

  r = run_initpro({"-", "sol.txt"}, "p cnf 2 1\nx 0\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("c error: <stdin>:2: expected a literal, found 'x'", 0), 0u)
      << r.out;
}

TEST(CliStreams, MessagesGoToStandardErrorWhenTheSolutionIsOnStandardOutput) {
  temp_dir dir;
  inside here(dir.path());
  struct stream_case {
    std::string name;
    std::vector<std::string> args;
    std::string stdin_text;
    int status;
    std::string err; // the start of standard error
    std::string out; // the values on standard output, when status is 0
  };
  write_file("short.cnf", "p cnf 2 2\n1 0\n");
  const std::vector<stream_case> cases = {
      {"broken input",
       {"-", "-"},
       "p cnf 2 1\nx 0\n",
       1,
       "c error: <stdin>:2: expected a literal, found 'x'",
       ""},
      {"missing instance",
       {"missing.cnf", "-"},
       "",
       1,
       "Invalid filename: missing.cnf\n",
       ""},
      {"capacity", {"-", "-"}, "p cnf 1000010 1\n", 255, vars_message, ""},
      {"warning",
       {"short.cnf", "-"},
       "",
       0,
       "c warning: short.cnf: the header declares 2 clauses, the file holds 1\n",
       "1 2 "},
  };
  for (const stream_case &c : cases) {
    SCOPED_TRACE(c.name);
    run_result r = run_initpro(c.args, c.stdin_text);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(values_of(r.out), c.out);
    } else {
      EXPECT_EQ(r.out, "");
    }
  }
}

// ---------------------------------------------------------------- statistics

TEST(CliStats, CountsAgreeWithTheValues) {
  struct stats_case {
    std::string name;
    std::string text;
    std::string values;
    std::map<std::string, std::string> expected;
  };
  const std::vector<stats_case> cases = {
      // x1 leaves first and turns (-x1 2) into x2 against the queued -x2; -x3
      // sets x3; x4 and x5 are never reached.
      {"cnf with true, false, conflicting and open",
       "p cnf 5 5\n1 0\n-2 0\n-3 0\n-1 2 0\n4 5 0\n",
       "1 2 0 2 2 ",
       {{"kind", "cnf"},
        {"variables", "5"},
        {"clauses", "5"},
        {"literals", "7"},
        {"one-literal clauses", "3"},
        {"variables set true", "1"},
        {"variables set false", "1"},
        {"variables conflicting", "1"},
        {"variables open", "2"},
        {"clauses deleted as satisfied", "2"},
        {"clauses left with no live literal", "0"}}},
      // Setting x4 false empties (4 4) and turns its copy into a conflict.
      {"headerless with a clause left empty",
       "h 4 4 0\nh -4 0\n",
       "2 2 2 2 ",
       {{"kind", "wcnf 2022"},
        {"variables", "4"},
        {"clauses", "2"},
        {"variables set true", "0"},
        {"variables set false", "0"},
        {"variables conflicting", "1"},
        {"variables open", "3"},
        {"clauses deleted as satisfied", "1"},
        {"clauses left with no live literal", "1"}}},
      {"wcnf with an empty clause",
       "p wcnf 1 2\n3 0\n2 1 0\n",
       "1 ",
       {{"kind", "wcnf"},
        {"variables set true", "1"},
        {"variables conflicting", "0"},
        {"clauses deleted as satisfied", "1"},
        {"clauses left with no live literal", "1"}}},
  };
  temp_dir dir;
  for (const stats_case &c : cases) {
    SCOPED_TRACE(c.name);
    solved s = solve(dir, c.text, {"--stats"});
    EXPECT_EQ(s.run.status, 0);
    EXPECT_EQ(s.run.out, "");
    const std::string values = values_of(s.line);
    EXPECT_EQ(values, c.values);
    std::map<std::string, std::string> stats = stats_of(s.run.err);
    for (const auto &[name, value] : c.expected)
      EXPECT_EQ(stats[name], value) << name;
    EXPECT_EQ(stats["variables set true"], std::to_string(count_values(values, '1')));
    EXPECT_EQ(stats["variables set false"], std::to_string(count_values(values, '0')));
    EXPECT_EQ(std::stoul(stats["variables conflicting"]) +
                  std::stoul(stats["variables open"]),
              count_values(values, '2'));
    for (const char *phase : {"read seconds", "propagate seconds", "write seconds"})
      EXPECT_EQ(stats.count(phase), 1u) << phase;
  }
  // Without --stats standard error stays empty.
  solved quiet = solve(dir, cases[0].text);
  EXPECT_EQ(quiet.run.err, "");
}

// ------------------------------------------------------------ solution files

TEST(CliSolutionFile, PathsThatCannotBeWritten) {
  temp_dir dir;
  inside here(dir.path());
  write_file("in.cnf", "p cnf 2 1\n1 0\n");
  ASSERT_EQ(mkdir("folder", 0755), 0);
  struct sink_case {
    std::string path;
    std::string cause; // after "c error: PATH: "
  };
  const std::vector<sink_case> cases = {
      {"no/such/folder/sol.txt", "cannot open the solution file"},
      {"folder", "cannot open the solution file"},
      {"/dev/full", "cannot write the solution file"},
  };
  for (const sink_case &c : cases) {
    SCOPED_TRACE(c.path);
    run_result r = run_initpro({"in.cnf", c.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("c error: " + c.path + ": " + c.cause, 0), 0u) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  }
  EXPECT_FALSE(file_exists("no"));
  struct stat st;
  ASSERT_EQ(stat("folder", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(file_exists("folder/folder"));
}

// --------------------------------------------------------- compressed input

// Units x1 and -x5; propagation sets x2, x3 and x4; x6 is only in (6 6).
const char *const twin_text = "c compressed twin\n"
                              "p cnf 6 6\n"
                              "1 0\n"
                              "-1 2 0\n"
                              "c between clauses\n"
                              "-2 3 0\n"
                              "4 5 0\n"
                              "-5 0\n"
                              "6 6 0\n"
                              "% tail that is never read\n"
                              "0\n";
const char *const twin_values = "1 1 1 1 0 2 ";

struct packer {
  std::string tool;      // the command-line tool, also the name --stats gives
  std::string extension; // the file name ending it usually writes
};
const std::vector<packer> packers = {{"gzip", "gz"}, {"bzip2", "bz2"}, {"xz", "xz"}};

TEST(CliCompressed, DecodedByContentLikeThePlainFile) {
  temp_dir dir;
  inside here(dir.path());
  write_file("plain.cnf", twin_text);
  run_result plain = run_initpro({"--stats", "plain.cnf", "plain.sol"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(stats_of(plain.err)["kind"], "cnf");
  const std::string plain_values = values_of(read_file("plain.sol"));
  EXPECT_EQ(plain_values, twin_values);

  for (const packer &p : packers) {
    SCOPED_TRACE(p.tool);
    // The name says nothing: the first bytes decide.
    shell(p.tool + " -c plain.cnf > packed.txt");
    run_result r = run_initpro({"--stats", "packed.txt", "sol.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(stats_of(r.err)["kind"], "cnf, " + p.tool + " compressed");
    EXPECT_EQ(values_of(read_file("sol.txt")), plain_values);

    std::string packed = read_file("packed.txt");
    r = run_initpro({"-", "-"}, packed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(values_of(r.out), plain_values);

    // Plain text under a compressed name reads as plain text.
    write_file("plain." + p.extension, twin_text);
    r = run_initpro({"--stats", "plain." + p.extension, "sol.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(stats_of(r.err)["kind"], "cnf");
    EXPECT_EQ(values_of(read_file("sol.txt")), plain_values);
  }

  // A weighted headerless instance, compressed.
  write_file("new.wcnf", "c soft first\n4 -2 0\nh 1 0\nh -1 2 0\n");
  shell("xz -c new.wcnf > new.wcnf.xz");
  run_result r = run_initpro({"--stats", "new.wcnf.xz", "sol.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(stats_of(r.err)["kind"], "wcnf 2022, xz compressed");
  EXPECT_EQ(values_of(read_file("sol.txt")), "1 2 ");
}

TEST(CliCompressed, ConcatenatedStreamsDecodeWhole) {
  temp_dir dir;
  inside here(dir.path());
  const std::string text = twin_text;
  // The cut falls inside the token "-1" of the second clause.
  const size_t cut = text.find("-1 2 0") + 1;
  write_file("first.txt", text.substr(0, cut));
  write_file("second.txt", text.substr(cut));
  for (const packer &p : packers) {
    SCOPED_TRACE(p.tool);
    shell(p.tool + " -c first.txt > joined");
    shell(p.tool + " -c second.txt >> joined");
    std::remove("sol.txt");
    run_result r = run_initpro({"joined", "sol.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(values_of(read_file("sol.txt")), twin_values);
  }
}

TEST(CliCompressed, BrokenStreamsAreErrors) {
  temp_dir dir;
  inside here(dir.path());
  write_file("plain.cnf", twin_text);
  struct damage {
    std::string name;
    std::string phrase; // besides the format's name
    std::string (*apply)(std::string);
  };
  const std::vector<damage> damages = {
      {"a byte flipped in the middle", "",
       [](std::string s) {
         s[s.size() / 2] ^= 0x55;
         return s;
       }},
      // The check sum at the end covers text after the last declared clause.
      {"the last byte flipped", "",
       [](std::string s) {
         s.back() ^= 0x55;
         return s;
       }},
      {"cut in half", "truncated",
       [](std::string s) { return s.substr(0, s.size() / 2); }},
      {"the last byte missing", "truncated",
       [](std::string s) { return s.substr(0, s.size() - 1); }},
      {"garbage after the stream", "after the end",
       [](std::string s) { return s + "garbage\n"; }},
  };
  for (const packer &p : packers) {
    shell(p.tool + " -c plain.cnf > good.bin");
    const std::string good = read_file("good.bin");
    for (const damage &d : damages) {
      SCOPED_TRACE(p.tool + ": " + d.name);
      write_file("bad.bin", d.apply(good));
      std::remove("sol.txt");
      run_result r = run_initpro({"bad.bin", "sol.txt"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out.rfind("c error: bad.bin: ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find(p.tool), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(d.phrase), std::string::npos) << r.out;
      EXPECT_FALSE(file_exists("sol.txt"));

      r = run_initpro({"-", "sol.txt"}, d.apply(good));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out.rfind("c error: <stdin>: ", 0), 0u) << r.out;
      EXPECT_FALSE(file_exists("sol.txt"));
    }
  }
}

TEST(CliCompressed, LineNumbersCountDecompressedLines) {
  temp_dir dir;
  inside here(dir.path());
  write_file("plain.cnf", "c one\np cnf 2 2\n1 0\n\n2 x 0\n");
  for (const packer &p : packers) {
    SCOPED_TRACE(p.tool);
    shell(p.tool + " -c plain.cnf > bad.bin");
    run_result r = run_initpro({"bad.bin", "sol.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("c error: bad.bin:5: expected a literal, found 'x'", 0), 0u)
        << r.out;
    EXPECT_FALSE(file_exists("sol.txt"));
  }
}

} // namespace
