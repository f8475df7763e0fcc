// The unit queue's order and queue_unit_lit's bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "reference_model.h"
#include "state/memory.h"
#include "state/state.h"
#include "state/unit_queue.h"
#include "test_util.h"

namespace {

class QueueTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(reserve_state());
    reset_state();
  }
  void TearDown() override { reset_state(); }

  // Clause c gets weight w; the queued literal names variable c + 1 so the
  // pops can be told apart.
  void push(int32_t c, int64_t w) {
    set_clause_weight(c, w);
    unit_clause_priority_queue.push(lit{c, c + 1, true});
  }
  std::vector<int32_t> pop_all() {
    std::vector<int32_t> order;
    while (!unit_clause_priority_queue.empty())
      order.push_back(unit_clause_priority_queue.pop().clause_num);
    return order;
  }
};

TEST_F(QueueTest, ScriptedOrders) {
  struct scripted {
    std::vector<int64_t> weights; // pushed as clauses 0, 1, 2, ...
    std::vector<int32_t> expected;
  };
  const std::vector<scripted> cases = {
      {{0, 0, 0, 0}, {0, 2, 1, 3}}, // four ties leave a, c, b, d
      {{0, 0, 0}, {0, 1, 2}},
      {{1, 10, 5}, {1, 2, 0}},
      {{0}, {0}},
      {{0, 0}, {0, 1}},
      {{-5, 7, -9, 7}, {1, 3, 0, 2}},
      {{INT64_MIN, INT64_MAX, 0}, {1, 2, 0}},
  };
  for (const scripted &s : cases) {
    for (size_t i = 0; i < s.weights.size(); i++)
      push(static_cast<int32_t>(i), s.weights[i]);
    EXPECT_EQ(pop_all(), s.expected);
  }
}

// Weights that do not fit in 32 bits, the one that looks like the mark
// among them, set in any order and set again either way.
TEST_F(QueueTest, EveryWeightReadsBackAsSet) {
  const int64_t weights[] = {0,
                             1,
                             -1,
                             INT32_MAX,
                             int64_t(INT32_MAX) + 1,
                             INT32_MIN,
                             INT32_MIN + 1,
                             INT64_MAX,
                             INT64_MIN,
                             int64_t(5) << 32};
  const int32_t n = int32_t(std::size(weights));
  const auto expect = [&](int32_t shift) {
    for (int32_t c = 0; c < n; c++)
      ASSERT_EQ(clause_weight(c), weights[(c + shift) % n]) << c << ", shift " << shift;
  };
  for (int32_t k = 0; k < n; k++) {
    const int32_t c = (k * 7) % n; // every clause once, not in clause order
    set_clause_weight(c, weights[c]);
  }
  expect(0);
  for (int32_t c = n - 1; c >= 0; c--)
    set_clause_weight(c, weights[(c + 3) % n]);
  expect(3);
}

TEST_F(QueueTest, PopReturnsTheQueuedRecord) {
  set_clause_weight(7, 3);
  unit_clause_priority_queue.push(lit{7, 42, false});
  lit u = unit_clause_priority_queue.pop();
  EXPECT_EQ(u.clause_num, 7);
  EXPECT_EQ(u.var_num, 42);
  EXPECT_FALSE(u.sense);
}

TEST_F(QueueTest, RandomAgainstModelKeepsHeapOrder) {
  std::mt19937_64 rng(20261215);
  reference::heap model;
  int32_t next = 0;
  // Pops, and checks that beyond three entries the hole's path started at
  // the entry the pop brought up.
  auto pop = [] {
    unit_queue &queue = unit_clause_priority_queue;
    int32_t foreseen = 0;
    if (queue.size() > 3)
      queue.for_hole_path(1, [&foreseen](int32_t var) { foreseen = var; });
    const lit u = queue.pop();
    if (foreseen != 0) {
      EXPECT_EQ(queue.top_var(), foreseen) << "size " << queue.size() + 1;
    }
    return u;
  };
  for (int step = 0; step < 20000; step++) {
    bool do_push = model.empty() || rng() % 3 != 0;
    if (do_push && next < 5000) {
      // Few distinct weights, so that ties are the common case, some of
      // them beyond 32 bits.
      const int64_t few[] = {INT64_MIN, INT32_MIN, -1, 0, int64_t(INT32_MAX) + 1,
                             INT64_MAX};
      int64_t w = few[rng() % std::size(few)];
      push(next, w);
      model.push(w, next);
      next++;
    } else if (!model.empty()) {
      int32_t expected = model.pop();
      int64_t top_weight = unit_clause_priority_queue.weight_at(0);
      lit got = pop();
      ASSERT_EQ(got.clause_num, expected) << "step " << step;
      ASSERT_EQ(clause_weight(got.clause_num), top_weight);
    }
    ASSERT_TRUE(unit_clause_priority_queue.heap_ordered()) << "step " << step;
    ASSERT_EQ(unit_clause_priority_queue.size(), model.size());
  }
  // Whatever is left comes out heaviest first.
  int64_t last = INT64_MAX;
  while (!unit_clause_priority_queue.empty()) {
    int32_t c = pop().clause_num;
    ASSERT_LE(clause_weight(c), last);
    last = clause_weight(c);
    ASSERT_EQ(c, model.pop());
  }
}

// With every weight equal, the entries on the hole's path reach the top one
// pop after the other; propagation asks for their lists on that promise.
TEST_F(QueueTest, TiedHolePathComesToTheTopInOrder) {
  unit_queue &queue = unit_clause_priority_queue;
  for (int32_t c = 0; c < 100; c++)
    push(c, 4);
  for (int round = 0; round < 3; round++) {
    std::vector<int32_t> path;
    queue.for_hole_path(5, [&path](int32_t var) { path.push_back(var); });
    ASSERT_EQ(path.size(), 5u);
    for (int32_t var : path) {
      queue.pop();
      EXPECT_EQ(queue.top_var(), var) << "round " << round;
    }
  }
  // Fewer levels than asked for: the path stops at a leaf.
  while (queue.size() > 3)
    queue.pop();
  std::vector<int32_t> path;
  queue.for_hole_path(5, [&path](int32_t var) { path.push_back(var); });
  EXPECT_EQ(path.size(), 1u);
}

class QueueUnitLitTest : public QueueTest {
protected:
  void SetUp() override {
    QueueTest::SetUp();
    num_vars = 3;
    num_clauses = 4;
    prepare_vars(1, 3);
  }
};

TEST_F(QueueUnitLitTest, FirstReportQueuesAndRecordsSense) {
  queue_unit_lit(lit{0, 2, false});
  EXPECT_EQ(sense_in_queue[2], 0);
  EXPECT_EQ(cur_soln[2], -1);
  ASSERT_EQ(unit_clause_priority_queue.size(), 1u);
  EXPECT_EQ(unit_clause_priority_queue.pop().var_num, 2);
}

TEST_F(QueueUnitLitTest, SameSenseAgainChangesNothing) {
  queue_unit_lit(lit{0, 2, true});
  queue_unit_lit(lit{1, 2, true});
  EXPECT_EQ(unit_clause_priority_queue.size(), 1u);
  EXPECT_EQ(cur_soln[2], -1);
  EXPECT_EQ(sense_in_queue[2], 1);
}

TEST_F(QueueUnitLitTest, OtherSenseMarksConflictAndLeavesQueue) {
  set_clause_weight(0, 4);
  queue_unit_lit(lit{0, 2, true});
  queue_unit_lit(lit{1, 2, false});
  EXPECT_EQ(cur_soln[2], -2);
  EXPECT_EQ(sense_in_queue[2], 1);
  ASSERT_EQ(unit_clause_priority_queue.size(), 1u);
  lit u = unit_clause_priority_queue.pop();
  EXPECT_EQ(u.clause_num, 0);
  EXPECT_TRUE(u.sense);
}

TEST_F(QueueUnitLitTest, PoppedVariableIsNeverQueuedAgain) {
  queue_unit_lit(lit{0, 3, true});
  unit_clause_priority_queue.pop();
  queue_unit_lit(lit{1, 3, true});
  EXPECT_TRUE(unit_clause_priority_queue.empty());
  queue_unit_lit(lit{2, 3, false});
  EXPECT_TRUE(unit_clause_priority_queue.empty());
  EXPECT_EQ(cur_soln[3], -2);
}

TEST_F(QueueTest, ResetClearsWhatAnInstanceTouched) {
  num_vars = 5;
  num_clauses = 3;
  prepare_vars(1, 5);
  set_clause_weight(2, 9);
  clause_lit[1] = clause_live::make(4, 6);
  cur_soln[5] = 1;
  push(0, 1);
  reset_state();
  EXPECT_EQ(num_vars, 0);
  EXPECT_EQ(num_clauses, 0);
  EXPECT_EQ(problem_weighted, 1);
  EXPECT_EQ(top_clause_weight, -1);
  EXPECT_EQ(clause_weight(2), 0);
  EXPECT_EQ(clause_lit[1].word, 0u);
  EXPECT_EQ(cur_soln[5], 0);
  EXPECT_EQ(sense_in_queue[5], 0);
  EXPECT_TRUE(unit_clause_priority_queue.empty());
}

// A mapping whose first 2 MiB are left to small pages is two areas to the
// kernel; growing one must still keep every byte and zero the new tail, and a
// mapping told to fill from its start must grow the same way.
TEST(MemoryTest, GrowingKeepsTheContents) {
  const size_t old_bytes = size_t(5) << 20, new_bytes = size_t(13) << 20;
  for (size_t filled : {size_t(0), old_bytes}) {
    SCOPED_TRACE(filled);
    auto *p = static_cast<unsigned char *>(map_zeroed(old_bytes, filled));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < old_bytes; i++)
      p[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    auto *q = static_cast<unsigned char *>(remap_grown(p, old_bytes, new_bytes));
    ASSERT_NE(q, nullptr);
    size_t wrong = 0;
    for (size_t i = 0; i < old_bytes; i++)
      wrong += q[i] != static_cast<unsigned char>(i * 7 + i / 4096);
    for (size_t i = old_bytes; i < new_bytes; i++)
      wrong += q[i] != 0;
    EXPECT_EQ(wrong, 0u);
    unmap(q, new_bytes);
  }
}

} // namespace
