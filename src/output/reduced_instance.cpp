#include "output/reduced_instance.h"

#include <algorithm>

#include "lists/code_arena.h"
#include "state/state.h"

namespace {

// Whether any variable ended conflicting. Only a conflicting variable can
// have been set and then lost its value; without one, a clause is satisfied
// under the final values exactly when propagation deleted it, and a deleted
// clause need not be looked at.
bool any_conflicting() {
  for (int32_t v = 1; v <= num_vars; v++)
    if (cur_soln[v] == value_conflicting)
      return true;
  return false;
}

class counter : public reduced_visitor {
public:
  void clause(int64_t weight, const int32_t *lits, int32_t count) override {
    clauses++;
    empty += count == 0;
    hard += weight == INT64_MAX;
    literals += uint64_t(count);
    // A literal is a variable in [1, num_vars] with its sign: never INT32_MIN.
    for (int32_t k = 0; k < count; k++)
      largest = std::max(largest, lits[k] < 0 ? -lits[k] : lits[k]);
  }
  int64_t clauses = 0, empty = 0, hard = 0;
  uint64_t literals = 0;
  int32_t largest = 0;
};

class gatherer : public reduced_visitor {
public:
  explicit gatherer(reduced_instance &into) : into_(into) {}
  void clause(int64_t weight, const int32_t *lits, int32_t count) override {
    into_.literals.insert(into_.literals.end(), lits, lits + count);
    into_.starts.push_back(int64_t(into_.literals.size()));
    into_.weights.push_back(weight);
  }

private:
  reduced_instance &into_;
};

} // namespace

void visit_reduced_clauses(reduced_visitor &visit) {
  const bool deletions_exact = !any_conflicting();
  std::vector<int32_t> kept;
  for_each_clause_as_read([&](int32_t c, const unsigned char *codes, int32_t length) {
    if (deletions_exact && clause_delete(c))
      return;
    if (size_t(length) > kept.size())
      kept.resize(size_t(length));
    int32_t n = 0;
    bool satisfied = false;
    const unsigned char *const end = codes + size_t(length) * code_bytes;
    for (const unsigned char *code = codes; code != end && !satisfied;
         code += code_bytes) {
      const uint32_t literal = load_code(code);
      const int32_t v = code_var(literal);
      const int8_t value = cur_soln[v];
      const bool sense = code_sense(literal);
      if (value == value_true || value == value_false)
        satisfied = (value == value_true) == sense;
      else
        kept[size_t(n++)] = sense ? v : -v;
    }
    // A plain instance never touches its weights' pages: they read as 0.
    if (!satisfied)
      visit.clause(problem_weighted ? clause_weight(c) : 0, kept.data(), n);
  });
}

reduced_header reduced_header_of(const read_report &report, const std::string &source) {
  reduced_header h;
  h.kind = report.kind;
  h.variables = num_vars;
  h.top = top_clause_weight;
  h.top_declared = report.top_declared;
  h.source = source;
  h.clauses_read = num_clauses - report.missing_clauses;
  h.literals_read = report.literals;
  for (int32_t v = 1; v <= num_vars; v++) {
    const int8_t value = cur_soln[v];
    h.set += value == value_true || value == value_false;
    h.conflicting += value == value_conflicting;
  }
  h.open = num_vars - h.set - h.conflicting;
  counter count;
  visit_reduced_clauses(count);
  h.clauses = count.clauses;
  h.empty_clauses = count.empty;
  h.hard_clauses = count.hard;
  h.largest_variable = count.largest;
  h.literals = count.literals;
  return h;
}

reduced_instance gather_reduced(const read_report &report, const std::string &source) {
  reduced_instance r;
  r.header = reduced_header_of(report, source);
  r.literals.reserve(size_t(r.header.literals));
  r.starts.reserve(size_t(r.header.clauses) + 1);
  r.weights.reserve(size_t(r.header.clauses));
  gatherer into(r);
  visit_reduced_clauses(into);
  return r;
}
