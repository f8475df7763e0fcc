// Robustness of the real binary: inputs and environments that fail, memory
// that runs out and an instance at both capacities. Numbers and shapes at and
// past every limit are rows of the case tables (cases.h), and the inputs that
// fuzzing once found failing are replayed with them (cases_test.cpp).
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
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    exec_initpro(args);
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
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  const auto cannot_open = [](const std::string &path, const std::string &reason) {
    return "c error: " + path + ": cannot open the instance file: " + reason + "\n";
  };
  struct {
    std::string path, prefix;
    bool whole;      // prefix is the whole of standard output
    std::string err; // the whole of standard error
  } cases[] = {
      // A directory is an instance that cannot be opened.
      {dir.file("folder"), "Invalid filename: " + dir.file("folder") + "\n", true,
       cannot_open(dir.file("folder"), "Is a directory")},
      // Reading /proc/self/mem at offset 0 fails with an I/O error: an input
      // that fails while it is read.
      {"/proc/self/mem", "c error: /proc/self/mem: read failed: ", false, ""},
      {dir.file("absent.cnf"), "Invalid filename: " + dir.file("absent.cnf") + "\n", true,
       cannot_open(dir.file("absent.cnf"), "No such file or directory")},
  };
  for (const auto &c : cases) {
    const run_result r = run_initpro({c.path, sol});
    expect_failure(r, c.prefix, sol, c.path);
    if (c.whole) {
      EXPECT_EQ(r.out, c.prefix);
    }
    EXPECT_EQ(r.err, c.err) << c.path;
    // A solution already there, which the run would replace, is left as it was.
    write_file(sol, "7 1 0 2 ");
    const run_result again = run_initpro({c.path, sol});
    EXPECT_EQ(again.status, 1) << c.path;
    EXPECT_EQ(again.out, r.out) << c.path;
    EXPECT_EQ(read_file(sol), "7 1 0 2 ") << c.path;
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
      const std::string line = read_file(sol);
      EXPECT_EQ(solution_fault(line, 3), "") << c.bytes;
      EXPECT_EQ(values_of(line), c.values) << c.bytes;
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
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  struct {
    std::string path, out;
  } cases[] = {
      {dir.file("folder"), "c error: " + dir.file("folder") +
                               ": cannot open the solution file: Is a directory\n"},
      {dir.file("missing/sol.txt"),
       "c error: " + dir.file("missing/sol.txt") +
           ": cannot open the solution file: No such file or directory\n"},
      {"/dev/full", "c error: /dev/full: cannot write the solution file: No space left "
                    "on device\n"},
      // Regular files that hold something other than a solution are kept.
      {dir.file("other.cnf"),
       "c error: " + dir.file("other.cnf") +
           ": this file holds something other than a solution, so it is kept: it begins "
           "'p cnf 2 1\\x0a1 0\\x0a' (-f or --force replaces it anyway)\n"},
      {dir.file("minisat.out"),
       "c error: " + dir.file("minisat.out") +
           ": this file holds something other than a solution, so it is kept: it begins "
           "'UNSAT\\x0a' (-f or --force replaces it anyway)\n"},
      {dir.file("notes.txt"),
       "c error: " + dir.file("notes.txt") +
           ": this file holds something other than a solution, so it is kept: it begins "
           "'0 1 1 and then the notes of a long day a...' (-f or --force replaces it "
           "anyway)\n"},
  };
  write_file(dir.file("other.cnf"), "p cnf 2 1\n1 0\n");
  write_file(dir.file("minisat.out"), "UNSAT\n");
  write_file(dir.file("notes.txt"),
             "0 1 1 and then the notes of a long day at the desk\n");
  const std::vector<std::string> files = all_files_in(dir.path());
  std::vector<std::string> contents;
  for (const std::string &name : files)
    contents.push_back(read_file(dir.file(name)));
  for (const auto &c : cases) {
    const run_result r = run_initpro({in, c.path});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.out, c.out) << c.path;
    EXPECT_EQ(r.err, "") << c.path;
  }
  // Nothing lost.
  EXPECT_EQ(all_files_in(dir.path()), files);
  for (size_t k = 0; k < files.size(); k++)
    EXPECT_EQ(read_file(dir.file(files[k])), contents[k]) << files[k];
  // Nothing is made on the way: no folder, and nothing inside the one that
  // stood where the solution should go.
  EXPECT_FALSE(file_exists(dir.file("missing")));
  struct stat st;
  ASSERT_EQ(stat(dir.file("folder").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(files_in(dir.file("folder")).empty());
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
  const std::string line = read_file(sol);
  EXPECT_EQ(solution_fault(line, vars), "");
  EXPECT_EQ(values_difference(values_of(line), repeat("1 ", size_t(vars))), "");
  std::printf("  %d variables, %lld clauses: %.1f s, peak resident memory %ld MiB\n",
              vars, static_cast<long long>(clauses), seconds, r.max_rss_kb / 1024);
}

} // namespace
