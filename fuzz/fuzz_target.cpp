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
#include "input/read_ahead.h"
#include "propagation/propagation.h"
#include "state/state.h"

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

// A plain model of propagation, written from the rules rather than from the
// tool: clauses as multisets of literals, the unit queue as a binary heap with
// the exact push and pop steps that fix the order of equal weights, and assign
// removing one live copy of the false literal. Built from what the reader
// stored (clause lengths, weights and the occurrence lists, whose order within
// a clause is the file's), run from scratch, and compared with the tool.
class model {
public:
  model() : cur_(size_t(num_vars) + 1, -1), queued_(size_t(num_vars) + 1, -1) {
    live_.resize(size_t(num_clauses));
    deleted_.assign(size_t(num_clauses), false);
    for (int32_t v = 1; v <= num_vars; v++) {
      for (int32_t k = 0; k < var_lit_count[v]; k++) {
        const uint32_t o = var_lit_entry(v, k);
        live_[size_t(occurrence_clause(o))].push_back(
            entry{occurrence_clause(o), v, occurrence_sense(o)});
      }
    }
    for (int32_t c = 0; c < num_clauses; c++) {
      CHECK(live_[size_t(c)].size() == size_t(clause_lit_count(c)));
      if (live_[size_t(c)].size() == 1)
        queue_unit(live_[size_t(c)][0]);
    }
  }

  void propagate() {
    while (!heap_.empty()) {
      const entry u = pop();
      if (cur_[size_t(u.var)] == -2)
        continue;
      assign(u.var, u.sense);
    }
  }

  void compare() const {
    for (int32_t v = 1; v <= num_vars; v++)
      CHECK(cur_[size_t(v)] == cur_soln[v]);
    for (int32_t c = 0; c < num_clauses; c++) {
      CHECK(deleted_[size_t(c)] == clause_delete(c));
      CHECK(live_[size_t(c)].size() == size_t(clause_lit_count(c)));
    }
  }

private:
  struct entry {
    int32_t clause, var;
    bool sense;
  };
  int64_t weight(const entry &e) const { return clause_weight[e.clause]; }

  void sift_up(long hole, const entry &x) {
    while (hole > 0) {
      const long parent = (hole - 1) / 2;
      if (!(weight(heap_[size_t(parent)]) < weight(x)))
        break;
      heap_[size_t(hole)] = heap_[size_t(parent)];
      hole = parent;
    }
    heap_[size_t(hole)] = x;
  }
  void push(const entry &x) {
    heap_.push_back(x);
    sift_up(long(heap_.size()) - 1, x);
  }
  entry pop() {
    const entry result = heap_[0];
    const entry x = heap_.back();
    const long m = long(heap_.size()) - 1;
    long hole = 0;
    while (hole < (m - 1) / 2) {
      long child = 2 * hole + 2;
      if (weight(heap_[size_t(child)]) < weight(heap_[size_t(child - 1)]))
        child--;
      heap_[size_t(hole)] = heap_[size_t(child)];
      hole = child;
    }
    if (m % 2 == 0 && hole == (m - 2) / 2) {
      heap_[size_t(hole)] = heap_[size_t(2 * hole + 1)];
      hole = 2 * hole + 1;
    }
    sift_up(hole, x);
    heap_.pop_back();
    return result;
  }

  void queue_unit(const entry &u) {
    int &queued = queued_[size_t(u.var)];
    if (queued == -1) {
      push(u);
      queued = u.sense;
    } else if (queued != int(u.sense)) {
      cur_[size_t(u.var)] = -2;
    }
  }

  void assign(int32_t v, bool value) {
    cur_[size_t(v)] = value;
    for (int32_t k = 0; k < var_lit_count[v]; k++) {
      const uint32_t o = var_lit_entry(v, k);
      const size_t c = size_t(occurrence_clause(o));
      if (deleted_[c])
        continue;
      if (occurrence_sense(o) == value) {
        deleted_[c] = true;
        continue;
      }
      std::vector<entry> &live = live_[c];
      size_t at = 0;
      while (at < live.size() && !(live[at].var == v && live[at].sense != value))
        at++;
      CHECK(at < live.size());
      live[at] = live.back();
      live.pop_back();
      if (live.size() == 1)
        queue_unit(live[0]);
    }
  }

  std::vector<int> cur_, queued_;
  std::vector<std::vector<entry>> live_;
  std::vector<bool> deleted_;
  std::vector<entry> heap_;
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

void check_line(const std::string &line) {
  size_t fields = 0;
  for (char ch : line)
    fields += ch == ' ';
  CHECK(fields == size_t(num_vars) + 1);
  CHECK(!line.empty() && line.back() == ' ');
  CHECK(line.compare(0, 2, "0 ") == 0);
  for (size_t i = 2; i < line.size(); i += 2)
    CHECK((line[i] == '0' || line[i] == '1' || line[i] == '2') && line[i + 1] == ' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  compression packing = compression::none;
  std::unique_ptr<byte_source> source =
      open_decoded(std::make_unique<chunked_source>(data, size), &packing);
  // As build_instance does, compressed input is decoded on a second thread;
  // here through a ring of a few tiny blocks, so that it wraps often.
  if (packing != compression::none)
    source = std::make_unique<read_ahead_source>(std::move(source), 1 + size % 61,
                                                 2 + size % 3);
  // A plain input is read in two parts, split at a line start that moves with
  // the input, so that joining the parts is checked against the model too.
  input_split split;
  split.min_bytes = 0;
  split.near = 1;
  for (size_t i = 0; i < size; i++)
    split.near = split.near * 31 + data[i];
  split.near = size > 1 ? 1 + split.near % (size - 1) : 0;
  split.open_at = [data, size](uint64_t offset) -> std::unique_ptr<byte_source> {
    return std::make_unique<chunked_source>(data + offset, size - offset);
  };
  const bool parted = packing == compression::none && split.near > 0;
  read_report report =
      read_instance(*source, "fuzz", parted ? size : 0, parted ? &split : nullptr);
  if (report.outcome == read_report::ok && packing != compression::none &&
      !source->drain()) {
    // As build_instance does: a damaged tail fails the input.
    report.outcome = read_report::bad_input;
    report.message = source->error();
  }
  if (report.outcome == read_report::bad_input ||
      report.outcome == read_report::out_of_memory)
    CHECK(!report.message.empty());
  if (report.outcome == read_report::ok) {
    model reference;
    preprocess();
    reference.propagate();
    reference.compare();
    check_state(report);
    check_line(solution_line(0));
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
    CHECK(clause_lit[c].word == 0 && long_clause_counts.empty() && !clause_delete(c) &&
          clause_weight[c] == 0);
  return 0;
}
