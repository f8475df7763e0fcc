// The instance reader in process, from in-memory text: what it stores and
// how reading with helper threads or in two parts keeps it the same. What
// each instance of the case tables (cases.h) must give is checked in
// cases_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "propagation/propagation.h"

#include "lists/occurrence_lists.h"
#include "state/state.h"
#include "test_util.h"

namespace {

class ReaderTest : public ::testing::Test {
protected:
  void TearDown() override { reset_state(); }

  // The occurrences of v as (clause, sense) pairs, in list order.
  static std::vector<std::pair<int, bool>> occurrences(int32_t v) {
    std::vector<std::pair<int, bool>> out;
    for (int32_t k = 0; k < var_lit_count[v]; k++)
      out.push_back({occurrence_clause(var_lit_entry(v, k)),
                     occurrence_sense(var_lit_entry(v, k))});
    return out;
  }
};

TEST_F(ReaderTest, ClausesWeightsAndOccurrenceOrder) {
  read_report r = read_text("p wcnf 3 4 9\n"
                            "7 1 -2 0\n"
                            "c a comment between clauses\n"
                            "-3 2\n 2 -1 0 4 0 5 -2 0\n");
  ASSERT_EQ(r.outcome, read_report::ok) << r.message;
  EXPECT_EQ(r.literals, 6u);
  EXPECT_EQ(r.unit_clauses, 1);
  EXPECT_EQ(clause_weight(0), 7);
  EXPECT_EQ(clause_weight(1), -3);
  EXPECT_EQ(clause_weight(2), 4);
  EXPECT_EQ(clause_weight(3), 5);
  EXPECT_EQ(clause_lit_count(0), 2);
  EXPECT_EQ(clause_lit_count(1), 3);
  EXPECT_EQ(clause_lit_count(2), 0);
  EXPECT_EQ(clause_lit_count(3), 1);
  using occ = std::vector<std::pair<int, bool>>;
  EXPECT_EQ(occurrences(1), (occ{{0, true}, {1, false}}));
  EXPECT_EQ(occurrences(2), (occ{{0, false}, {1, true}, {1, true}, {3, false}}));
  EXPECT_EQ(occurrences(3), occ{});
  // The one-literal clause is queued while reading.
  EXPECT_EQ(sense_in_queue[2], 0);
  EXPECT_EQ(sense_in_queue[1], -1);
  EXPECT_EQ(cur_soln[3], -1);
}

TEST_F(ReaderTest, NumbersOfEveryLengthAndShape) {
  // Weights and literals of 1 to 19 digits, with leading zeros, signs and
  // every kind of white space after them, read back as std::stoll reads them.
  std::mt19937_64 rng(11);
  const int32_t vars = MAX_VARS - 1, clauses = 3000;
  const char *const spaces[] = {" ", "\n", "\t", "\r\n", "  ", "\v", "\f"};
  auto digits_of = [&](uint64_t value, int width) {
    std::string d = std::to_string(value);
    return std::string(size_t(std::max<int>(0, width - int(d.size()))), '0') + d;
  };
  std::string text = "p wcnf " + std::to_string(vars) + " " + std::to_string(clauses) +
                     " 9223372036854775807\n";
  std::vector<int64_t> weights;
  std::vector<std::vector<int64_t>> literals;
  for (int32_t c = 0; c < clauses; c++) {
    const int width = int(rng() % 19) + 1;
    uint64_t weight = rng() % 9223372036854775807u;
    for (int k = width; k < 19; k++)
      weight /= 10;
    std::string token = digits_of(weight, int(rng() % 3) + width);
    if (rng() % 4 == 0)
      token = "+" + token;
    weights.push_back(std::stoll(token));
    text += token + spaces[rng() % 7];
    literals.emplace_back();
    for (int k = int(rng() % 4); k > 0; k--) {
      const int64_t var = int64_t(rng() % uint64_t(vars)) + 1;
      const std::string sign = rng() % 2 ? "-" : rng() % 5 ? "" : "+";
      token = sign + digits_of(uint64_t(var), int(rng() % 10));
      literals.back().push_back(std::stoll(token));
      text += token + spaces[rng() % 7];
    }
    text += std::string("0") + spaces[rng() % 7];
  }
  ASSERT_EQ(read_text(text).outcome, read_report::ok);
  for (int32_t c = 0; c < clauses; c++) {
    ASSERT_EQ(clause_weight(c), weights[size_t(c)]) << c;
    ASSERT_EQ(clause_lit_count(c), int32_t(literals[size_t(c)].size())) << c;
    uint32_t code_xor = 0;
    for (int64_t l : literals[size_t(c)])
      code_xor ^= lit_code(int32_t(std::llabs(l)), l > 0);
    ASSERT_EQ(clause_code_xor(c), code_xor) << c;
  }
}

TEST_F(ReaderTest, TruncatedAfterAWeightKeepsIt) {
  // The warning and the values are those of the case table's "ends after the
  // second clause's weight"; here, what the tables keep.
  read_report r = read_text("p wcnf 3 9\n1 1 0\n2 2 0\n5");
  ASSERT_EQ(r.outcome, read_report::ok) << r.message;
  EXPECT_EQ(clause_weight(2), 5); // the weight read is kept
  EXPECT_EQ(clause_lit_count(2), 0);
  EXPECT_EQ(num_clauses, 9);
}

TEST_F(ReaderTest, HeaderlessFormat) {
  read_report r = read_text("c comment\n  7 -3 0\nh 1 2 0\nc another\nh -5 0\n3 0\n");
  ASSERT_EQ(r.outcome, read_report::ok) << r.message;
  EXPECT_EQ(r.kind, instance_kind::wcnf_2022);
  EXPECT_EQ(num_vars, 5);
  EXPECT_EQ(num_clauses, 4);
  EXPECT_EQ(problem_weighted, 1);
  EXPECT_EQ(top_clause_weight, INT64_MAX);
  EXPECT_EQ(clause_weight(0), 7);
  EXPECT_EQ(clause_weight(1), INT64_MAX);
  EXPECT_EQ(clause_weight(2), INT64_MAX);
  EXPECT_EQ(clause_weight(3), 3);
  EXPECT_EQ(clause_lit_count(3), 0);
  EXPECT_EQ(sense_in_queue[3], 0);
  EXPECT_EQ(sense_in_queue[5], 0);
  EXPECT_EQ(cur_soln[4], -1); // below the largest variable, never seen
}

} // namespace

namespace {

// Everything a read leaves behind, and the values propagation then finds.
struct full_state {
  int outcome;
  std::string message;
  std::vector<std::string> warnings;
  int kind;
  uint64_t literals;
  int64_t units, empties;
  std::vector<int64_t> clauses; // count, xor and weight of each clause
  std::vector<uint32_t> lists;
  std::vector<int> values;
  std::vector<bool> deleted;
  std::vector<int32_t> left; // live literals of each clause after propagation
  bool operator==(const full_state &o) const {
    return outcome == o.outcome && message == o.message && warnings == o.warnings &&
           kind == o.kind && literals == o.literals && units == o.units &&
           empties == o.empties && clauses == o.clauses && lists == o.lists &&
           values == o.values && deleted == o.deleted && left == o.left;
  }
};

// The scalars in full and the tables by their size: the tables of a large
// instance hold millions of numbers, and difference() names the first that
// differs.
void PrintTo(const full_state &s, std::ostream *os) {
  *os << "{outcome " << s.outcome << ", message '" << s.message << "', "
      << s.warnings.size() << " warnings, kind " << s.kind << ", " << s.literals
      << " literals, " << s.units << " units, " << s.empties << " empty clauses, "
      << s.clauses.size() / 3 << " clauses, " << s.lists.size() << " list entries, "
      << s.values.size() << " values}";
}

// Adds what differs in the field name, if anything, to a failure message.
void note(std::string &message, const char *name, const std::string &what) {
  if (!what.empty())
    message += std::string("\n") + name + ": " + what;
}

template <class T> std::string scalar_difference(const T &got, const T &want) {
  return got == want
             ? std::string()
             : element_text(got) + " where " + element_text(want) + " was expected";
}

// The fields in which got differs from want, each with its first difference.
std::string difference(const full_state &got, const full_state &want) {
  std::string d;
  note(d, "outcome", scalar_difference(got.outcome, want.outcome));
  note(d, "message", scalar_difference(got.message, want.message));
  note(d, "warnings", first_difference(got.warnings, want.warnings));
  note(d, "kind", scalar_difference(got.kind, want.kind));
  note(d, "literals", scalar_difference(got.literals, want.literals));
  note(d, "units", scalar_difference(got.units, want.units));
  note(d, "empty clauses", scalar_difference(got.empties, want.empties));
  note(d, "clauses (count, xor, weight each)",
       first_difference(got.clauses, want.clauses));
  note(d, "lists (count, entries each)", first_difference(got.lists, want.lists));
  note(d, "values", first_difference(got.values, want.values));
  note(d, "deleted", first_difference(got.deleted, want.deleted));
  note(d, "live literals left", first_difference(got.left, want.left));
  return d;
}

full_state state_after(const read_report &r) {
  full_state s{
      int(r.outcome),  r.message, r.warnings, int(r.kind), r.literals, r.unit_clauses,
      r.empty_clauses, {},        {},         {},          {},         {}};
  if (r.outcome != read_report::ok)
    return s;
  for (int32_t c = 0; c < num_clauses; c++)
    s.clauses.insert(s.clauses.end(),
                     {clause_lit_count(c), clause_code_xor(c), clause_weight(c)});
  for (int32_t v = 1; v <= num_vars; v++) {
    s.lists.push_back(uint32_t(var_lit_count[v]));
    for (int32_t k = 0; k < var_lit_count[v]; k++)
      s.lists.push_back(var_lit_entry(v, k));
  }
  preprocess();
  s.values = values();
  for (int32_t c = 0; c < num_clauses; c++) {
    s.deleted.push_back(clause_delete(c));
    s.left.push_back(clause_lit_count(c));
  }
  return s;
}

// A large random instance: enough literals that a known input size brings in
// the follower thread and the two-thread scatter.
std::string large_instance() {
  std::mt19937 rng(7);
  const int vars = 50000, clauses = 1700000;
  std::string text =
      "p cnf " + std::to_string(vars) + " " + std::to_string(clauses) + "\n";
  for (int c = 0; c < clauses; c++) {
    int length = c % 50 == 0 ? 1 : 3;
    for (int k = 0; k < length; k++) {
      int v = static_cast<int>(rng() % vars) + 1;
      text += std::to_string(rng() % 2 ? v : -v) + " ";
    }
    text += "0\n";
  }
  return text;
}

struct snapshot {
  std::vector<uint32_t> occurrences;
  std::vector<int32_t> counts;
  std::vector<int> values;
  bool operator==(const snapshot &o) const {
    return occurrences == o.occurrences && counts == o.counts && values == o.values;
  }
};

void PrintTo(const snapshot &s, std::ostream *os) {
  *os << "{" << s.counts.size() << " lists of " << s.occurrences.size() << " entries, "
      << s.values.size() << " values}";
}

std::string difference(const snapshot &got, const snapshot &want) {
  std::string d;
  note(d, "occurrences", first_difference(got.occurrences, want.occurrences));
  note(d, "counts", first_difference(got.counts, want.counts));
  note(d, "values", first_difference(got.values, want.values));
  return d;
}

snapshot read_and_propagate(const std::string &text, uint64_t input_bytes,
                            const list_options &lists = {}) {
  reset_state();
  memory_source source(text.data(), text.size());
  read_report r = read_instance(source, "large.cnf", input_bytes, nullptr, lists);
  EXPECT_EQ(r.outcome, read_report::ok) << r.message;
  snapshot s;
  for (int32_t v = 1; v <= num_vars; v++) {
    s.counts.push_back(var_lit_count[v]);
    for (int32_t k = 0; k < var_lit_count[v]; k++)
      s.occurrences.push_back(var_lit_entry(v, k));
  }
  preprocess();
  s.values = values();
  return s;
}

// The lists of the text's clauses taken one by one, in file order: each
// variable's count, then its entries.
std::vector<uint32_t> lists_in_file_order(const std::string &text) {
  std::istringstream in(text.substr(text.find('\n') + 1));
  std::vector<std::vector<uint32_t>> lists(size_t(num_vars) + 1);
  int32_t c = 0;
  for (long literal; in >> literal;) {
    if (literal == 0)
      c++;
    else
      lists[size_t(std::labs(literal))].push_back(occurrence(c, literal > 0));
  }
  std::vector<uint32_t> expected;
  for (int32_t v = 1; v <= num_vars; v++) {
    expected.push_back(uint32_t(lists[size_t(v)].size()));
    expected.insert(expected.end(), lists[size_t(v)].begin(), lists[size_t(v)].end());
  }
  return expected;
}

// Each of the reader's threads once, at a size where it starts: the second
// part of a split read, then the follower and the second scatter thread (a
// known input size, above 2^22 literals). Two reads of the large instance
// where the test below makes a dozen: the ThreadSanitizer build runs this one.
TEST_F(ReaderTest, EachThreadOnceOnALargeInstance) {
  const std::string text = large_instance();
  const full_state parts = state_after(read_split(text, text.size() / 2));
  ASSERT_EQ(parts.outcome, int(read_report::ok)) << parts.message;
  const std::vector<uint32_t> expected = lists_in_file_order(text);
  EXPECT_EQ(parts.lists, expected) << first_difference(parts.lists, expected);
  // Scattered by four threads, two a part, whatever CPUs this machine has.
  list_options four;
  four.scatter_threads = 4;
  const full_state four_way = state_after(read_split(text, text.size() / 2, four));
  EXPECT_EQ(four_way.lists, expected) << first_difference(four_way.lists, expected);
  const snapshot helped = read_and_propagate(text, text.size());
  std::vector<uint32_t> helped_lists;
  for (size_t v = 0, at = 0; v < helped.counts.size(); v++) {
    helped_lists.push_back(uint32_t(helped.counts[v]));
    for (int32_t k = 0; k < helped.counts[v]; k++)
      helped_lists.push_back(helped.occurrences[at++]);
  }
  EXPECT_EQ(helped_lists, expected) << first_difference(helped_lists, expected);
  EXPECT_EQ(helped.values, parts.values) << first_difference(helped.values, parts.values);
}

TEST_F(ReaderTest, HelperThreadsBuildTheSameLists) {
  const std::string text = large_instance();
  const snapshot alone = read_and_propagate(text, 0);
  const snapshot helped = read_and_propagate(text, text.size());
  EXPECT_EQ(helped, alone) << difference(helped, alone);
  // And read in two parts at once, from a line start near the middle, after
  // the follower above has run twice in this process.
  const full_state whole = state_after(read_split(text, 0));
  const full_state parts = state_after(read_split(text, text.size() / 2));
  EXPECT_EQ(parts, whole) << difference(parts, whole);
  // The lists are those of taking the clauses one by one, in file order.
  const std::vector<uint32_t> expected = lists_in_file_order(text);
  EXPECT_EQ(whole.lists, expected) << first_difference(whole.lists, expected);
  // Two scatter threads or four, two a part, whatever CPUs this machine has.
  for (int threads : {2, 4}) {
    list_options scatter;
    scatter.scatter_threads = threads;
    const full_state scattered = state_after(read_split(text, text.size() / 2, scatter));
    EXPECT_EQ(scattered, whole) << threads << " threads" << difference(scattered, whole);
    scatter.absolute_positions_below = 0;
    const full_state relative_scattered =
        state_after(read_split(text, text.size() / 3, scatter));
    EXPECT_EQ(relative_scattered, whole)
        << threads << " threads, relative" << difference(relative_scattered, whole);
  }
  // Lists filled through positions relative to their starts, the way taken
  // by an arena of more entries than 32 bits count, come out the same.
  list_options relative;
  relative.absolute_positions_below = 0;
  const full_state relative_whole = state_after(read_split(text, 0, relative));
  const full_state relative_parts =
      state_after(read_split(text, text.size() / 2, relative));
  const snapshot relative_helped = read_and_propagate(text, text.size(), relative);
  const std::string small = "p cnf 3 3\n1 -2 0\n2 3 -1 0\n-3 2 0\n";
  const full_state relative_small = state_after(read_split(small, 0, relative));
  const full_state small_whole = state_after(read_text(small));
  EXPECT_EQ(relative_whole, whole) << difference(relative_whole, whole);
  EXPECT_EQ(relative_parts, whole) << difference(relative_parts, whole);
  EXPECT_EQ(relative_helped, helped) << difference(relative_helped, helped);
  EXPECT_EQ(relative_small, small_whole) << difference(relative_small, small_whole);
  // An instance of more clauses than three-byte entries can number takes
  // four-byte ones, on every way of building and propagating.
  EXPECT_EQ(occurrence_bytes, 3u);
  list_options wide;
  wide.three_byte_clauses = 0;
  const full_state wide_whole = state_after(read_split(text, 0, wide));
  const unsigned wide_bytes = occurrence_bytes;
  const full_state wide_parts = state_after(read_split(text, text.size() / 2, wide));
  const snapshot wide_helped = read_and_propagate(text, text.size(), wide);
  EXPECT_EQ(wide_bytes, 4u);
  EXPECT_EQ(wide_whole, whole) << difference(wide_whole, whole);
  EXPECT_EQ(wide_parts, whole) << difference(wide_parts, whole);
  EXPECT_EQ(wide_helped, helped) << difference(wide_helped, helped);
}

TEST_F(ReaderTest, ReadingInTwoPartsChangesNothing) {
  // Each text is read whole and then split after every byte: wherever the
  // second part would begin (inside a clause, a comment, the header, after
  // the last declared clause), the outcome, the messages and every table
  // must be those of the one reader.
  const std::vector<std::string> texts = {
      "c lead\np cnf 5 8\n1 -2 0\n3 0\nc 1 2 0\n-1 2 3\n 4 0\n\n-3 0\n2 0\n"
      "5 -5 1 0\n1 1 -4 0\n-5 0\n",
      "p wcnf 4 8 100\n5 1 0\n5 -1 2 0\n5 2 0\n7 -2 3 0\n5 3 0\n5 -3 4 0\n5 -4 0\n"
      "5 4 0\n",
      "p cnf 3 2\n1 0\n-1 2 0\n3 0\nnot a clause\n",
      "p cnf 3 6\n1 0\n-1 2 0\n\n",
      "p cnf 3 4\n1 0\n-1 2 0\n2 3 0\n4 0\n",
      "p cnf 2 3\n1 0\n2 0\n1 2",
      "p cnf 2 3\n1 0\n2 x 0\n-1 0\n",
      "p wcnf 2 3\n3 1 0\n4 -1\n 2 0\n4\n",
      "p cnf 2 3\r\n1 0\r\n0\r\n-1 2 0\r\n",
      "p cnf 2 2\n1 0\np cnf 2 2\n2 0\n",
      "p cnf 4 6\n1 2 0 -1 3 0\n-3 0 4\n-4 0 -2 4 0\n2 0\n",
  };
  // Scattered by two threads and by four, two a part.
  list_options two, four;
  two.scatter_threads = 2;
  four.scatter_threads = 4;
  for (const std::string &text : texts) {
    const full_state whole = state_after(read_split(text, 0));
    for (uint64_t near = 1; near < text.size(); near++) {
      for (const list_options &scatter : {two, four}) {
        const full_state parts = state_after(read_split(text, near, scatter));
        ASSERT_EQ(parts, whole) << "split near " << near << ", "
                                << scatter.scatter_threads << " threads, of:\n"
                                << text << difference(parts, whole);
      }
    }
  }
}

TEST_F(ReaderTest, LongClausesReadInTwoPartsChangeNothing) {
  // The counts too large for a clause's word are kept apart; the second
  // part's must join the first's under their clauses' final numbers.
  const std::string text = long_clause_instance();
  const full_state whole = state_after(read_split(text, 0));
  ASSERT_EQ(whole.outcome, int(read_report::ok)) << whole.message;
  const std::vector<int32_t> lengths = long_clause_lengths();
  for (size_t c = 0; c < lengths.size(); c++)
    EXPECT_EQ(whole.clauses[3 * c], lengths[c]) << c;
  for (uint64_t k = 1; k < 24; k++) {
    const uint64_t near = text.size() * k / 24;
    const full_state parts = state_after(read_split(text, near));
    EXPECT_EQ(parts, whole) << "split near " << near << difference(parts, whole);
  }
}

} // namespace
