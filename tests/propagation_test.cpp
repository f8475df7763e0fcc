// Propagation in process: value codes (telling open from conflicting, which
// the solution file cannot) and what is left of each clause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "propagation/propagation.h"
#include "reference_model.h"
#include "state/state.h"
#include "state/unit_queue.h"
#include "test_util.h"

namespace {

struct propagation_case {
  const char *name;
  const char *text;
  std::vector<int> expected; // value codes of variables 1..n
};

const std::vector<propagation_case> cases = {
    {"no_unit_clause", "p cnf 3 2\n1 2 0\n-2 3 0\n", {-1, -1, -1}},
    {"chain", "p wcnf 3 3 10\n10 1 0\n5 -1 2 0\n1 -2 3 0\n", {1, 1, 1}},
    // x1 (10) goes first; the third clause then reports x2 against the queued
    // false sense.
    {"heavier_unit_first", "p wcnf 2 3\n10 1 0\n1 -2 0\n5 -1 2 0\n", {1, -2}},
    {"lighter_unit_last", "p wcnf 2 3\n1 1 0\n10 -2 0\n5 -1 2 0\n", {-2, 0}},
    // Pops come x1, x3, x2, x4: x3 is set first and the conflict falls on x2.
    {"ties_follow_queue_order",
     "p cnf 4 5\n1 0\n2 0\n3 0\n4 0\n-2 -3 0\n",
     {1, -2, 1, 1}},
    {"tied_units_file_order_1", "p cnf 2 3\n1 0\n-2 0\n-1 2 0\n", {1, -2}},
    {"tied_units_file_order_2", "p cnf 2 3\n-2 0\n1 0\n-1 2 0\n", {-2, 0}},
    {"opposite_units", "p cnf 3 3\n3 0\n-3 0\n1 3 0\n", {-1, -1, -2}},
    // The first false copy leaves one copy of x4, reported against the queued
    // false sense; the second empties the clause.
    {"repeated_literal_falsified", "p cnf 4 2\n4 4 0\n-4 0\n", {-1, -1, -1, -2}},
    // Removal matches the sense: the true copy stays and the clause is then
    // deleted by it.
    {"mixed_copies_keep_true_one", "p cnf 1 2\n1 0\n-1 -1 1 0\n", {1}},
    {"sense_aware_removal", "p wcnf 2 3\n10 -1 0\n5 2 0\n1 1 -2 2 0\n", {0, 1}},
    {"double_literal_not_unit", "p cnf 1 1\n1 1 0\n", {-1}},
    {"tautology_deleted_either_way", "p cnf 2 2\n-2 0\n1 2 -2 0\n", {-1, 0}},
    {"empty_clause_inert", "p cnf 2 3\n0\n1 0\n-1 2 0\n", {1, 1}},
    {"conflict_through_chain", "p cnf 3 4\n1 0\n-1 2 0\n-1 3 0\n-2 -3 0\n", {1, 1, -2}},
};

void PrintTo(const propagation_case &c, std::ostream *os) {
  *os << c.name;
}

class PropagationTable : public ::testing::TestWithParam<propagation_case> {};

TEST_P(PropagationTable, ValueCodes) {
  const propagation_case &c = GetParam();
  read_report r = read_text(c.text);
  ASSERT_EQ(r.outcome, read_report::ok) << r.message;
  preprocess();
  EXPECT_EQ(values(), c.expected);
  EXPECT_TRUE(unit_clause_priority_queue.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PropagationTable, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

class PropagationState : public ::testing::Test {
protected:
  void TearDown() override { reset_state(); }
};

TEST_F(PropagationState, ChainDeletesEveryClause) {
  ASSERT_EQ(read_text("p wcnf 3 3 10\n10 1 0\n5 -1 2 0\n1 -2 3 0\n").outcome,
            read_report::ok);
  preprocess();
  for (int32_t c = 0; c < 3; c++)
    EXPECT_TRUE(clause_delete(c)) << c;
}

TEST_F(PropagationState, FalseLiteralsAreRemovedAndUnitReported) {
  // x1 false leaves (x2 v x3) with two live literals; x3 false then leaves x2,
  // which is queued and set.
  ASSERT_EQ(read_text("p cnf 3 3\n-1 0\n-3 0\n1 2 3 0\n").outcome, read_report::ok);
  preprocess();
  EXPECT_EQ(values(), (std::vector<int>{0, 1, 0}));
  EXPECT_TRUE(clause_delete(2));
  EXPECT_EQ(clause_lit_count(2), 1);
}

TEST_F(PropagationState, ConflictingVariableKeepsItsLiteralsLive) {
  ASSERT_EQ(read_text("p cnf 2 3\n1 0\n-1 0\n1 2 0\n").outcome, read_report::ok);
  EXPECT_EQ(cur_soln[1], -2); // already while reading
  preprocess();
  EXPECT_EQ(cur_soln[1], -2);
  EXPECT_EQ(clause_lit_count(2), 2);
  EXPECT_FALSE(clause_delete(2));
}

TEST_F(PropagationState, FalsifiedClauseStaysWithNoLiveLiteral) {
  ASSERT_EQ(read_text("p cnf 4 2\n4 4 0\n-4 0\n").outcome, read_report::ok);
  preprocess();
  EXPECT_EQ(clause_lit_count(0), 0);
  EXPECT_FALSE(clause_delete(0));
  EXPECT_TRUE(clause_delete(1));
}

TEST_F(PropagationState, RemainingLiteralIsTheOneLeft) {
  // Whatever order the false literals go in, the literal reported is the one
  // still live: here x4 (true) after x1, x2 and x3 are set false.
  ASSERT_EQ(read_text("p cnf 5 5\n-3 0\n-1 0\n-2 0\n1 2 4 3 0\n-4 5 0\n").outcome,
            read_report::ok);
  preprocess();
  EXPECT_EQ(values(), (std::vector<int>{0, 0, 0, 1, 1}));
}

TEST_F(PropagationState, LongClausesAreShortenedExactly) {
  // Counts too large for a clause's word, and counts that only just fit,
  // must go down one by one to the single literal left.
  ASSERT_EQ(read_text(long_clause_instance()).outcome, read_report::ok);
  const std::vector<int32_t> lengths = long_clause_lengths();
  const int32_t base = long_clause_units() + 1;
  for (int32_t c = 0; c < int32_t(lengths.size()); c++)
    EXPECT_EQ(clause_lit_count(c), lengths[size_t(c)]) << c;
  preprocess();
  for (int32_t x = 1; x < base; x++)
    ASSERT_EQ(cur_soln[x], 0) << x;
  for (int32_t c = 0; c + 1 < int32_t(lengths.size()); c++) {
    EXPECT_EQ(clause_lit_count(c), 1) << c;
    EXPECT_EQ(clause_code_xor(c), lit_code(base + c, true)) << c;
    EXPECT_TRUE(clause_delete(c)) << c;
    EXPECT_EQ(cur_soln[base + c], 1) << c;
  }
  // Two copies of one literal: never a unit, and their codes cancel.
  const int32_t last = int32_t(lengths.size()) - 1;
  EXPECT_EQ(clause_lit_count(last), 2);
  EXPECT_EQ(clause_code_xor(last), 0u);
  EXPECT_FALSE(clause_delete(last));
  EXPECT_EQ(cur_soln[base + last], -1);
}

TEST_F(PropagationState, RandomInstancesAgainstPlainPropagation) {
  // Few variables and few distinct weights, so that ties, repeated and
  // opposite literals and conflicts are common. Variable 1 occurs in most
  // clauses, so that its list is worked through in several stretches, but in
  // no one-literal clause, so that it is rarely conflicting.
  std::mt19937 rng(20261216);
  for (int round = 0; round < 300; round++) {
    const bool weighted = round % 2 == 0;
    const int vars = 4 + int(rng() % 40), count = 1 + int(rng() % 600);
    std::vector<std::vector<int>> clauses(static_cast<size_t>(count));
    std::vector<int64_t> weights(static_cast<size_t>(count), 0);
    std::string text = std::string(weighted ? "p wcnf " : "p cnf ") +
                       std::to_string(vars) + " " + std::to_string(count) + "\n";
    for (int c = 0; c < count; c++) {
      const int length = rng() % 3 == 0 ? 1 : 2 + int(rng() % 4);
      if (weighted) {
        weights[size_t(c)] = 1 + int64_t(rng() % 4);
        text += std::to_string(weights[size_t(c)]) + " ";
      }
      for (int k = 0; k < length; k++) {
        const int v = length == 1                ? 2 + int(rng() % unsigned(vars - 1))
                      : k == 0 && rng() % 4 != 0 ? 1
                                                 : 1 + int(rng() % unsigned(vars));
        clauses[size_t(c)].push_back(rng() % 2 ? v : -v);
        text += std::to_string(clauses[size_t(c)].back()) + " ";
      }
      text += "0\n";
    }
    const reference::outcome plain = reference::propagate(vars, clauses, weights);

    ASSERT_EQ(read_text(text).outcome, read_report::ok) << text;
    preprocess();
    const std::vector<int> want(plain.values.begin() + 1, plain.values.end());
    const std::vector<int> got = values();
    ASSERT_EQ(got, want) << first_difference(got, want) << "\n" << text;
    for (int32_t c = 0; c < count; c++) {
      ASSERT_EQ(clause_delete(c), plain.deleted[size_t(c)]) << "clause " << c << "\n"
                                                            << text;
      ASSERT_EQ(clause_lit_count(c), int32_t(plain.live[size_t(c)]))
          << "clause " << c << "\n"
          << text;
    }
  }
}

} // namespace
