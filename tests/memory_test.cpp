// Every call gives back what it took: a library call, or a read the tool
// makes in process, leaves the process with the address space (VmSize) and
// resident memory (VmRSS) it had before, give or take what the tables keep
// between instances by design (state.cpp: kept_vars, kept_clauses). Each
// input path is called many times, with a good input and with each kind of
// failure; after the first calls, which fill the allocator's caches and fault
// in the code, the footprint must stay where it is.
//
// Under AddressSanitizer freed blocks wait in a quarantine, which is emptied
// before each measure, and the inputs are smaller (its reader reads a few
// bytes at a time): the two-part read is taken on a small input split at
// its middle, and the large inputs are left to the optimized build.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

#include "initPro/reader.h"
#include "lib/initpro.h"
#include "state/memory.h"
#include "state/state.h"
#include "system/stack_thread.h"
#include "test_util.h"

#if defined(__SANITIZE_ADDRESS__)
#define INITPRO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INITPRO_TEST_ASAN 1
#endif
#endif
#ifdef INITPRO_TEST_ASAN
// Empties the quarantine and gives the allocator's free memory back (from
// sanitizer/allocator_interface.h, which not every compiler installs).
extern "C" void __sanitizer_purge_allocator();
#endif

namespace {

#ifdef INITPRO_TEST_ASAN
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

struct footprint {
  long size_kib = -1; // VmSize
  long rss_kib = -1;  // VmRSS
};

footprint footprint_now() {
#ifdef INITPRO_TEST_ASAN
  __sanitizer_purge_allocator();
#endif
  footprint f;
  FILE *status = std::fopen("/proc/self/status", "r");
  if (!status)
    return f;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    long value;
    if (std::sscanf(line, "VmSize: %ld", &value) == 1)
      f.size_kib = value;
    else if (std::sscanf(line, "VmRSS: %ld", &value) == 1)
      f.rss_kib = value;
  }
  std::fclose(status);
  return f;
}

// Calls made before the footprint is taken, and after it: a leak of a few
// KiB a call adds up past the slack over the later ones.
// Under AddressSanitizer the freed blocks wait in its quarantine before they
// are used again, so the footprint takes more calls to settle.
constexpr int warm_calls = sanitized ? 6 : 3;
constexpr int later_calls = sanitized ? 6 : 9;
constexpr long slack_kib = 384;

// Calls call() warm_calls + later times; the footprint after the last call
// must be that after the warm-up, within the slack, and the tables' own
// mappings exactly those after the warm-up, with no helper thread left
// unjoined: the process's measures also hold the allocator's and a
// sanitizer's memory, these only the tool's.
void expect_flat(const std::string &what, const std::function<void()> &call,
                 int later = later_calls) {
  for (int k = 0; k < warm_calls; k++)
    call();
  const footprint before = footprint_now();
  const mapping_totals own_before = live_mappings();
  for (int k = 0; k < later; k++)
    call();
  const footprint after = footprint_now();
  const mapping_totals own_after = live_mappings();
  EXPECT_EQ(own_after.mappings, own_before.mappings)
      << what << ": the tables' mappings over " << later << " calls";
  EXPECT_EQ(own_after.bytes, own_before.bytes)
      << what << ": the bytes the tables map over " << later << " calls";
  EXPECT_EQ(stack_thread::running(), 0) << what << ": helper threads not joined";
  ASSERT_GE(before.size_kib, 0) << "no VmSize in /proc/self/status";
  EXPECT_LE(after.size_kib - before.size_kib, slack_kib)
      << what << ": VmSize from " << before.size_kib << " to " << after.size_kib
      << " KiB over " << later << " calls";
  EXPECT_LE(after.rss_kib - before.rss_kib, slack_kib)
      << what << ": VmRSS from " << before.rss_kib << " to " << after.rss_kib
      << " KiB over " << later << " calls";
}

// A plain instance of about bytes bytes: clauses of three literals over vars
// variables, each clause implied true by a few units, so that propagation
// has work; with a bad token at the end when broken.
std::string instance_text(size_t bytes, int32_t vars, bool broken = false) {
  const int64_t clauses = int64_t(bytes / 20) + 8;
  std::string text =
      "p cnf " + std::to_string(vars) + " " + std::to_string(clauses) + "\n";
  text.reserve(bytes + 64);
  uint64_t state = 0x9e3779b97f4a7c15ull;
  const auto next_var = [&state, vars] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return int32_t(state % uint64_t(vars)) + 1;
  };
  for (int64_t c = 0; c < clauses; c++) {
    if (c % 64 == 0) {
      text += std::to_string(next_var()) + " 0\n";
      continue;
    }
    if (broken && c == clauses - 1) {
      text += "1 x 0\n";
      continue;
    }
    text += std::to_string(next_var()) + " -" + std::to_string(next_var()) + " " +
            std::to_string(next_var()) + " 0\n";
  }
  return text;
}

// Propagates path through the C library and checks the status.
void propagate_file(const std::string &path, initpro_status expected) {
  initpro_result *r = initpro_propagate_file(path.c_str());
  EXPECT_EQ(initpro_result_status(r), expected)
      << path << ": " << initpro_result_message(r);
  initpro_result_free(r);
}

// Reads text as the tool reads standard input, through a pipe that another
// thread fills, then resets the tables.
void read_standard_input(const std::string &text, read_report::outcome_kind expected) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int saved = dup(0);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(ends[0], 0), 0);
  close(ends[0]);
  std::thread writer([&text, fd = ends[1]] {
    for (size_t at = 0; at < text.size();) {
      const ssize_t n = write(fd, text.data() + at, text.size() - at);
      if (n <= 0)
        break;
      at += size_t(n);
    }
    close(fd);
  });
  reset_state();
  const read_report report = read_path("-");
  writer.join();
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(report.outcome, expected) << report.message;
  reset_state();
}

class Memory : public ::testing::Test {
protected:
  void TearDown() override { reset_state(); }
  temp_dir dir;
};

// The tables' own count follows every way a mapping changes, and ends where
// it began; a helper thread counts until it is joined.
TEST(OwnFootprint, FollowsMappingsAndThreads) {
  const mapping_totals start = live_mappings();
  const size_t small = 10000, large = size_t(3) << 20;
  void *a = map_zeroed(small);
  void *b = map_zeroed(large, large);
  ASSERT_TRUE(a && b);
  const mapping_totals mapped = live_mappings();
  EXPECT_EQ(mapped.mappings, start.mappings + 2);
  EXPECT_GE(mapped.bytes, start.bytes + small + large);
  a = remap_grown(a, small, 4 * large);
  ASSERT_TRUE(a);
  const mapping_totals grown = live_mappings();
  EXPECT_EQ(grown.mappings, mapped.mappings);
  EXPECT_GE(grown.bytes, start.bytes + 5 * large);
  shrink_mapping(a, 4 * large, small);
  const mapping_totals cut = live_mappings();
  EXPECT_EQ(cut.mappings, mapped.mappings);
  EXPECT_LT(cut.bytes, grown.bytes);
  EXPECT_GE(cut.bytes, start.bytes + small + large);
  unmap(a, small);
  unmap(b, large);
  EXPECT_EQ(live_mappings().mappings, start.mappings);
  EXPECT_EQ(live_mappings().bytes, start.bytes);

  const long threads = stack_thread::running();
  std::atomic<bool> go{false};
  {
    stack_thread helper;
    ASSERT_TRUE(helper.start(loop_stack_bytes, [&go] {
      while (!go.load())
        std::this_thread::yield();
    }));
    EXPECT_EQ(stack_thread::running(), threads + 1);
    go = true;
    helper.join();
  }
  EXPECT_EQ(stack_thread::running(), threads);
}

// Giving back pages zeroes exactly the whole pages inside the range, even
// one that starts and ends inside a page, and keeps the mapping.
TEST(OwnFootprint, GivesBackOnlyWholePagesInside) {
  const size_t bytes = size_t(6) << 20, page = 4096;
  unsigned char *p = static_cast<unsigned char *>(map_zeroed(bytes, bytes));
  ASSERT_TRUE(p);
  std::memset(p, 0xab, bytes);
  const mapping_totals before = live_mappings();
  const size_t from = 3 * page + 100, to = (size_t(4) << 20) + 5 * page + 7;
  give_back_pages(p + from, to - from);
  EXPECT_EQ(live_mappings().mappings, before.mappings);
  EXPECT_EQ(live_mappings().bytes, before.bytes);
  const size_t zero_from = 4 * page, zero_to = (size_t(4) << 20) + 5 * page;
  for (size_t i = 0; i < bytes; i += 61)
    ASSERT_EQ(p[i], i >= zero_from && i < zero_to ? 0 : 0xab) << "byte " << i;
  EXPECT_EQ(p[zero_from - 1], 0xab);
  EXPECT_EQ(p[zero_from], 0);
  EXPECT_EQ(p[zero_to - 1], 0);
  EXPECT_EQ(p[zero_to], 0xab);
  give_back_pages(p + 10, 100); // inside one page: nothing
  EXPECT_EQ(p[10], 0xab);
  unmap(p, bytes);
}

TEST_F(Memory, SmallInputsAndEveryFailure) {
  const std::string small = dir.file("small.cnf"), small_gz = dir.file("small.cnf.gz");
  const std::string bad = dir.file("bad.cnf"), over = dir.file("over.cnf");
  const std::string text = instance_text(20000, 500);
  const std::string broken = instance_text(20000, 500, true);
  write_file(small, text);
  ASSERT_EQ(std::system(("gzip -c '" + small + "' > '" + small_gz + "'").c_str()), 0);
  write_file(bad, broken);
  write_file(over, "p cnf " + std::to_string(MAX_VARS) + " 1\n1 0\n");

  expect_flat("a small file", [&] { propagate_file(small, INITPRO_OK); });
  expect_flat("a small gzip file", [&] { propagate_file(small_gz, INITPRO_OK); });
  expect_flat("a broken file", [&] { propagate_file(bad, INITPRO_BAD_INPUT); });
  expect_flat("a file over the capacity",
              [&] { propagate_file(over, INITPRO_OVER_CAPACITY); });
  expect_flat("a file that cannot be opened",
              [&] { propagate_file(dir.file("missing.cnf"), INITPRO_CANNOT_OPEN); });
  expect_flat("a buffer", [&] {
    initpro_result *r = initpro_propagate_buffer(text.data(), text.size(), nullptr);
    EXPECT_EQ(initpro_result_status(r), INITPRO_OK);
    initpro_result_free(r);
  });
  expect_flat("standard input", [&] { read_standard_input(text, read_report::ok); });
  expect_flat("broken standard input",
              [&] { read_standard_input(broken, read_report::bad_input); });
}

TEST_F(Memory, InputsReadInTwoParts) {
  if (sanitized) {
    // The same join of two parts, on an input small enough for this build.
    const std::string text = instance_text(1000000, 20000);
    const std::string broken = instance_text(1000000, 20000, true);
    expect_flat("an input in two parts", [&] {
      EXPECT_EQ(read_split(text, text.size() / 2).outcome, read_report::ok);
      reset_state();
    });
    expect_flat("a broken input in two parts", [&] {
      EXPECT_EQ(read_split(broken, broken.size() / 2).outcome, read_report::bad_input);
      reset_state();
    });
    return;
  }
  // Between the sizes that the tool reads in two parts (input_split).
  const std::string split = dir.file("split.cnf"), broken = dir.file("broken.cnf");
  write_file(split, instance_text(size_t(10) << 20, 100000));
  write_file(broken, instance_text(size_t(10) << 20, 100000, true));
  expect_flat("a file in two parts", [&] { propagate_file(split, INITPRO_OK); });
  expect_flat("a broken file in two parts",
              [&] { propagate_file(broken, INITPRO_BAD_INPUT); });
}

TEST_F(Memory, InputsLargeEnoughForTheHelperThreads) {
  if (sanitized)
    GTEST_SKIP() << "too slow to read a dozen times under AddressSanitizer";
  // Over 2^22 literals: the follower counts the codes, two threads scatter
  // them, and the lists' arena is reserved while reading. Compressed, so
  // that its size is not known and it is read in one part.
  const std::string plain = dir.file("large.cnf"), large = plain + ".gz";
  write_file(plain, instance_text(size_t(36) << 20, 400000));
  ASSERT_EQ(std::system(("gzip -1 '" + plain + "'").c_str()), 0);
  expect_flat(
      "a large gzip file", [&] { propagate_file(large, INITPRO_OK); }, 4);
}

} // namespace
