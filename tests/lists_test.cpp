// The list build's own check, check_lists, which the build runs after every
// read in assertion builds: it passes the lists that every way of reading
// builds, and it catches a list out of clause order, a count that disagrees
// with its list's bounds, and lengths that do not add up to the literals.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "lists/occurrence_lists.h"
#include "state/state.h"
#include "test_util.h"

namespace {

class CheckLists : public ::testing::Test {
protected:
  void TearDown() override { reset_state(); }

  // Entry k of the list of v, as the build stored it, and a new one there.
  static uint32_t entry(int32_t v, int32_t k) { return var_lit_entry(v, k); }
  static void set_entry(int32_t v, int32_t k, uint32_t o) {
    store_occurrence(occurrence_arena +
                         (var_lit_start[v] + uint64_t(k)) * occurrence_bytes,
                     o, occurrence_bytes);
  }
};

TEST_F(CheckLists, PassesTheListsOfEveryWayOfReading) {
  const std::string plain = "p cnf 4 5\n1 2 0\n-1 3 0\n1 -2 3 4 0\n0\n4 4 -4 0\n";
  const std::string weighted = "p wcnf 3 3 9\n9 1 0\n2 -1 2 0\n3 2 -3 1 0\n";
  const std::string headerless = "h 1 -2 0\n3 2 3 0\n5 -1 0\n";
  for (const std::string &text : {plain, weighted, headerless}) {
    const read_report r = read_text(text);
    ASSERT_EQ(r.outcome, read_report::ok) << r.message;
    EXPECT_TRUE(check_lists(num_clauses, r.literals)) << text;
    reset_state();
  }
  // In two parts, the second from the line of the third clause on.
  const read_report r = read_split(plain, plain.find("1 -2"));
  ASSERT_EQ(r.outcome, read_report::ok) << r.message;
  EXPECT_TRUE(check_lists(num_clauses, r.literals));
}

TEST_F(CheckLists, CatchesWhatIsOutOfOrderOrDoesNotAddUp) {
  const read_report r = read_text("p cnf 3 3\n1 2 0\n-1 3 0\n1 -2 3 0\n");
  ASSERT_EQ(r.outcome, read_report::ok) << r.message;
  ASSERT_TRUE(check_lists(3, r.literals));
  // Variable 1 occurs in clauses 0, 1 and 2; swapped, its list is out of
  // clause order.
  ASSERT_EQ(var_lit_count[1], 3);
  const uint32_t first = entry(1, 0), last = entry(1, 2);
  set_entry(1, 0, last);
  set_entry(1, 2, first);
  EXPECT_FALSE(check_lists(3, r.literals));
  set_entry(1, 0, first);
  set_entry(1, 2, last);
  ASSERT_TRUE(check_lists(3, r.literals));
  // An entry that names a clause the file does not hold.
  set_entry(1, 2, occurrence(3, true));
  EXPECT_FALSE(check_lists(3, r.literals));
  set_entry(1, 2, last);
  // A count that disagrees with the list's bounds.
  var_lit_count[3]++;
  EXPECT_FALSE(check_lists(3, r.literals));
  var_lit_count[3]--;
  // Literals that the lengths and the lists do not add up to.
  EXPECT_FALSE(check_lists(3, r.literals + 1));
  EXPECT_FALSE(check_lists(2, r.literals));
  EXPECT_TRUE(check_lists(3, r.literals));
}

} // namespace
