// Every instance of the case tables (cases.h) held against what it must give:
// in process, by the report and the value codes, which tell open from
// conflicting, read whole and again in two parts; and through the binary,
// by its status, its messages and the solution line, with the instance and
// the solution in files and again on standard input and output. The saved
// fuzz inputs are replayed the same ways, in process exactly as the fuzz
// target reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cases.h"
#include "initPro/stats.h"
#include "propagation/propagation.h"
#include "state/state.h"
#include "state/unit_queue.h"
#include "test_util.h"

namespace {

// Holds a report, and the values propagation then leaves, against c, whose
// instance the report calls name.
// With tail_read, the reader looked past the last declared clause.
void expect_read(const instance_case &c, const read_report &r, const std::string &name,
                 bool tail_read = false) {
  EXPECT_EQ(r.outcome, c.outcome) << r.message;
  EXPECT_EQ(r.message, report_message(c, name));
  EXPECT_EQ(r.warnings, report_warnings(c, name, tail_read));
  if (r.outcome != read_report::ok || c.outcome != read_report::ok)
    return;
  if (c.header) {
    EXPECT_EQ(problem_weighted, c.header->weighted);
    EXPECT_EQ(top_clause_weight, c.header->top);
    EXPECT_EQ(num_clauses, c.header->clauses);
  }
  preprocess();
  const std::vector<int> got = values();
  EXPECT_EQ(got, c.codes) << first_difference(got, c.codes);
  EXPECT_TRUE(unit_clause_priority_queue.empty());
  EXPECT_EQ(refutation_warning(r, gather_stats(r, 0, 0)), refutation(c, name));
}

// Reads c's text whole, then in two parts from the line start after its
// middle, which must change nothing.
void expect_read_both_ways(const instance_case &c) {
  {
    SCOPED_TRACE("read whole");
    expect_read(c, read_text(c.text), "test.cnf");
  }
  if (c.text.size() > 1) {
    SCOPED_TRACE("read in two parts");
    expect_read(c, read_split(c.text, c.text.size() / 2), "test.cnf");
  }
  reset_state();
}

// The solution line of a run that had to succeed. A run of an instance with
// no variables takes no measurable time, so its line is "0 " exactly.
void expect_solution(const instance_case &c, const std::string &line) {
  EXPECT_EQ(solution_fault(line, long(c.codes.size()), c.codes.empty() ? 0 : -1), "");
  EXPECT_EQ(values_difference(values_of(line), solution_values(c.codes)), "");
}

// Runs the binary with text in a file and the solution written to another,
// messages going to standard output.
void expect_run_in_files(const instance_case &c, const std::string &text,
                         const temp_dir &dir) {
  SCOPED_TRACE("in files");
  const std::string instance = dir.file("in.cnf"), solution = dir.file("sol.txt");
  write_file(instance, text);
  std::remove(solution.c_str());
  const run_result r = run_initpro({instance, solution});
  EXPECT_EQ(r.status, exit_status(c));
  EXPECT_EQ(r.err, printed_warnings(c, instance, true));
  if (c.outcome == read_report::ok) {
    EXPECT_EQ(r.out, "");
    ASSERT_TRUE(file_exists(solution));
    expect_solution(c, read_file(solution));
    return;
  }
  EXPECT_EQ(r.out, printed_message(c, instance));
  EXPECT_FALSE(file_exists(solution));
  // A solution already there, which the run would replace, keeps its bytes.
  write_file(solution, "7 1 0 2 \n");
  const run_result again = run_initpro({instance, solution});
  EXPECT_EQ(again.status, r.status);
  EXPECT_EQ(again.out, r.out);
  EXPECT_EQ(read_file(solution), "7 1 0 2 \n");
}

// Runs the binary with text on standard input and the solution on standard
// output, where nothing else may go: messages go to standard error.
void expect_run_on_streams(const instance_case &c, const std::string &text) {
  SCOPED_TRACE("on standard input and output");
  const run_result r = run_initpro({"-", "-"}, text);
  EXPECT_EQ(r.status, exit_status(c));
  EXPECT_EQ(r.err, printed_warnings(c, "<stdin>") + printed_message(c, "<stdin>"));
  if (c.outcome == read_report::ok) {
    expect_solution(c, r.out);
  } else {
    EXPECT_EQ(r.out, "");
  }
}

// Runs the binary with --strict, which makes every warning of c an error:
// status 1, each warning said as an error where messages go, and the
// solution path left as it was, missing or holding an earlier solution.
void expect_strict_refusal(const instance_case &c, const temp_dir &dir) {
  SCOPED_TRACE("with --strict");
  const std::string instance = dir.file("in.cnf"), solution = dir.file("sol.txt");
  write_file(instance, c.text);
  std::remove(solution.c_str());
  const run_result r = run_initpro({"--strict", instance, solution});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, printed_strict_errors(c, instance, true));
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(file_exists(solution));
  // An earlier solution line, which the solution path's guard lets be
  // replaced, so that the refusal is --strict's.
  write_file(solution, "0 2 2 2 ");
  const run_result again = run_initpro({"--strict", instance, solution});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, r.out);
  EXPECT_EQ(read_file(solution), "0 2 2 2 ");
  // On standard streams the errors go to standard error, and nothing to the
  // solution on standard output.
  const run_result streamed = run_initpro({"--strict", "-", "-"}, c.text);
  EXPECT_EQ(streamed.status, run_warnings(c, "<stdin>").empty() ? 0 : 1);
  if (streamed.status == 1) {
    EXPECT_EQ(streamed.out, "");
    EXPECT_EQ(streamed.err, printed_strict_errors(c, "<stdin>"));
  }
}

class CaseTable : public ::testing::Test {
protected:
  void SetUp() override {
    if (!default_capacities())
      GTEST_SKIP() << "the case tables are written for the default capacities";
  }
  void TearDown() override { reset_state(); }
};

using GoodInstances = CaseTable;
using BadInstances = CaseTable;

TEST_F(GoodInstances, InProcess) {
  for (const instance_case &c : good_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.outcome, read_report::ok);
    expect_read_both_ways(c);
  }
}

TEST_F(GoodInstances, InFiles) {
  temp_dir dir;
  for (const instance_case &c : good_cases()) {
    SCOPED_TRACE(c.name);
    expect_run_in_files(c, c.text, dir);
  }
}

TEST_F(GoodInstances, OnStandardStreams) {
  for (const instance_case &c : good_cases()) {
    SCOPED_TRACE(c.name);
    expect_run_on_streams(c, c.text);
  }
}

// Every good instance that warns, the tail included, fails under --strict.
TEST_F(GoodInstances, WarningsAreErrorsWithStrict) {
  temp_dir dir;
  size_t warned = 0;
  for (const instance_case &c : good_cases()) {
    if (run_warnings(c, "in.cnf", true).empty())
      continue;
    SCOPED_TRACE(c.name);
    warned++;
    expect_strict_refusal(c, dir);
  }
  EXPECT_GT(warned, 0u);
}

TEST_F(BadInstances, InProcess) {
  for (const instance_case &c : bad_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.outcome, read_report::ok);
    expect_read_both_ways(c);
  }
}

TEST_F(BadInstances, InFiles) {
  temp_dir dir;
  for (const instance_case &c : bad_cases()) {
    SCOPED_TRACE(c.name);
    expect_run_in_files(c, c.text, dir);
  }
}

TEST_F(BadInstances, OnStandardStreams) {
  for (const instance_case &c : bad_cases()) {
    SCOPED_TRACE(c.name);
    expect_run_on_streams(c, c.text);
  }
}

// Each case is written once: a second row of the same text would be a
// near-copy, or two rows that disagree.
TEST(CaseTables, EveryTextAndNameOnce) {
  std::set<std::string> texts, names;
  for (const auto *table : {&good_cases(), &bad_cases()})
    for (const instance_case &c : *table) {
      EXPECT_TRUE(texts.insert(c.text).second) << "text of " << c.name << " again";
      EXPECT_TRUE(names.insert(c.name).second) << c.name << " again";
    }
}

// ------------------------------------------------------ saved fuzz inputs

const std::string fixture_dir = std::string(INITPRO_SOURCE_DIR) + "/tests/fixtures/fuzz";

// Every saved input has its expected outcome in fuzz_fixture_cases, and every
// outcome there its input, so that no input is saved without saying what it
// must do.
TEST(FuzzFixtures, EachHasItsOutcome) {
  const std::vector<std::string> files = files_in(fixture_dir);
  ASSERT_FALSE(files.empty());
  std::set<std::string> named;
  for (const instance_case &c : fuzz_fixture_cases())
    named.insert(c.name);
  for (const std::string &file : files)
    EXPECT_EQ(named.count(file), 1u)
        << fixture_dir << "/" << file
        << " has no expected outcome in fuzz_fixture_cases (tests/cases.cpp)";
  for (const std::string &name : named)
    EXPECT_TRUE(file_exists(fixture_dir + "/" + name))
        << "fuzz_fixture_cases names " << name << ", which is not in " << fixture_dir;
}

TEST(FuzzFixtures, ReplayInProcessAsTheFuzzTargetReadsThem) {
  for (const instance_case &c : fuzz_fixture_cases()) {
    SCOPED_TRACE(c.name);
    const std::string bytes = read_file(fixture_dir + "/" + c.name);
    ASSERT_FALSE(bytes.empty());
    uint64_t near = 0;
    const read_report r = read_as_fuzzed(bytes, "fuzz", &near);
    // The fuzz target gives the reader the size of a plain input it splits,
    // and the reader then looks past the last declared clause.
    expect_read(c, r, "fuzz", near > 0);
    // The inputs that failed when read in two parts are read in two parts.
    if (c.name.rfind("split-", 0) == 0) {
      EXPECT_GT(near, 0u);
    }
    reset_state();
    // The tables are clean again: a small instance reads as in a fresh
    // process.
    ASSERT_EQ(read_text("p cnf 2 2\n1 0\n-1 -2 0\n").outcome, read_report::ok);
    preprocess();
    EXPECT_EQ(values(), (std::vector<int>{1, 0}));
    reset_state();
  }
}

TEST(FuzzFixtures, ReplayThroughTheBinary) {
  temp_dir dir;
  for (const instance_case &c : fuzz_fixture_cases()) {
    SCOPED_TRACE(c.name);
    const std::string bytes = read_file(fixture_dir + "/" + c.name);
    expect_run_in_files(c, bytes, dir);
    expect_run_on_streams(c, bytes);
  }
}

} // namespace
