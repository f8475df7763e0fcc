// The reference model of the unit queue and of unit propagation, written from
// the rules rather than from the tool, and shared by the tests and the fuzz
// target: clauses are lists of signed literals, each step scans them plainly,
// and the queue is an array heap with signed indices that follows the push
// and pop steps exactly as they read, so that ties leave in the same order.
// The reduced instance (reduce) is the clauses under the values that
// propagation leaves. Only the order of events is shared with the tool:
// one-literal clauses are reported in clause order before anything is
// popped, a popped variable is set (unless conflicting) before any clause is
// touched, its clauses are visited in increasing number and a clause's
// occurrences in its order, and the reports of one step are queued as they
// arise.
//
// Header-only and free of the tool's headers, so that the fuzz target can
// build it in with nothing else.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace reference {

// The value codes the tool keeps per variable.
constexpr int open = -1, set_false = 0, set_true = 1, conflicting = -2;

// A max-heap of (weight, payload) pairs in an array: entry 0 is the top and
// entry i has children 2i + 1 and 2i + 2.
struct heap {
  std::vector<std::pair<int64_t, int32_t>> e;

  bool empty() const { return e.empty(); }
  size_t size() const { return e.size(); }

  void sift_up(long hole, std::pair<int64_t, int32_t> x) {
    while (hole > 0) {
      long parent = (hole - 1) / 2;
      if (!(e[size_t(parent)].first < x.first))
        break;
      e[size_t(hole)] = e[size_t(parent)];
      hole = parent;
    }
    e[size_t(hole)] = x;
  }
  // Push: append a slot and sift the new entry up past every strictly
  // lighter parent.
  void push(int64_t weight, int32_t payload) {
    e.push_back({weight, payload});
    sift_up(long(e.size()) - 1, e.back());
  }
  // Pop: the hole left at the top descends to the heavier child, the right
  // one on a tie; the last entry is then sifted up from where it stopped.
  int32_t pop() {
    const auto result = e[0];
    const auto x = e.back();
    const long m = long(e.size()) - 1;
    long hole = 0;
    while (hole < (m - 1) / 2) {
      long child = 2 * hole + 2;
      if (e[size_t(child)].first < e[size_t(child - 1)].first)
        child--;
      e[size_t(hole)] = e[size_t(child)];
      hole = child;
    }
    if (m % 2 == 0 && m >= 2 && hole == (m - 2) / 2) {
      e[size_t(hole)] = e[size_t(2 * hole + 1)];
      hole = 2 * hole + 1;
    }
    sift_up(hole, x);
    e.pop_back();
    return result.second;
  }
};

// What propagation leaves: the value code of each variable (index 1 to vars;
// slot 0 unused), and per clause whether it was deleted and how many live
// literals it kept.
struct outcome {
  std::vector<int> values;
  std::vector<bool> deleted;
  std::vector<size_t> live;
};

// The clauses over variables 1 to vars as assignments leave them, and the
// one step both models take: assign.
struct clause_state {
  std::vector<std::vector<int>> live; // each clause's live literals
  std::vector<bool> deleted;
  std::vector<int> values; // value codes, index 1 to vars
  std::vector<int> queued; // -1 never queued, else the sense queued
  // Each variable's occurrences (clause, literal), in increasing clause
  // number and, within a clause, in its order.
  std::vector<std::vector<std::pair<size_t, int>>> occurrences;

  clause_state(int vars, const std::vector<std::vector<int>> &clauses)
      : live(clauses), deleted(clauses.size(), false), values(size_t(vars) + 1, open),
        queued(size_t(vars) + 1, -1), occurrences(size_t(vars) + 1) {
    for (size_t c = 0; c < clauses.size(); c++)
      for (int l : clauses[c])
        occurrences[size_t(std::abs(l))].push_back({c, l});
  }

  // Clause c reports literal as its one live literal: the variable's first
  // report queues it, with enqueue(c, literal); a later one of the other
  // sense makes it conflicting.
  template <class Enqueue> void report(int c, int literal, Enqueue enqueue) {
    const int v = std::abs(literal), sense = literal > 0;
    if (queued[size_t(v)] == -1) {
      queued[size_t(v)] = sense;
      enqueue(c, literal);
    } else if (queued[size_t(v)] != sense) {
      values[size_t(v)] = conflicting;
    }
  }

  // Sets literal's variable so that literal is true, then visits its
  // occurrences in turn: a deleted clause is passed over, one that literal
  // satisfies is deleted, and from any other one copy of the false literal
  // goes, the clause reporting its last live literal if one is left.
  template <class Enqueue> void assign(int literal, Enqueue enqueue) {
    const int v = std::abs(literal);
    values[size_t(v)] = literal > 0 ? set_true : set_false;
    for (const auto &[c, l] : occurrences[size_t(v)]) {
      if (deleted[c])
        continue;
      if (l == literal) {
        deleted[c] = true;
        continue;
      }
      std::vector<int> &left = live[c];
      const auto copy = std::find(left.begin(), left.end(), l);
      // Every false occurrence stands for a live copy; if none were left
      // the tool's count would go wrong, and the comparison shows it.
      if (copy == left.end())
        continue;
      *copy = left.back();
      left.pop_back();
      if (left.size() == 1)
        report(int(c), left[0], enqueue);
    }
  }

  std::vector<size_t> live_counts() const {
    std::vector<size_t> counts;
    for (const std::vector<int> &l : live)
      counts.push_back(l.size());
    return counts;
  }
};

// Unit propagation over clauses of signed literals on variables 1 to vars,
// clause c weighing weights[c].
inline outcome propagate(int vars, const std::vector<std::vector<int>> &clauses,
                         const std::vector<int64_t> &weights) {
  clause_state state(vars, clauses);
  std::vector<std::pair<int, int>> records; // (clause, signed literal) per push
  heap queue;
  const auto enqueue = [&](int clause, int literal) {
    records.push_back({clause, literal});
    queue.push(weights[size_t(clause)], int32_t(records.size() - 1));
  };
  for (size_t c = 0; c < clauses.size(); c++)
    if (clauses[c].size() == 1)
      state.report(int(c), clauses[c][0], enqueue);
  while (!queue.empty()) {
    const int literal = records[size_t(queue.pop())].second;
    if (state.values[size_t(std::abs(literal))] == conflicting)
      continue;
    state.assign(literal, enqueue);
  }
  return outcome{state.values, state.deleted, state.live_counts()};
}

// One clause of a reduced instance: the number of the clause it comes from
// and the literals it keeps.
struct reduced_clause {
  size_t clause;
  std::vector<int> literals;
  bool operator==(const reduced_clause &o) const {
    return clause == o.clause && literals == o.literals;
  }
};

// The instance under values (index 1 to the largest variable): a clause
// that one of its literals makes true is dropped; of the others every false
// literal is dropped and every other one kept as it stands, in its place.
inline std::vector<reduced_clause> reduce(const std::vector<std::vector<int>> &clauses,
                                          const std::vector<int> &values) {
  std::vector<reduced_clause> out;
  for (size_t c = 0; c < clauses.size(); c++) {
    reduced_clause r{c, {}};
    bool satisfied = false;
    for (int l : clauses[c]) {
      const int value = values[size_t(std::abs(l))];
      const bool set = value == set_true || value == set_false;
      if (set && (value == set_true) == (l > 0))
        satisfied = true;
      else if (!set)
        r.literals.push_back(l);
    }
    if (!satisfied)
      out.push_back(r);
  }
  return out;
}

// What assigning the variables of steps in turn, each step a signed literal
// that sets its variable, does to clauses over variables 1 to vars, with no
// queue popped in between: which clauses are deleted, how many live literals
// each keeps, and what the reports of clauses left with one live literal
// make of each variable's queue register (-1 never queued, else the sense)
// and of its value (conflicting when a report of the other sense came).
struct assignment_outcome {
  std::vector<int> values;
  std::vector<int> queued;
  std::vector<bool> deleted;
  std::vector<size_t> live;
};
inline assignment_outcome assign_in_turn(int vars,
                                         const std::vector<std::vector<int>> &clauses,
                                         const std::vector<int> &steps) {
  clause_state state(vars, clauses);
  for (int literal : steps)
    state.assign(literal, [](int, int) {});
  return assignment_outcome{state.values, state.queued, state.deleted,
                            state.live_counts()};
}

} // namespace reference
