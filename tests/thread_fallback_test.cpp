// Without helper threads: when none can be started (a process limit, as
// ulimit -u sets), every part that uses one (reading ahead of a decoder, xz's
// own workers, the follower, the second part of a split read and the second
// scatter thread) does its work on the main thread, with the same values,
// and nothing is reported as running out of memory.
//
// The limit is RLIMIT_NPROC at 1 in a child process. Root is exempt from it,
// so a test that runs as root drops the child to an unprivileged user first;
// where threads still start under the limit, or where that user cannot run
// the binary, the tests are skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <grp.h>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "compressed.h"
#include "input/byte_source.h"
#include "input/read_ahead.h"
#include "test_util.h"

namespace {

// Leaves this process unable to start a thread or a process. Runs in a child
// just before it starts the binary, or in place of it; ends the child with
// status 125 when the limit cannot be set.
void without_threads() {
  if (geteuid() == 0) {
    constexpr uid_t nobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
      _exit(125);
  }
  const rlimit one{1, 1};
  if (setrlimit(RLIMIT_NPROC, &one) != 0)
    _exit(125);
  // LeakSanitizer checks at exit from a thread of its own.
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
}

// Runs check in a child process without threads; its status.
int in_child_without_threads(int (*check)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    without_threads();
    _exit(check());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// 0 when a thread cannot be started and the binary can be, 1 when a thread
// still starts, 2 when the binary cannot (its folder closed to the user).
int limit_check() {
  try {
    std::thread([] {}).join();
    return 1;
  } catch (const std::system_error &) {
    return access(INITPRO_BINARY, X_OK) == 0 ? 0 : 2;
  }
}

// Why the tests cannot run here, or "".
std::string no_limit_here() {
  switch (in_child_without_threads(limit_check)) {
  case 0:
    return "";
  case 2:
    return "the unprivileged user cannot run " + std::string(INITPRO_BINARY);
  default:
    return "threads still start under RLIMIT_NPROC here";
  }
}

// A folder the unprivileged user may read.
std::string shared_folder(const temp_dir &dir) {
  chmod(dir.path().c_str(), 0755);
  return dir.path();
}

// The --stats lines without the seconds, which differ from run to run.
std::string counts_of(const std::string &err) {
  std::string counts;
  for (const std::string &line : lines_of(err))
    if (line.find("seconds") == std::string::npos)
      counts += line + "\n";
  return counts;
}

// (x1), the chain x1 -> x2 -> ... -> x999, then random three-literal clauses
// over the same variables until there are literals literals: every value is
// set, and the clauses each end satisfied or falsified.
std::string chained_instance(size_t literals) {
  std::mt19937 rng(7);
  const int vars = 999;
  std::string body = "1 0\n";
  size_t clauses = 1, count = 1;
  for (int a = 1; a < vars; a++, clauses++, count += 2)
    body += "-" + std::to_string(a) + " " + std::to_string(a + 1) + " 0\n";
  for (; count < literals; clauses++, count += 3) {
    for (int k = 0; k < 3; k++)
      body += (rng() % 2 ? "-" : "") + std::to_string(1 + rng() % vars) + " ";
    body += "0\n";
  }
  return "p cnf " + std::to_string(vars) + " " + std::to_string(clauses) + "\n" + body;
}

struct fallback_case {
  std::string name;
  std::string file;
  std::string make; // shell command that makes file from plain.cnf, or ""
};

TEST(ThreadFallback, TheToolGivesTheSameValuesOnOneThread) {
  const std::string reason = no_limit_here();
  if (!reason.empty())
    GTEST_SKIP() << reason;
  temp_dir dir;
  const std::string folder = shared_folder(dir);
  // Large enough for the follower, a read in two parts and two scatter
  // threads: over 8 MiB and 2^22 literals.
  const std::string big = chained_instance(size_t(4400000));
  ASSERT_GT(big.size(), size_t(8) << 20);
  write_file(dir.file("big.cnf"), big);
  write_file(dir.file("plain.cnf"), chained_instance(60000));
  const std::vector<fallback_case> cases = {
      {"large plain file", "big.cnf", ""},
      {"gzip", "plain.cnf.gz", "gzip -c plain.cnf > plain.cnf.gz"},
      {"bzip2", "plain.cnf.bz2", "bzip2 -c plain.cnf > plain.cnf.bz2"},
      // Blocks of 16 KiB: xz's decoder wants worker threads for them.
      {"xz in blocks", "plain.cnf.xz",
       "xz -T2 --block-size=16KiB -c plain.cnf > plain.cnf.xz"},
      {"zstd", "plain.cnf.zst", "zstd -q -c plain.cnf > plain.cnf.zst"},
      {"lzma", "plain.cnf.lzma", "xz --format=lzma -c plain.cnf > plain.cnf.lzma"},
  };
  for (const fallback_case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.make.empty()) {
      ASSERT_EQ(run_shell("cd '" + folder + "' && " + c.make).status, 0) << c.make;
    }
    const std::string path = dir.file(c.file);
    chmod(path.c_str(), 0644);
    const run_result threads = run_initpro({"--stats", path, "-"});
    ASSERT_EQ(threads.status, 0) << threads.err;
    const run_result alone = run_initpro({"--stats", path, "-"}, "", without_threads);
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.err.find("out of memory"), std::string::npos) << alone.err;
    EXPECT_TRUE(values_of(alone.out) == values_of(threads.out)) << "values differ";
    EXPECT_EQ(counts_of(alone.err), counts_of(threads.err));
  }
}

// A source that fails after its text, in reads of at most 5 bytes, as a
// decoder that meets damage does.
std::unique_ptr<byte_source> failing_after(const std::string &text) {
  return chunked(text, 5, "damaged");
}

const std::string ahead_text = repeat("p cnf 1 1\n1 0\n", 100);

// 0 when read_ahead_source, made without a thread, hands out every byte of
// its source in order and then the source's failure, through read() and
// next_block() alike.
int read_ahead_without_thread() {
  for (const bool blocks : {false, true}) {
    read_ahead_source ahead(failing_after(ahead_text), 7, 3);
    std::string got;
    unsigned char buf[3];
    const unsigned char *data;
    size_t size;
    for (;;) {
      if (blocks) {
        if (!ahead.next_block(&data, &size))
          break;
        got.append(reinterpret_cast<const char *>(data), size);
      } else {
        const long n = ahead.read(buf, sizeof buf);
        if (n <= 0)
          break;
        got.append(reinterpret_cast<const char *>(buf), size_t(n));
      }
    }
    if (got != ahead_text || ahead.error() != "damaged" || ahead.drain())
      return 1;
  }
  // Ending early, without reading to the end, must not hang.
  read_ahead_source early(failing_after(ahead_text), 7, 3);
  unsigned char b;
  return early.read(&b, 1) == 1 ? 0 : 1;
}

TEST(ThreadFallback, ReadAheadWithoutItsThread) {
  const std::string reason = no_limit_here();
  if (!reason.empty() && reason.find("RLIMIT") != std::string::npos)
    GTEST_SKIP() << reason;
  EXPECT_EQ(in_child_without_threads(read_ahead_without_thread), 0);
}

} // namespace
