// The test helpers that other tests lean on: a checker that passed every
// line, or a message derived wrongly from the tables, would let those tests
// pass whatever the tool did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cases.h"
#include "solution_line.h"
#include "test_util.h"

namespace {

// Runs the shared test helpers on small inputs and compares each result with text written out by
// hand. Where a helper looks for a fault or a difference, an empty string means that it found
// none, so the tables hold passing and failing rows side by side. The lookup test is the one that
// changes process state: it sets an environment variable and has to put it back. The last test
// builds instance cases by hand and checks the message, warnings, values and exit status derived
// from them.
TEST(SolutionLine, FaultsAreFoundAndNamed) {
  struct line_case {
    std::string line;
    // In both fields -1 switches the check off: "17 1 " passes with seconds -1 but fails with
    // seconds 1.
    long vars, seconds;
    std::string fault;
  };
  // Each value must be one character and a space, so in "0 10 " the fault is the missing space
  // after '1', not a value of 10. The count is judged last: a stray newline after "0 1 " is
  // reported as a bad value of variable 2, although one variable was expected.
  const std::vector<line_case> cases = {
      {"0 ", 0, 0, ""},
      {"0 1 0 2 ", 3, 0, ""},
      {"17 1 ", 1, -1, ""},
      {"17 1 ", -1, -1, ""},
      {"17 1 ", 1, 17, ""},
      {"17 1 ", 1, 1, "the time field is '17', expected 1"},
      {"", -1, -1, "the line does not begin with the seconds and a space"},
      {"0", 0, -1, "the line does not begin with the seconds and a space"},
      {" 1 ", 1, -1, "the line does not begin with the seconds and a space"},
      {"x 1 ", 1, -1, "the line does not begin with the seconds and a space"},
      {"0 1 3 ", 2, -1, "the value of variable 2 is '3'"},
      {"0 1 0", 2, -1, "the value of variable 2 is not followed by a space"},
      {"0 1  ", 2, -1, "the value of variable 2 is ' '"},
      {"0 10 ", 1, -1, "the value of variable 1 is not followed by a space"},
      {"0 1 \n", 1, -1, "the value of variable 2 is '\n'"},
      {"0 1 1 ", 3, -1, "the line holds 2 values, expected 3"},
      {"0 1 1 ", 1, -1, "the line holds 2 values, expected 1"},
  };
  for (const line_case &c : cases)
    EXPECT_EQ(solution_fault(c.line, c.vars, c.seconds), c.fault) << "'" << c.line << "'";
}

TEST(SolutionLine, ValuesAndTheirFirstDifference) {
  EXPECT_EQ(values_of("12 1 0 2 "), "1 0 2 ");
  EXPECT_EQ(values_of("0 "), "");
  // Text without a space has no time field to drop and comes back whole.
  EXPECT_EQ(values_of("garbage"), "garbage");
  EXPECT_EQ(values_difference("1 0 2 ", "1 0 2 "), "");
  EXPECT_EQ(values_difference("1 0 2 ", "1 1 2 "), "variable 2 is 0, expected 1");
  // Values are counted as bytes divided by two, rounded down: "1 0" has 3 bytes and counts as 1
  // value, "1 0 " has 4 and counts as 2.
  EXPECT_EQ(values_difference("1 0", "1 0 "), "1 values (3 bytes), expected 2 (4 bytes)");
  EXPECT_EQ(values_difference("1 0 2 ", "1 0 "),
            "3 values (6 bytes), expected 2 (4 bytes)");
  // The lengths agree here, so the fault is placed by its offset: byte 1 is the separator of
  // variable 1.
  EXPECT_EQ(values_difference("1x", "1 "),
            "the field of variable 1 ends in 'x', expected ' '");
}

TEST(FirstDifference, NamesTheFirstDifferingElement) {
  EXPECT_EQ(first_difference(std::vector<int>{1, 2, 3}, std::vector<int>{1, 2, 3}), "");
  EXPECT_EQ(first_difference(std::vector<int>{1, -2, 3}, std::vector<int>{1, 2, 3}),
            "got 3 elements, expected 3; the first difference is at index 1: -2 where 2 "
            "was expected");
  // The index is one past the shared part: element 0 agrees, and the shorter sequence has no
  // element 1.
  EXPECT_EQ(first_difference(std::vector<int>{1}, std::vector<int>{1, 2}),
            "got 1 elements, expected 2; they agree up to index 1");
  // A control byte is shown as an escaped hex code, so the message stays readable.
  EXPECT_EQ(
      first_difference(std::string("ab\x01"), std::string("abc")),
      "got 3 elements, expected 3; the first difference is at index 2: '\\x1' where "
      "'c' was expected");
  // A long sequence gives a short message.
  std::vector<uint32_t> many(1000000, 7), other = many;
  other[765432] = 8;
  const std::string d = first_difference(many, other);
  EXPECT_LT(d.size(), 200u);
  EXPECT_NE(d.find("index 765432: 7 where 8"), std::string::npos) << d;
}

TEST(InstancesLookup, LocalOriginsOnly) {
  struct origin_case {
    std::string url, folder;
  };
  // A colon before the first slash marks a remote host, as in "host:repo", while "./a:b" has its
  // slash first and is a path. Relative paths are appended to the folder as they stand, with ".."
  // kept.
  const std::vector<origin_case> cases = {
      {"/work/repo", "/work/repo"},
      {"/work/repo/", "/work/repo/"},
      {"file:///work/repo", "/work/repo"},
      {"../repo", "/src/dir/../repo"},
      {"repo", "/src/dir/repo"},
      {"./a:b", "/src/dir/./a:b"},
      {"https://example.com/x/repo.git", ""},
      {"ssh://host/x/repo", ""},
      {"git@example.com:x/repo.git", ""},
      {"host:repo", ""},
      {"", ""},
  };
  for (const origin_case &c : cases)
    EXPECT_EQ(local_origin(c.url, "/src/dir"), c.folder) << c.url;
}

TEST(InstancesLookup, TheVariableComesFirst) {
  temp_dir dir;
  const char *before = std::getenv("INITPRO_INSTANCES");
  // The text is copied before setenv, which may invalidate the pointer from getenv. Later the
  // pointer is only tested for null, to tell an unset variable from an empty one.
  const std::string saved = before ? before : "";
  ASSERT_EQ(setenv("INITPRO_INSTANCES", dir.path().c_str(), 1), 0);
  const std::vector<std::string> places = instances_places();
  const std::string found = instances_dir();
  // The variable is restored before the first assertion below, because a failed ASSERT leaves the
  // test at once and later tests would see the temporary folder.
  if (before) {
    setenv("INITPRO_INSTANCES", saved.c_str(), 1);
  } else {
    unsetenv("INITPRO_INSTANCES");
  }
  ASSERT_GE(places.size(), 2u);
  EXPECT_EQ(places[0], dir.path());
  EXPECT_EQ(places[1], std::string(INITPRO_SOURCE_DIR) + "/../shared/instances");
  EXPECT_EQ(found, dir.path());
  // By now the old environment is back, so only the place under the source tree is looked for in
  // the message.
  const std::string message = no_instances_message();
  EXPECT_NE(message.find(std::string(INITPRO_SOURCE_DIR) + "/../shared/instances"),
            std::string::npos)
      << message;
}

TEST(CaseTables, MessagesAndValuesFollowFromTheCase) {
  instance_case broken;
  broken.outcome = read_report::bad_input;
  broken.line = 3;
  broken.what = "expected a literal, found 'x'";
  EXPECT_EQ(report_message(broken, "test.cnf"),
            "test.cnf:3: expected a literal, found 'x'");
  EXPECT_EQ(printed_message(broken, "<stdin>"),
            "c error: <stdin>:3: expected a literal, found 'x'\n");
  EXPECT_EQ(exit_status(broken), 1);
  broken.line = 0;
  EXPECT_EQ(report_message(broken, "a.cnf"), "a.cnf: expected a literal, found 'x'");

  instance_case over;
  over.outcome = read_report::too_many_clauses;
  // Running over a capacity has no report message; the printed line is a fixed text that does not
  // name the file.
  EXPECT_EQ(report_message(over, "a.cnf"), "");
  EXPECT_EQ(printed_message(over, "a.cnf"), clauses_capacity_line);
  EXPECT_EQ(exit_status(over), 255);

  instance_case good;
  good.codes = {1, 0, -1, -2};
  // Both negative codes print as 2.
  EXPECT_EQ(solution_values(good.codes), "1 0 2 2 ");
  EXPECT_EQ(printed_message(good, "a.cnf"), "");
  EXPECT_EQ(report_warnings(good, "a.cnf"), std::vector<std::string>{});
  good.warnings = {{0, "the header declares 3 clauses, the file holds 1"},
                   {2, "the format word 'x' is neither 'cnf' nor 'wcnf'"}};
  // Warnings leave the printed message empty and the exit status at 0; they come out through the
  // two warning functions alone.
  EXPECT_EQ(printed_message(good, "a.cnf"), "");
  EXPECT_EQ(printed_warnings(good, "a.cnf"),
            "c warning: a.cnf: the header declares 3 clauses, the file holds 1\n"
            "c warning: a.cnf:2: the format word 'x' is neither 'cnf' nor 'wcnf'\n");
  EXPECT_EQ(report_warnings(good, "a.cnf"),
            (std::vector<std::string>{
                "a.cnf: the header declares 3 clauses, the file holds 1",
                "a.cnf:2: the format word 'x' is neither 'cnf' nor 'wcnf'"}));
  EXPECT_EQ(exit_status(good), 0);
}

} // namespace
