// Robustness of the real binary: inputs and environments that fail, numbers
// and shapes at and past every limit, memory that runs out, an instance at
// both capacities, and the inputs that fuzzing once found failing.
//
// A failed run must print one "c error:" line on standard output, end with
// status 1 (255 for a capacity) and leave no solution file; it must never end
// by a signal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "initPro/reader.h"
#include "input/byte_source.h"
#include "input/decode.h"
#include "propagation/propagation.h"
#include "state/state.h"
#include "test_util.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

struct spawned {
  int status = -1; // exit status, or 128 + signal number
  std::string out, err;
  long max_rss_kb = 0;
};

// Runs the binary with args and standard input from /dev/null, under an
// address-space limit of limit_bytes when it is not 0, and measures its peak
// resident memory.
spawned spawn(const std::vector<std::string> &args, size_t limit_bytes = 0) {
  temp_dir dir;
  const std::string out = dir.file("out"), err = dir.file("err");
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
      _exit(126);
    if (limit_bytes) {
      rlimit limit{limit_bytes, limit_bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(126);
    }
    std::vector<std::string> copy = args;
    std::vector<char *> argv{const_cast<char *>(INITPRO_BINARY)};
    for (std::string &a : copy)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(INITPRO_BINARY, argv.data());
    _exit(127);
  }
  spawned r;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.max_rss_kb = usage.ru_maxrss;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

bool starts_with(const std::string &s, const std::string &head) {
  return s.compare(0, head.size(), head) == 0;
}

// Expects a failed run: one "c error: " line that starts with prefix, the
// status, and the solution path still absent.
void expect_failure(const run_result &r, const std::string &prefix,
                    const std::string &solution, const std::string &what,
                    int status = 1) {
  EXPECT_EQ(r.status, status) << what << "\n" << r.out << r.err;
  EXPECT_TRUE(starts_with(r.out, prefix)) << what << ": " << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << what << ": " << r.out;
  EXPECT_FALSE(file_exists(solution)) << what;
}

TEST(RobustInput, InstancesThatCannotBeRead) {
  temp_dir dir;
  const std::string sol = dir.file("sol.txt");
  mkdir(dir.file("folder").c_str(), 0755);
  struct {
    std::string path, prefix;
  } cases[] = {
      // A directory is an instance that cannot be opened.
      {dir.file("folder"), "Invalid filename: " + dir.file("folder")},
      // Reading /proc/self/mem at offset 0 fails with an I/O error: an input
      // that fails while it is read.
      {"/proc/self/mem", "c error: /proc/self/mem: read failed: "},
      {dir.file("absent.cnf"), "Invalid filename: " + dir.file("absent.cnf")},
  };
  for (const auto &c : cases) {
    expect_failure(run_initpro({c.path, sol}), c.prefix, sol, c.path);
    // A solution file already there is left as it was.
    write_file(sol, "old");
    run_result r = run_initpro({c.path, sol});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(read_file(sol), "old") << c.path;
    unlink(sol.c_str());
  }
}

// Writes bytes into the FIFO at path in pieces of piece bytes, then closes
// it; on a thread, since opening a FIFO waits for its reader.
std::thread fifo_writer(const std::string &path, const std::string &bytes, size_t piece) {
  return std::thread([path, bytes, piece] {
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0)
      return;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      if (write(fd, bytes.data() + at, std::min(piece, bytes.size() - at)) < 0)
        break;
      if (piece < 16)
        usleep(200);
    }
    close(fd);
  });
}

TEST(RobustInput, FifoWhoseWriterStopsEarly) {
  temp_dir dir;
  const std::string fifo = dir.file("in.cnf"), sol = dir.file("sol.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string whole = "p cnf 3 3\n1 0\n-1 2 0\n-2 3 0\n";
  struct {
    std::string bytes;
    size_t piece;
    int status;
    std::string out_prefix, err, values;
  } cases[] = {
      // Whole, in pieces of one byte: tokens straddle the reads.
      {whole, 1, 0, "", "", "1 1 1 "},
      // Cut at a clause boundary: the missing clause is empty, with a warning.
      {"p cnf 3 3\n1 0\n-1 2 0\n", 4, 0, "",
       "c warning: " + fifo + ": the header declares 3 clauses, the file holds 2\n",
       "1 1 2 "},
      // Cut inside a clause: an error naming the line of its last literal.
      {"p cnf 3 3\n1 0\n-1 2", 4, 1,
       "c error: " + fifo + ":3: the input ends inside a clause", "", ""},
      // Cut inside the header's line, before any clause.
      {"p cnf 3 3", 4, 0, "",
       "c warning: " + fifo + ": the header declares 3 clauses, the file holds 0\n",
       "2 2 2 "},
      {"c only a comment", 4, 1, "c error: " + fifo + ": no header line", "", ""},
  };
  for (const auto &c : cases) {
    std::thread writer = fifo_writer(fifo, c.bytes, c.piece);
    run_result r = run_initpro({fifo, sol});
    writer.join();
    EXPECT_EQ(r.status, c.status) << c.bytes << "\n" << r.out << r.err;
    EXPECT_TRUE(starts_with(r.out, c.out_prefix)) << c.bytes << ": " << r.out;
    if (c.status == 0) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err) << c.bytes;
      EXPECT_EQ(values_of(read_file(sol)), c.values) << c.bytes;
    } else {
      EXPECT_FALSE(file_exists(sol)) << c.bytes;
    }
    unlink(sol.c_str());
  }
}

TEST(RobustOutput, SolutionPathsThatCannotBeWritten) {
  temp_dir dir;
  const std::string in = dir.file("in.cnf");
  write_file(in, "p cnf 2 1\n1 0\n");
  mkdir(dir.file("folder").c_str(), 0755);
  struct {
    std::string path, prefix;
  } cases[] = {
      {dir.file("folder"), "c error: " + dir.file("folder") +
                               ": cannot open the solution file: Is a directory"},
      {dir.file("missing/sol.txt"),
       "c error: " + dir.file("missing/sol.txt") +
           ": cannot open the solution file: No such file or directory"},
      {"/dev/full", "c error: /dev/full: cannot write the solution file: No space left "
                    "on device"},
  };
  for (const auto &c : cases) {
    run_result r = run_initpro({in, c.path});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.out, c.prefix + "\n") << c.path;
  }
  EXPECT_FALSE(file_exists(dir.file("missing")));
  struct stat st;
  ASSERT_EQ(stat(dir.file("folder").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Numbers at and past every limit, in every place a number stands. An empty
// out_prefix means success with the given values.
struct hostile_case {
  const char *name;
  std::string text;
  int status;
  std::string out_prefix; // for failures: the start of the error line
  std::string values;     // for successes: the values without the time field
};

// A string literal with its NUL bytes.
template <size_t n> std::string bytes(const char (&s)[n]) {
  return std::string(s, n - 1);
}

std::string zeros(size_t n) {
  return std::string(n, '0');
}

TEST(RobustNumbers, AtAndPastEveryLimit) {
  const std::string e = "c error: <stdin>:";
  const std::string lit32 = " is outside the signed 32-bit range";
  const std::string vars_full =
      "c the number of variables exceeds MAX_VARS, please enlarge MAX_VARS.\n";
  const std::string clauses_full =
      "c the number of clauses exceeds MAX_CLAUSES, please enlarge MAX_CLAUSES.\n";
  const std::string thousand = std::string(1000, '9');
  const hostile_case cases[] = {
      // Literals: the variable number must fit and lie within the header.
      {"literal 2^31-1", "p cnf 1 1\n2147483647 0\n", 1,
       e + "2: literal '2147483647' names variable 2147483647, but the header declares 1 "
           "variables",
       ""},
      {"literal -(2^31-1)", "p cnf 1 1\n-2147483647 0\n", 1,
       e + "2: literal '-2147483647' names variable 2147483647", ""},
      {"literal 2^31", "p cnf 1 1\n2147483648 0\n", 1,
       e + "2: literal '2147483648'" + lit32, ""},
      {"literal -2^31", "p cnf 1 1\n-2147483648 0\n", 1,
       e + "2: literal '-2147483648'" + lit32, ""},
      {"literal -2^31-1", "p cnf 1 1\n-2147483649 0\n", 1,
       e + "2: literal '-2147483649'" + lit32, ""},
      {"literal 2^63-1", "p cnf 1 1\n9223372036854775807 0\n", 1,
       e + "2: literal '9223372036854775807'" + lit32, ""},
      {"literal 2^63", "p cnf 1 1\n9223372036854775808 0\n", 1,
       e + "2: literal '9223372036854775808'" + lit32, ""},
      {"literal 2^63+1", "p cnf 1 1\n9223372036854775809 0\n", 1,
       e + "2: literal '9223372036854775809'" + lit32, ""},
      {"literal -2^63", "p cnf 1 1\n-9223372036854775808 0\n", 1,
       e + "2: literal '-9223372036854775808'" + lit32, ""},
      {"literal -2^63+1", "p cnf 1 1\n-9223372036854775807 0\n", 1,
       e + "2: literal '-9223372036854775807'" + lit32, ""},
      {"literal -2^63-1", "p cnf 1 1\n-9223372036854775809 0\n", 1,
       e + "2: literal '-9223372036854775809'" + lit32, ""},
      {"literal of 1000 digits", "p cnf 1 1\n" + thousand + " 0\n", 1,
       e + "2: literal '9999999999", ""},
      {"literal 1 behind 999 zeros", "p cnf 1 1\n" + zeros(999) + "1 0\n", 0, "", "1 "},
      {"leading zeros", "p cnf 007 002\n007 0\n-0005 0\n", 0, "", "2 2 2 2 0 2 1 "},
      {"plus signs", "p cnf +5 +1\n+5 0\n", 0, "", "2 2 2 2 1 "},
      {"-0 and +0 end a clause", "p cnf 2 2\n1 -0\n-2 +0\n", 0, "", "1 0 "},
      // Weights: signed 64-bit, checked.
      // (x1) against (~x2), then (~x1 | x2): the heavier unit is assigned
      // first and the other variable ends conflicting, so the values show
      // which weight ranked higher.
      {"weight 2^63-1 outranks 2^63-2",
       "p wcnf 2 3\n9223372036854775807 1 0\n9223372036854775806 -2 0\n5 -1 2 0\n", 0, "",
       "1 2 "},
      {"weight -2^63 ranks below -2^63+1",
       "p wcnf 2 3\n-9223372036854775808 1 0\n-9223372036854775807 -2 0\n5 -1 2 0\n", 0,
       "", "2 0 "},
      {"weight 2^31 outranks 2^31-1",
       "p wcnf 2 3\n2147483648 1 0\n2147483647 -2 0\n5 -1 2 0\n", 0, "", "1 2 "},
      {"weight 2^32+1 outranks 2", "p wcnf 2 3\n4294967297 1 0\n2 -2 0\n5 -1 2 0\n", 0,
       "", "1 2 "},
      {"weight 2^63", "p wcnf 1 1\n9223372036854775808 1 0\n", 1,
       e + "2: clause weight '9223372036854775808' is outside the signed 64-bit range",
       ""},
      {"weight -2^63-1", "p wcnf 1 1\n-9223372036854775809 1 0\n", 1,
       e + "2: clause weight '-9223372036854775809' is outside the signed 64-bit range",
       ""},
      {"weight 2^63+1", "p wcnf 1 1\n9223372036854775809 1 0\n", 1,
       e + "2: clause weight '9223372036854775809' is outside the signed 64-bit range",
       ""},
      {"weight of 1000 digits", "p wcnf 1 1\n" + thousand + " 1 0\n", 1,
       e + "2: clause weight '9999999999", ""},
      {"headerless weight 2^63", "h 1 0\n9223372036854775808 -1 0\n", 1,
       e + "2: clause weight '9223372036854775808' is outside the signed 64-bit range",
       ""},
      {"headerless weight -2^63", "-9223372036854775808 1 0\n", 0, "", "1 "},
      // Top weights: signed 64-bit, checked.
      {"top 2^63-1", "p wcnf 1 1 9223372036854775807\n1 1 0\n", 0, "", "1 "},
      {"top -2^63", "p wcnf 1 1 -9223372036854775808\n1 1 0\n", 0, "", "1 "},
      {"top -2^63+1 and 2^31",
       "p wcnf 1 2 -9223372036854775807\n2147483648 1 0\n1 -1 0\n", 0, "", "2 "},
      {"top 2^63+1", "p wcnf 1 1 9223372036854775809\n1 1 0\n", 1,
       e + "1: the top weight '9223372036854775809' is outside the signed 64-bit range",
       ""},
      {"top 2^63", "p wcnf 1 1 9223372036854775808\n1 1 0\n", 1,
       e + "1: the top weight '9223372036854775808' is outside the signed 64-bit range",
       ""},
      {"top -2^63-1", "p wcnf 1 1 -9223372036854775809\n1 1 0\n", 1,
       e + "1: the top weight '-9223372036854775809' is outside the signed 64-bit range",
       ""},
      {"top of 1000 digits", "p wcnf 1 1 " + thousand + "\n1 1 0\n", 1,
       e + "1: the top weight '9999999999", ""},
      // Counts: above the 32-bit range a capacity, below it an error, a
      // negative count in it counts as 0.
      {"vars 2^31-1", "p cnf 2147483647 1\n1 0\n", 255, vars_full, ""},
      {"vars 2^31", "p cnf 2147483648 1\n1 0\n", 255, vars_full, ""},
      {"vars 2^31+1", "p cnf 2147483649 1\n1 0\n", 255, vars_full, ""},
      {"vars 2^63", "p cnf 9223372036854775808 0\n", 255, vars_full, ""},
      {"vars of 1000 digits", "p cnf " + thousand + " 1\n", 255, vars_full, ""},
      {"vars and clauses 2^63+1", "p cnf 9223372036854775809 9223372036854775809\n", 255,
       vars_full, ""},
      {"clauses 2^31", "p cnf 1 2147483648\n", 255, clauses_full, ""},
      {"clauses 2^31-1", "p cnf 1 2147483647\n", 255, clauses_full, ""},
      {"clauses 2^63-1", "p cnf 1 9223372036854775807\n", 255, clauses_full, ""},
      {"vars -2^31", "p cnf -2147483648 0\n", 0, "", ""},
      {"clauses -2^31", "p cnf 2 -2147483648\n1 0\n", 0, "", "2 2 "},
      {"clauses -2^31+1", "p cnf 2 -2147483647\n1 0\n", 0, "", "2 2 "},
      {"vars -2^63+1", "p cnf -9223372036854775807 0\n", 1,
       e + "1: the number of variables '-9223372036854775807' is below the signed 32-bit "
           "range",
       ""},
      {"vars -2^31-1", "p cnf -2147483649 0\n", 1,
       e + "1: the number of variables '-2147483649' is below the signed 32-bit range",
       ""},
      {"clauses -2^63", "p cnf 1 -9223372036854775808\n", 1,
       e + "1: the number of clauses '-9223372036854775808' is below the signed 32-bit "
           "range",
       ""},
      {"clauses -2^63-1", "p cnf 1 -9223372036854775809\n", 1,
       e + "1: the number of clauses '-9223372036854775809' is below the signed 32-bit "
           "range",
       ""},
      {"vars of minus 1000 digits", "p cnf -" + thousand + " 1\n", 1,
       e + "1: the number of variables '-9999999999", ""},
  };
  temp_dir dir;
  for (const hostile_case &c : cases) {
    run_result r = run_initpro({"-", "-"}, c.text);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
    if (c.status == 0) {
      EXPECT_EQ(values_of(r.out), c.values) << c.name;
      EXPECT_EQ(r.err, "") << c.name;
    } else {
      // With the solution on standard output the message goes to standard
      // error, and the solution stays empty.
      EXPECT_EQ(r.out, "") << c.name;
      EXPECT_TRUE(starts_with(r.err, c.out_prefix)) << c.name << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1)
          << c.name << ": " << r.err;
    }
  }
}

// 1 to n, as literals separated by sep.
std::string literals_up_to(int n, const std::string &sep) {
  std::string s;
  s.reserve(size_t(n) * (7 + sep.size()));
  for (int v = 1; v <= n; v++)
    s += std::to_string(v) + sep;
  return s;
}

TEST(RobustShapes, LongLinesHugeWordsAndStrangeBytes) {
  const size_t mb = size_t(1) << 20;
  const std::string e = "c error: <stdin>:";
  const std::string million = literals_up_to(1000000, " ");
  const std::string all_open = repeat("2 ", 999999);
  const hostile_case cases[] = {
      {"header word of a megabyte", "p" + std::string(mb, 'x') + " cnf 2 1\n-2 0\n", 0,
       "", "2 0 "},
      {"preamble line of 10 MB", "c " + std::string(10 * mb, 'y') + "\np cnf 1 1\n1 0\n",
       0, "", "1 "},
      {"comment line of 10 MB among the clauses",
       "p cnf 2 2\n1 0\nc " + std::string(10 * mb, 'y') + "\n-2 0\n", 0, "", "1 0 "},
      {"header line of 10 MB", "p cnf 1 1" + std::string(10 * mb, ' ') + "7\n-1 0\n", 0,
       "", "2 "},
      // 1,000,000 distinct variables in one clause line of over 10 MB; (-1)
      // leaves the long clause with 999,999 open literals.
      {"a million literals in one 10 MB line",
       "p cnf 1000000 2\n" + million + std::string(4 * mb, '\t') + "0\n-1 0\n", 0, "",
       "0 " + all_open},
      {"a million literals, headerless", "h " + million + "0\n3 -1 0\n", 0, "",
       "0 " + all_open},
      {"more literals than a clause can hold",
       "p cnf 1 1\n" + repeat("1 ", 1000011) + "0\n", 1,
       e + "2: a clause holds more than ", ""},
      {"only comments", "c one\nc two\n\nc three\n", 1,
       "c error: <stdin>: no header line", ""},
      {"nothing at all", "", 1, "c error: <stdin>: no header line", ""},
      {"NUL bytes in the preamble", bytes("c \0 x\n\0\np cnf 1 1\n1 0\n"), 0, "", "1 "},
      {"NUL byte as a literal", bytes("p cnf 2 1\n1 \0 0\n"), 1,
       e + "2: expected a literal, found '\\x00'", ""},
      {"NUL byte inside a literal", bytes("p cnf 2 1\n1\0002 0\n"), 1,
       e + "2: expected a literal, found '1\\x002'", ""},
      {"invalid UTF-8 in comments", "c \xff\xfe\xc3\x28\np cnf 1 1\nc \xe2\x82\n1 0\n", 0,
       "", "1 "},
      {"invalid UTF-8 as a literal", "p cnf 1 1\n\xc3\x28 0\n", 1,
       e + "2: expected a literal, found '\\xc3('", ""},
      {"invalid UTF-8 as a weight", "p wcnf 1 1\n\xff 1 0\n", 1,
       e + "2: expected a clause weight, found '\\xff'", ""},
  };
  for (const hostile_case &c : cases) {
    run_result r = run_initpro({"-", "-"}, c.text);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    if (c.status == 0) {
      EXPECT_TRUE(values_of(r.out) == c.values)
          << c.name << ": " << r.out.substr(0, 80) << "...";
      EXPECT_EQ(r.err, "") << c.name;
    } else {
      EXPECT_EQ(r.out, "") << c.name;
      EXPECT_TRUE(starts_with(r.err, c.out_prefix)) << c.name << ": " << r.err;
    }
  }
}

// Writes a plain instance of clauses clauses over vars variables, each of
// width literals, fast.
void write_instance(const std::string &path, int32_t vars, int64_t clauses, int width,
                    bool chain) {
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::vector<char> buf(size_t(1) << 22);
  std::setvbuf(f, buf.data(), _IOFBF, buf.size());
  std::fprintf(f, "p cnf %d %lld\n", vars, static_cast<long long>(clauses));
  char line[256];
  uint64_t state = 88172645463325252ull;
  auto put_number = [](char *p, int64_t v) {
    char digits[24];
    int n = 0;
    bool negative = v < 0;
    uint64_t m = negative ? uint64_t(-v) : uint64_t(v);
    do
      digits[n++] = char('0' + m % 10);
    while ((m /= 10) != 0);
    char *q = p;
    if (negative)
      *q++ = '-';
    while (n > 0)
      *q++ = digits[--n];
    *q++ = ' ';
    return q;
  };
  for (int64_t c = 0; c < clauses; c++) {
    char *p = line;
    if (chain) {
      // (x1), then the implications x_a -> x_(a+1) round and round.
      if (c == 0) {
        p = put_number(p, 1);
      } else {
        int32_t a = int32_t((c - 1) % (vars - 1)) + 1;
        p = put_number(p, -a);
        p = put_number(p, a + 1);
      }
    } else {
      for (int k = 0; k < width; k++) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        int64_t v = int64_t(state % uint64_t(vars)) + 1;
        p = put_number(p, (state >> 40) & 1 ? v : -v);
      }
    }
    *p++ = '0';
    *p++ = '\n';
    std::fwrite(line, 1, size_t(p - line), f);
  }
  ASSERT_EQ(std::fclose(f), 0);
}

// The smallest address-space limit, to a mebibyte, at which path is read
// with status 0.
size_t smallest_limit(const std::string &path, const std::string &sol) {
  size_t lo = size_t(16) << 20, hi = size_t(4) << 30;
  EXPECT_EQ(spawn({path, sol}, hi).status, 0);
  while (hi - lo > (size_t(1) << 20)) {
    size_t mid = lo + (hi - lo) / 2;
    (spawn({path, sol}, mid).status == 0 ? hi : lo) = mid;
  }
  return hi;
}

TEST(RobustMemory, OutOfMemoryIsAnErrorNeverASignal) {
  if (sanitized)
    GTEST_SKIP() << "AddressSanitizer needs more address space than any limit here";
  temp_dir dir;
  const std::string tiny = dir.file("tiny.cnf"), tiny_gz = dir.file("tiny.cnf.gz");
  const std::string big = dir.file("big.cnf"), sol = dir.file("sol.txt");
  write_file(tiny, "p cnf 3 3\n1 0\n-1 2 0\n-2 -3 0\n");
  ASSERT_EQ(std::system(("gzip -c '" + tiny + "' > '" + tiny_gz + "'").c_str()), 0);
  // Large enough for the threads that count and scatter the occurrences.
  write_instance(big, 100000, 300000, 15, false);

  const size_t mib = size_t(1) << 20;
  const size_t base = smallest_limit(tiny, sol);
  struct {
    std::string path;
    size_t from, to, step;
  } sweeps[] = {
      {tiny, base - 48 * mib, base + 64 * mib, mib},
      {tiny_gz, base - 48 * mib, base + 64 * mib, mib},
      {big, base - 8 * mib, base + 160 * mib, 2 * mib},
  };
  for (const auto &s : sweeps) {
    int failed = 0, succeeded = 0;
    for (size_t limit = s.from; limit <= s.to; limit += s.step) {
      unlink(sol.c_str());
      spawned r = spawn({s.path, sol}, limit);
      const std::string what = s.path + " under " + std::to_string(limit / 1024) + " KiB";
      if (r.status == 0) {
        succeeded++;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_TRUE(file_exists(sol)) << what;
        continue;
      }
      failed++;
      EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
      EXPECT_TRUE(starts_with(r.out, "c error: out of memory")) << what << ": " << r.out;
      EXPECT_FALSE(file_exists(sol)) << what;
    }
    // Each sweep spans both outcomes; for the large instance, limits at which
    // the tables fit but its arenas do not.
    EXPECT_GT(failed, 0) << s.path;
    EXPECT_GT(succeeded, 0) << s.path;
  }
  EXPECT_EQ(spawn({big, sol}, base).status, 1);
}

// An instance at both capacities at once: 1,000,009 variables and 19,999,999
// clauses, (x1) and a chain of implications that sets every variable true.
// About 340 MB of text in the temporary directory; a few seconds in an
// optimized build, minutes in a sanitized one, which therefore runs it only
// when INITPRO_BIG_TESTS=1.
TEST(RobustCapacity, BothCapacitiesAtOnce) {
  const char *big = std::getenv("INITPRO_BIG_TESTS");
  if (sanitized && !(big && std::string(big) == "1"))
    GTEST_SKIP() << "sanitized build: set INITPRO_BIG_TESTS=1 to run it";
  temp_dir dir;
  const std::string in = dir.file("full.cnf"), sol = dir.file("sol.txt");
  const int32_t vars = MAX_VARS - 1;
  const int64_t clauses = MAX_CLAUSES - 1;
  write_instance(in, vars, clauses, 2, true);
  struct timeval started, ended;
  gettimeofday(&started, nullptr);
  spawned r = spawn({"--stats", in, sol});
  gettimeofday(&ended, nullptr);
  const double seconds = double(ended.tv_sec - started.tv_sec) +
                         double(ended.tv_usec - started.tv_usec) / 1e6;
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("c variables set true: " + std::to_string(vars) + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(values_of(read_file(sol)), repeat("1 ", size_t(vars)));
  std::printf("  %d variables, %lld clauses: %.1f s, peak resident memory %ld MiB\n",
              vars, static_cast<long long>(clauses), seconds, r.max_rss_kb / 1024);
}

// The inputs that fuzzing once found failing: each must now read (or fail)
// cleanly in process, with a reset afterwards that leaves nothing behind, and
// through the binary end with a status and never a signal.
TEST(RobustFuzzFixtures, SavedInputsReplay) {
  const std::string dir_path = std::string(INITPRO_SOURCE_DIR) + "/tests/fixtures/fuzz";
  const std::vector<std::string> names = files_in(dir_path);
  ASSERT_FALSE(names.empty());
  temp_dir dir;
  const std::string sol = dir.file("sol.txt");
  for (const std::string &name : names) {
    const std::string path = dir_path + "/" + name;
    const std::string bytes = read_file(path);

    reset_state();
    compression packing = compression::none;
    std::unique_ptr<byte_source> source = open_decoded(
        std::make_unique<memory_source>(bytes.data(), bytes.size()), &packing);
    read_report report = read_instance(*source, name);
    if (report.outcome == read_report::ok)
      preprocess();
    reset_state();
    // The tables are clean again: a small instance reads as in a fresh process.
    ASSERT_EQ(read_text("p cnf 2 2\n1 0\n-1 -2 0\n").outcome, read_report::ok) << name;
    preprocess();
    EXPECT_EQ(values(), (std::vector<int>{1, 0})) << name;
    reset_state();

    unlink(sol.c_str());
    run_result r = run_initpro({path, sol});
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 255)
        << name << ": status " << r.status << "\n"
        << r.out << r.err;
    EXPECT_EQ(file_exists(sol), r.status == 0) << name;
    if (r.status == 1) {
      EXPECT_TRUE(starts_with(r.out, "c error: ")) << name << ": " << r.out;
    }
  }
}

} // namespace
