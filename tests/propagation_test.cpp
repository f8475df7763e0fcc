// Propagation in process: what is left of each clause, and random instances
// against the reference model. The values of the case tables (cases.h) are
// checked in cases_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "initPro/stats.h"
#include "propagation/propagation.h"
#include "reference_model.h"
#include "state/state.h"
#include "state/unit_queue.h"
#include "test_util.h"

namespace {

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
  instance_recipe recipe;
  recipe.min_vars = 4;
  recipe.max_vars = 43;
  recipe.max_clauses = 600;
  recipe.per_var = 0;
  recipe.lengths = {{33, 1, 1}, {67, 2, 5}};
  recipe.max_weight = 4;
  recipe.repeat_share = recipe.opposite_share = 0;
  recipe.first_var_share = 75;
  for (int round = 0; round < 300; round++) {
    const bool weighted = round % 2 == 0;
    const generated_instance instance = random_instance(rng, recipe);
    const int vars = instance.vars, count = int(instance.clauses.size());
    std::vector<std::vector<int>> clauses;
    std::vector<int64_t> weights;
    for (const generated_clause &clause : instance.clauses) {
      clauses.emplace_back(clause.lits.begin(), clause.lits.end());
      weights.push_back(weighted ? clause.weight : 0);
    }
    std::string text =
        instance_text(instance, weighted ? instance_format::wcnf : instance_format::cnf);
    // Every third round the header declares 70 clauses more than the file
    // holds: they are read as empty, and counted as missing, not as clauses
    // that propagation falsified.
    const int missing = round % 3 == 0 ? 70 : 0;
    if (missing) {
      const std::string declared = " " + std::to_string(count);
      const size_t at = text.find(declared, text.find("p "));
      ASSERT_NE(at, std::string::npos) << text;
      text.replace(at, declared.size(), " " + std::to_string(count + missing));
    }
    const reference::outcome plain = reference::propagate(vars, clauses, weights);

    const read_report report = read_text(text);
    ASSERT_EQ(report.outcome, read_report::ok) << text;
    ASSERT_EQ(report.missing_clauses, missing) << text;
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
    // The statistics count the same clauses, a word of deletion bits at a
    // time.
    int64_t satisfied = 0, no_live = 0;
    int32_t first_no_live = -1;
    for (int32_t c = 0; c < count; c++) {
      satisfied += plain.deleted[size_t(c)];
      if (!plain.deleted[size_t(c)] && plain.live[size_t(c)] == 0 && no_live++ == 0)
        first_no_live = c;
    }
    const run_stats stats = gather_stats(report, 0, 0);
    EXPECT_EQ(stats.satisfied, satisfied) << text;
    EXPECT_EQ(stats.no_live, no_live) << text;
    EXPECT_EQ(stats.first_no_live, first_no_live) << text;
  }
}

// assign on its own, as the plain call it is: variables fixed one after the
// other with nothing popped, against the model of the same steps. No clause
// has one literal, so the queue holds only what the assignments report.
TEST_F(PropagationState, AssignAloneAgainstTheModel) {
  std::mt19937 rng(20261217);
  instance_recipe recipe;
  recipe.min_vars = 3;
  recipe.max_vars = 22;
  recipe.max_clauses = 300;
  recipe.per_var = 0;
  recipe.lengths = {{100, 2, 5}};
  recipe.repeat_share = recipe.opposite_share = 0;
  for (int round = 0; round < 200; round++) {
    const generated_instance instance = random_instance(rng, recipe);
    const int vars = instance.vars, count = int(instance.clauses.size());
    std::vector<std::vector<int>> clauses;
    for (const generated_clause &clause : instance.clauses)
      clauses.emplace_back(clause.lits.begin(), clause.lits.end());
    const std::string text = instance_text(instance, instance_format::cnf);
    // A few distinct variables, each set once, in a random order.
    std::vector<int> order(static_cast<size_t>(vars));
    for (int v = 1; v <= vars; v++)
      order[size_t(v - 1)] = v;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<int> steps;
    for (size_t k = 0; k < order.size() && k < 1 + rng() % 5; k++)
      steps.push_back(rng() % 2 ? order[k] : -order[k]);
    const reference::assignment_outcome want =
        reference::assign_in_turn(vars, clauses, steps);

    ASSERT_EQ(read_text(text).outcome, read_report::ok) << text;
    ASSERT_TRUE(unit_clause_priority_queue.empty());
    for (int literal : steps)
      assign(std::abs(literal), literal > 0);
    for (int32_t v = 1; v <= vars; v++) {
      ASSERT_EQ(int(cur_soln[v]), want.values[size_t(v)]) << "variable " << v << "\n"
                                                          << text;
      ASSERT_EQ(int(sense_in_queue[v]), want.queued[size_t(v)])
          << "variable " << v << "\n"
          << text;
    }
    for (int32_t c = 0; c < count; c++) {
      ASSERT_EQ(clause_delete(c), want.deleted[size_t(c)]) << "clause " << c << "\n"
                                                           << text;
      ASSERT_EQ(clause_lit_count(c), int32_t(want.live[size_t(c)]))
          << "clause " << c << "\n"
          << text;
    }
    reset_state();
  }
}

} // namespace
