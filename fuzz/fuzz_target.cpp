// libFuzzer entry: arbitrary bytes through the decoder, the reader,
// propagation and the writer, in process.
//
// Each input is decoded (gzip, bzip2, xz or plain), read into the process-wide
// tables and, when it reads cleanly, propagated and written as a solution
// line; then the tables are reset, which clears only what the input touched.
// The bytes reach the reader in short reads of varying size, so that tokens
// straddle the reader's refills as they do on pipes and decoders, and
// compressed input goes through the read-ahead thread as in the tool. The
// values and clauses that propagation leaves are compared with a plain model
// of the rules, and cheap invariants of the final state are checked; a
// violation traps, which libFuzzer reports as a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "initPro/reader.h"
#include "initPro/writer.h"
#include "input/byte_source.h"
#include "input/decode.h"
#include "propagation/propagation.h"
#include "reference_model.h"
#include "solution_line.h"
#include "state/state.h"
#include "state/unit_queue.h"

namespace {

#define CHECK(cond)                                                                      \
  do {                                                                                   \
    if (!(cond))                                                                         \
      __builtin_trap();                                                                  \
  } while (0)

// A memory block handed out in reads of 1 to 4096 bytes, their sizes drawn
// from a generator seeded by the input's length, so a run is repeatable.
class chunked_source : public byte_source {
public:
  chunked_source(const uint8_t *data, size_t size)
      : data_(data), size_(size), state_(size * 2654435761u + 1) {}
  long read(unsigned char *buf, size_t cap) override {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    size_t n = 1 + size_t(state_) % ((state_ >> 32) % 4 == 0 ? 7 : 4096);
    n = std::min({n, cap, size_ - pos_});
    std::memcpy(buf, data_ + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
  uint64_t state_;
};

// Compares the tables with the reference model (tests/reference_model.h),
// which is built from what the reader stored: the clause lengths, the
// weights and the occurrence lists, whose order within a clause is the
// file's. The model propagates from scratch and must end where the tool did.
class model {
public:
  model() : clauses_(size_t(num_clauses)), weights_(size_t(num_clauses)) {
    for (int32_t v = 1; v <= num_vars; v++)
      for (int32_t k = 0; k < var_lit_count[v]; k++) {
        const uint32_t o = var_lit_entry(v, k);
        clauses_[size_t(occurrence_clause(o))].push_back(occurrence_sense(o) ? v : -v);
      }
    for (int32_t c = 0; c < num_clauses; c++) {
      CHECK(clauses_[size_t(c)].size() == size_t(clause_lit_count(c)));
      weights_[size_t(c)] = clause_weight[c];
    }
  }

  void compare_after_propagation() const {
    const reference::outcome want = reference::propagate(num_vars, clauses_, weights_);
    for (int32_t v = 1; v <= num_vars; v++)
      CHECK(want.values[size_t(v)] == cur_soln[v]);
    for (int32_t c = 0; c < num_clauses; c++) {
      CHECK(want.deleted[size_t(c)] == clause_delete(c));
      CHECK(want.live[size_t(c)] == size_t(clause_lit_count(c)));
    }
  }

private:
  std::vector<std::vector<int>> clauses_;
  std::vector<int64_t> weights_;
};

void check_state(const read_report &report) {
  CHECK(num_vars >= 0 && num_vars < MAX_VARS);
  CHECK(num_clauses >= 0 && num_clauses < MAX_CLAUSES);
  CHECK(unit_clause_priority_queue.empty());

  uint64_t occurrences = 0;
  for (int32_t v = 1; v <= num_vars; v++) {
    const int32_t value = cur_soln[v];
    const int32_t queued = sense_in_queue[v];
    CHECK(value >= -2 && value <= 1);
    CHECK(queued >= -1 && queued <= 1);
    // Open exactly when never queued; a set value is the queued sense.
    CHECK((value == -1) == (queued == -1));
    if (value == 0 || value == 1)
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
  }
  CHECK(occurrences == report.literals);

  for (int32_t c = 0; c < num_clauses; c++) {
    const int32_t count = clause_lit_count(c);
    CHECK(count >= 0);
    if (clause_delete(c) || count != 1)
      continue;
    // A clause left with one live literal reported it, and that literal's
    // variable was never assigned: an assignment would have deleted the
    // clause or removed the literal.
    const int32_t v = code_var(clause_code_xor(c));
    CHECK(v >= 1 && v <= num_vars);
    CHECK(sense_in_queue[v] != -1);
    CHECK(cur_soln[v] != 0 && cur_soln[v] != 1);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Compressed input is decoded through a ring of a few tiny blocks, so that
  // it wraps often, and a plain input is read in two parts, split at a line
  // start that moves with the input, so that joining the parts is checked
  // against the model too.
  input_options options;
  options.read_ahead_block = 1 + size % 61;
  options.read_ahead_blocks = 2 + size % 3;
  input_split split;
  split.min_bytes = 0;
  split.near = 1;
  for (size_t i = 0; i < size; i++)
    split.near = split.near * 31 + data[i];
  split.near = size > 1 ? 1 + split.near % (size - 1) : 0;
  split.open_at = [data, size](uint64_t offset) -> std::unique_ptr<byte_source> {
    return std::make_unique<chunked_source>(data + offset, size - offset);
  };
  read_report report = read_input(std::make_unique<chunked_source>(data, size), "fuzz",
                                  split.near > 0 ? size : 0, &split, options);
  if (report.outcome == read_report::bad_input ||
      report.outcome == read_report::out_of_memory)
    CHECK(!report.message.empty());
  if (report.outcome == read_report::ok) {
    const model reference;
    preprocess();
    reference.compare_after_propagation();
    check_state(report);
    CHECK(solution_fault(solution_line(0), num_vars, 0).empty());
  }
  // The reset must clear every slot this input used, so that the next input
  // starts from the program-start state.
  const int32_t vars = num_vars, clauses = num_clauses;
  reset_state();
  CHECK(num_vars == 0 && num_clauses == 0 && problem_weighted == 1);
  CHECK(top_clause_weight == -1 && unit_clause_priority_queue.empty());
  for (int32_t v = 0; cur_soln && v <= vars; v++)
    CHECK(cur_soln[v] == 0 && sense_in_queue[v] == 0 && var_lit_count[v] == 0);
  for (int32_t c = 0; clause_lit && c < clauses; c++)
    CHECK(clause_lit[c].word == 0 && long_clause_counts.empty() &&
          (clause_deleted[c >> 6] >> (c & 63) & 1) == 0 && clause_weight[c] == 0);
  return 0;
}
