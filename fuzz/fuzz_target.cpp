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
// up: every footprint_interval inputs the process's mappings and address
// space are compared with those after footprint_warm_up inputs, and growth
// past a bound
// traps with a message, so that a leak is a crash reported with an input,
// not a process that dies of too many mappings half an hour later.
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
#include "state/state.h"
#include "state/unit_queue.h"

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
      weights[size_t(c)] = clause_weight[c];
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
  CHECK(long_clause_counts.empty());
  if (!cur_soln)
    return;
  // Tables grown for the input were mapped afresh at their size between
  // instances; what they hold now must be zero.
  const size_t v = std::min(size_t(vars), size_t(table_vars)) + 1;
  const size_t c = std::min(size_t(clauses), size_t(table_clauses));
  CHECK(zero_entries(cur_soln, v, 1) && zero_entries(sense_in_queue, v, 1));
  CHECK(zero_entries(var_lit_count, v, sizeof(int32_t)));
  CHECK(zero_entries(clause_lit, c, sizeof(clause_live)));
  CHECK(zero_entries(clause_weight, c, sizeof(int64_t)));
  CHECK(zero_entries(clause_deleted, (c + 63) / 64, sizeof(uint64_t)));
}

// How often the footprint is taken, and by how much it may grow past the
// first one. What stays between inputs is bounded (the tables at their size
// between instances, the allocator's and the sanitizer's caches); an input
// that leaves one mapping behind passes the bound within a few thousand
// inputs, where the kernel allows 65,530 mappings.
constexpr uint64_t footprint_warm_up = 10000;
constexpr uint64_t footprint_interval = 2000;
constexpr long mappings_growth_limit = 4096;
constexpr long size_growth_limit_kib = long(1) << 20;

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

void check_footprint() {
  static uint64_t inputs = 0;
  static long first_mappings = -1, first_kib = -1;
  if (++inputs < footprint_warm_up ||
      (inputs - footprint_warm_up) % footprint_interval != 0)
    return;
  const long mappings = mappings_now(), kib = size_now_kib();
  if (first_mappings < 0) {
    first_mappings = mappings;
    first_kib = kib;
    return;
  }
  if (mappings - first_mappings <= mappings_growth_limit &&
      kib - first_kib <= size_growth_limit_kib)
    return;
  std::fprintf(stderr,
               "fuzz: the process grew from %ld mappings and %ld KiB of address space "
               "to %ld and %ld KiB in %llu inputs: inputs leave memory behind\n",
               first_mappings, first_kib, mappings, kib,
               static_cast<unsigned long long>(inputs - footprint_warm_up));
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
