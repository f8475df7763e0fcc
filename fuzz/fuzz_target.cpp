// libFuzzer entry: arbitrary bytes through the decoder, the reader,
// propagation and the writer, in process.
//
// Each input is read as the tool reads a file, through read_input, the way
// tests/fuzz_read.h says (the tests replay saved inputs the same way):
// decoded if compressed, through a read-ahead ring of a few tiny blocks, so
// that it wraps often, and a plain input read in two parts, split at a line
// start that moves with the input, so that joining the parts is checked too.
// The bytes reach the reader in short reads of varying size, so that tokens
// straddle the reader's refills as they do on pipes and decoders. When the
// input reads cleanly it is propagated and written as a solution line; the
// values and clauses that propagation leaves are compared with the reference
// model (tests/reference_model.h), and cheap invariants of the final state
// are checked; then the tables are reset, which clears only what the input
// touched, and checked to be clean. A violation traps, which libFuzzer
// reports as a crash.
//
// A run reads millions of inputs, so memory that an input leaves behind adds
// up: every footprint_interval inputs the tables' mappings, the helper
// threads and the process's mappings and address space are compared with
// those after footprint_warm_up inputs, and growth past a bound traps with a
// message, so that a leak is a crash reported with an input, not a process
// that dies of too many mappings half an hour later.
//
// The work per input is bounded, so that the fuzzer runs a thousand inputs
// a second or more: decoding stops after fuzz_decoded_limit bytes, and the model,
// whose cost grows with the declared counts rather than with the input, runs
// for instances of up to model_limit variables and clauses, as do the
// checks of every variable and clause, of the solution line and of the
// reset; larger instances are checked on their first and last model_limit. The checking
// code here is left out of the coverage that guides the fuzzer
// (coverage_ignore.txt): only the tool's own branches should count.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_read.h"
#include "initPro/reader.h"
#include "initPro/writer.h"
#include "propagation/propagation.h"
#include "reference_model.h"
#include "solution_line.h"
#include "state/memory.h"
#include "state/state.h"
#include "state/unit_queue.h"
#include "system/stack_thread.h"

namespace fuzz_checks {

#define CHECK(cond)                                                                      \
  do {                                                                                   \
    if (!(cond))                                                                         \
      __builtin_trap();                                                                  \
  } while (0)

// Instances of up to this many variables and clauses are compared with the
// model; larger ones are declared, not held, by an input of 64 KiB, and get
// the invariants only.
constexpr int32_t model_limit = 1 << 16;

// The clauses as the reader stored them, rebuilt from the occurrence lists,
// whose order within a clause is the file's, and the weights.
struct stored_instance {
  std::vector<std::vector<int>> clauses;
  std::vector<int64_t> weights;

  stored_instance() : clauses(size_t(num_clauses)), weights(size_t(num_clauses)) {
    for (int32_t v = 1; v <= num_vars; v++)
      for (int32_t k = 0; k < var_lit_count[v]; k++) {
        const uint32_t o = var_lit_entry(v, k);
        clauses[size_t(occurrence_clause(o))].push_back(occurrence_sense(o) ? v : -v);
      }
    for (int32_t c = 0; c < num_clauses; c++) {
      CHECK(clauses[size_t(c)].size() == size_t(clause_lit_count(c)));
      weights[size_t(c)] = clause_weight(c);
    }
  }
};

// The model propagates the stored instance from scratch and must end where
// the tool did.
void compare_with_model(const stored_instance &stored) {
  const reference::outcome want =
      reference::propagate(num_vars, stored.clauses, stored.weights);
  for (int32_t v = 1; v <= num_vars; v++)
    CHECK(want.values[size_t(v)] == cur_soln[v]);
  for (int32_t c = 0; c < num_clauses; c++) {
    CHECK(want.deleted[size_t(c)] == clause_delete(c));
    CHECK(want.live[size_t(c)] == size_t(clause_lit_count(c)));
  }
}

// Calls f(i) for i in [first, last], or, for a range of more than
// 2 * model_limit, for its first and last model_limit numbers only.
template <class F> void for_checked(int32_t first, int32_t last, F f) {
  if (int64_t(last) - first + 1 > 2 * int64_t(model_limit)) {
    for (int32_t i = first; i < first + model_limit; i++)
      f(i);
    first = last - model_limit + 1;
  }
  for (int32_t i = first; i <= last; i++)
    f(i);
}

void check_state(const read_report &report, bool whole) {
  CHECK(num_vars >= 0 && num_vars < MAX_VARS);
  CHECK(num_clauses >= 0 && num_clauses < MAX_CLAUSES);
  CHECK(unit_clause_priority_queue.empty());
  CHECK(var_lit_start[num_vars + 1] - var_lit_start[1] == report.literals);

  uint64_t occurrences = 0;
  for_checked(1, num_vars, [&occurrences](int32_t v) {
    const int8_t value = cur_soln[v];
    const int8_t queued = sense_in_queue[v];
    CHECK(value >= value_conflicting && value <= value_true);
    CHECK(queued >= never_queued && queued <= 1);
    // Open exactly when never queued; a set value is the queued sense.
    CHECK((value == value_open) == (queued == never_queued));
    if (value == value_false || value == value_true)
      CHECK(value == queued);
    CHECK(var_lit_count[v] >= 0);
    CHECK(var_lit_start[v + 1] - var_lit_start[v] == uint64_t(var_lit_count[v]));
    occurrences += uint64_t(var_lit_count[v]);
    for (int32_t k = 0; k < var_lit_count[v]; k++) {
      const int32_t c = occurrence_clause(var_lit_entry(v, k));
      CHECK(c >= 0 && c < num_clauses);
      if (k > 0)
        CHECK(occurrence_clause(var_lit_entry(v, k - 1)) <= c);
    }
  });
  if (whole)
    CHECK(occurrences == report.literals);

  for_checked(0, num_clauses - 1, [](int32_t c) {
    const int32_t count = clause_lit_count(c);
    CHECK(count >= 0);
    if (clause_delete(c) || count != 1)
      return;
    // A clause left with one live literal reported it, and that literal's
    // variable was never assigned: an assignment would have deleted the
    // clause or removed the literal.
    const int32_t v = code_var(clause_code_xor(c));
    CHECK(v >= 1 && v <= num_vars);
    CHECK(sense_in_queue[v] != never_queued);
    CHECK(cur_soln[v] != value_false && cur_soln[v] != value_true);
  });
}

// Whether [p, p + bytes) is all zero; through memcmp, which runs at memory
// speed where a loop here would be slowed by the sanitizers.
bool all_zero(const void *p, size_t bytes) {
  static const unsigned char zeros[4096] = {};
  for (const unsigned char *q = static_cast<const unsigned char *>(p); bytes > 0;) {
    const size_t n = std::min(bytes, sizeof zeros);
    if (std::memcmp(q, zeros, n) != 0)
      return false;
    q += n;
    bytes -= n;
  }
  return true;
}

// Whether n entries of size bytes from table on are zero, for at most
// 2 * model_limit entries: the first and last model_limit of a longer table.
bool zero_entries(const void *table, size_t n, size_t size) {
  const char *p = static_cast<const char *>(table);
  const size_t most = 2 * size_t(model_limit), part = size_t(model_limit);
  if (n <= most)
    return all_zero(p, n * size);
  return all_zero(p, part * size) && all_zero(p + (n - part) * size, part * size);
}

// The reset must clear every slot the input used, so that the next input
// starts from the program-start state.
void check_reset(int32_t vars, int32_t clauses) {
  CHECK(num_vars == 0 && num_clauses == 0 && problem_weighted == 1);
  CHECK(top_clause_weight == -1 && unit_clause_priority_queue.empty());
  CHECK(long_clause_counts.empty() && heavy_clause_weights.empty());
  if (!cur_soln)
    return;
  // Tables grown for the input were mapped afresh at their size between
  // instances; what they hold now must be zero.
  const size_t v = std::min(size_t(vars), size_t(table_vars)) + 1;
  const size_t c = std::min(size_t(clauses), size_t(table_clauses));
  CHECK(zero_entries(cur_soln, v, 1) && zero_entries(sense_in_queue, v, 1));
  CHECK(zero_entries(var_lit_count, v, sizeof(int32_t)));
  CHECK(zero_entries(clause_lit, c, sizeof(clause_live)));
  CHECK(zero_entries(clause_weight_word, c, sizeof(int32_t)));
  CHECK(zero_entries(clause_deleted, (c + 63) / 64, sizeof(uint64_t)));
}

// How often the footprint is taken, and by how much it may grow past the
// first one, taken after footprint_warm_up inputs. Two measures:
//
// What the tool holds, exactly: the mappings the tables are made of
// (live_mappings) and the helper threads not yet joined. Between inputs the
// tables are at their size between instances and every helper has been
// joined, so an input that leaves one mapping or one thread behind passes
// own_mappings_slack within the first interval.
//
// The whole process, generously: /proc/self/maps and VmSize also count the
// C library's and the sanitizer's own memory, and AddressSanitizer keeps a
// record of every joinable thread that has ended, in pages it never gives
// back. Each input starts threads (the second part's reader, the follower,
// a read-ahead ring, a decoder), so these pages add up, about one every
// twenty threads, and most are a mapping of their own between the tables'.
// A run without helper threads stays flat; a run with them gains about
// 4,000 mappings and 60 MB in its first million inputs. So the process may
// grow until it holds half the mappings the kernel allows (vm.max_map_count,
// 65,530 by default), several hours of fuzzing at that rate, and by
// size_growth_limit_kib; past that it would die of too many mappings, which
// is reported here first, with the numbers.
constexpr uint64_t footprint_warm_up = 10000;
constexpr uint64_t footprint_interval = 2000;
constexpr long own_mappings_slack = 16;
constexpr size_t own_bytes_slack = size_t(64) << 20;
constexpr long size_growth_limit_kib = long(1) << 20;
constexpr long default_max_map_count = 65530;

// The number in the one-line file path, or fallback.
long number_in(const char *path, long fallback) {
  FILE *file = std::fopen(path, "r");
  if (!file)
    return fallback;
  long n = fallback;
  if (std::fscanf(file, "%ld", &n) != 1)
    n = fallback;
  std::fclose(file);
  return n;
}

long mappings_now() {
  FILE *maps = std::fopen("/proc/self/maps", "r");
  if (!maps)
    return -1;
  long lines = 0;
  for (int ch; (ch = std::fgetc(maps)) != EOF;)
    lines += ch == '\n';
  std::fclose(maps);
  return lines;
}

long size_now_kib() {
  FILE *status = std::fopen("/proc/self/status", "r");
  if (!status)
    return -1;
  long kib = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmSize: %ld", &kib) == 1)
      break;
  std::fclose(status);
  return kib;
}

struct footprint {
  mapping_totals own;
  long threads = 0;
  long mappings = 0;
  long kib = 0;
};

footprint footprint_now() {
  return {live_mappings(), stack_thread::running(), mappings_now(), size_now_kib()};
}

void check_footprint() {
  static uint64_t inputs = 0;
  static footprint first;
  static long most_mappings = 0;
  if (++inputs < footprint_warm_up ||
      (inputs - footprint_warm_up) % footprint_interval != 0)
    return;
  const footprint now = footprint_now();
  if (inputs == footprint_warm_up) {
    first = now;
    most_mappings = number_in("/proc/sys/vm/max_map_count", default_max_map_count) / 2;
    return;
  }
  const unsigned long long later = inputs - footprint_warm_up;
  if (now.own.mappings - first.own.mappings > own_mappings_slack ||
      now.own.bytes > first.own.bytes + own_bytes_slack || now.threads != 0) {
    std::fprintf(stderr,
                 "fuzz: the tables grew from %ld mappings of %zu bytes to %ld of %zu "
                 "bytes in %llu inputs, with %ld helper threads not joined: inputs "
                 "leave memory behind\n",
                 first.own.mappings, first.own.bytes, now.own.mappings, now.own.bytes,
                 later, now.threads);
    __builtin_trap();
  }
  if (now.mappings <= most_mappings && now.kib - first.kib <= size_growth_limit_kib)
    return;
  std::fprintf(stderr,
               "fuzz: the process grew from %ld mappings and %ld KiB of address space "
               "to %ld and %ld KiB in %llu inputs (the tables: %ld mappings of %zu "
               "bytes, as at first): it nears the kernel's limit of mappings\n",
               first.mappings, first.kib, now.mappings, now.kib, later, now.own.mappings,
               now.own.bytes);
  __builtin_trap();
}

void run_one(const uint8_t *data, size_t size) {
  const read_report report = fuzz_read(data, size, "fuzz");
  if (report.outcome == read_report::bad_input ||
      report.outcome == read_report::out_of_memory)
    CHECK(!report.message.empty());
  if (report.outcome == read_report::ok) {
    const bool modelled = num_vars <= model_limit && num_clauses <= model_limit;
    const std::unique_ptr<stored_instance> stored =
        modelled ? std::make_unique<stored_instance>() : nullptr;
    preprocess();
    check_state(report, modelled);
    if (stored) {
      compare_with_model(*stored);
      CHECK(solution_fault(solution_line(0), num_vars, 0).empty());
    }
  }
  const int32_t vars = num_vars, clauses = num_clauses;
  reset_state();
  check_reset(vars, clauses);
  check_footprint();
}

} // namespace fuzz_checks

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_checks::run_one(data, size);
  return 0;
}
