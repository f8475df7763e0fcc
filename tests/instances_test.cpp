// The real binary over the shared benchmark instances: every file runs to its
// known end, twins give the same values, compressed files equal their
// decompressed text, and a headerless file equals its classic rendering.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Runs the binary on each benchmark file and checks its exit status, its output and the solution
// file it leaves. The text of an instance gives the expected number of variables, run_on collects
// what one run did, and the solution line is then checked for form and compared with that of
// another run. Comparisons drop the time field first, since seconds can differ between runs.
// Headerless files are also rendered with a header and run again in that form. Tests that walk
// folders count the files they saw, so an empty folder cannot pass.
struct headerless {
  std::string classic; // the same clauses under a "p wcnf" header
  long max_var = 0;
  long clauses = 0;
};

// Renders a headerless instance as a classic one: comment lines dropped,
// every 'h' replaced by the hard weight, one clause per line.
headerless render_classic(const std::string &text) {
  // The same number serves as the top weight in the header and as the weight of each 'h' clause;
  // the two must stay equal for those clauses to be read as hard.
  const std::string hard = "9223372036854775807";
  headerless r;
  std::string body;
  std::istringstream lines(text);
  std::string line;
  // Kept across lines, because a clause ends at its 0 and not at the line break: one may span
  // several lines, and one line may hold several.
  bool at_clause_start = true;
  while (std::getline(lines, line)) {
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == 'c')
      continue;
    std::istringstream tokens(line);
    std::string token;
    while (tokens >> token) {
      // The first token of a clause is its weight. It is copied without being parsed as a literal,
      // so a weight of 50 does not raise max_var to 50.
      if (at_clause_start) {
        body += token == "h" ? hard : token;
        at_clause_start = false;
        continue;
      }
      body += " " + token;
      // std::stol throws on a token that does not start with a number, which ends the test with an
      // error.
      long lit = std::stol(token);
      if (lit == 0) {
        body += "\n";
        r.clauses++;
        at_clause_start = true;
      }
      r.max_var = std::max(r.max_var, std::labs(lit));
    }
  }
  // The header comes last because it needs both totals. For "h 1 -2 0" and "3 2 0" it declares 2
  // variables and 2 clauses, followed by the hard weight.
  r.classic = "p wcnf " + std::to_string(r.max_var) + " " + std::to_string(r.clauses) +
              " " + hard + "\n" + body;
  return r;
}

// The number of variables the instance text declares, or for a headerless
// text its largest variable.
long variables_of(const std::string &text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == 'c')
      continue;
    if (line[0] == 'p') {
      long vars = 0;
      // Skips the 'p' and the format word and reads the third field: "p cnf 20 91" gives 20. A
      // header without a number there gives -1.
      return std::sscanf(line.c_str(), "%*s %*s %ld", &vars) == 1 ? vars : -1;
    }
    // The first line that is neither blank nor a comment decides: if it is no header, the whole
    // text is scanned for its largest variable.
    return render_classic(text).max_var;
  }
  // Reached when the text holds nothing but blank lines and comments.
  return -1;
}

struct outcome {
  run_result run;
  bool written = false;
  std::string line;
};

outcome run_on(const std::string &instance, const temp_dir &dir,
               const std::string &stdin_text = "") {
  const std::string solution = dir.file("sol.txt");
  // The file name is the same for each run in a folder, so the old file must go first; otherwise a
  // run that wrote nothing would seem to have written its predecessor's solution.
  std::remove(solution.c_str());
  outcome o;
  o.run = run_initpro({instance, solution}, stdin_text);
  o.written = file_exists(solution);
  if (o.written)
    o.line = read_file(solution);
  return o;
}

// The error sudoku4.cnf must give: the first literal above its 729
// variables, with the line it stands on.
std::string first_literal_above(const std::string &path, const std::string &text,
                                long vars) {
  std::istringstream lines(text);
  std::string line;
  bool header_seen = false;
  // Counts each line from 1, including comments and the header, to match the line number in the
  // binary's message.
  for (long number = 1; std::getline(lines, line); number++) {
    if (!header_seen) {
      // On an empty line, line[0] is the terminating null character, so the test is valid and
      // false.
      header_seen = line[0] == 'p';
      continue;
    }
    std::istringstream tokens(line);
    std::string token;
    while (tokens >> token) {
      if (token[0] == 'c')
        break;
      long lit = std::stol(token);
      if (std::labs(lit) > vars)
        return "c error: " + path + ":" + std::to_string(number) + ": literal '" + token +
               "' names variable " + std::to_string(std::labs(lit)) +
               ", but the header declares " + std::to_string(vars) + " variables\n";
    }
  }
  return "";
}

TEST(Instances, EveryUncompressedFileRunsToItsKnownEnd) {
  INSTANCES_OR_SKIP(dir);
  temp_dir tmp;
  size_t seen = 0;
  for (const char *sub : {"cnf", "wcnf-old", "wcnf-new"}) {
    for (const std::string &name : files_in(dir + "/" + sub)) {
      const std::string path = dir + "/" + sub + "/" + name;
      SCOPED_TRACE(path);
      seen++;
      const std::string text = read_file(path);
      const long vars = variables_of(text);
      ASSERT_GE(vars, 0);
      outcome first = run_on(path, tmp);
      if (name == "sudoku4.cnf") {
        ASSERT_EQ(vars, 729);
        const std::string expected = first_literal_above(path, text, vars);
        // An empty string would mean that the file has no such literal, and the comparison below
        // would then expect no message.
        ASSERT_NE(expected, "");
        EXPECT_EQ(first.run.status, 1);
        EXPECT_EQ(first.run.out, expected);
        EXPECT_FALSE(first.written);
        continue;
      }
      EXPECT_EQ(first.run.status, 0) << first.run.out;
      EXPECT_EQ(first.run.out, "");
      ASSERT_TRUE(first.written);
      EXPECT_EQ(solution_fault(first.line, vars), "");
      // This overwrites the first run's file, whose line is already held in memory.
      outcome second = run_on(path, tmp);
      EXPECT_EQ(second.run.status, 0);
      EXPECT_EQ(values_difference(values_of(second.line), values_of(first.line)), "")
          << "second run differs";
    }
  }
  EXPECT_GE(seen, 20u);
}

TEST(Instances, CrLfTwinGivesTheSameValues) {
  INSTANCES_OR_SKIP(dir);
  temp_dir tmp;
  outcome lf = run_on(dir + "/cnf/uf20-01.cnf", tmp);
  outcome crlf = run_on(dir + "/cnf/crlf_uf20-01.cnf", tmp);
  ASSERT_EQ(lf.run.status, 0);
  ASSERT_EQ(crlf.run.status, 0);
  EXPECT_EQ(values_difference(values_of(crlf.line), values_of(lf.line)), "");
  // Checking one of the two lines is enough, since their values were just found equal.
  EXPECT_EQ(solution_fault(lf.line, 20), "");
}

TEST(Instances, CompressedFilesEqualTheirDecompressedText) {
  INSTANCES_OR_SKIP(dir);
  const std::vector<std::pair<std::string, std::string>> twins = {
      {"staff-scheduling_wt-instance1.wcnf.xz",
       "wcnf-new/staff-scheduling_wt-instance1.wcnf"},
      {"g312-n29-p6.wcnf.xz", "wcnf-old/g312-n29-p6.wcnf"},
  };
  temp_dir tmp;
  size_t seen = 0;
  for (const std::string &name : files_in(dir + "/compressed")) {
    const std::string path = dir + "/compressed/" + name;
    SCOPED_TRACE(path);
    // Any name that ends in neither .xz nor .gz is handed to bzip2.
    const std::string tool = ends_with(name, ".xz")   ? "xz"
                             : ends_with(name, ".gz") ? "gzip"
                                                      : "bzip2";
    const std::string text_path = tmp.file("decompressed.txt");
    const std::string command = tool + " -dc '" + path + "' > '" + text_path + "'";
    // A missing or failing tool gives a non-zero status here, before its partial output could be
    // used as the reference.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string text = read_file(text_path);
    seen++;

    outcome packed = run_on(path, tmp);
    ASSERT_EQ(packed.run.status, 0) << packed.run.out;
    EXPECT_EQ(packed.run.out, "");
    ASSERT_TRUE(packed.written);
    EXPECT_EQ(solution_fault(packed.line, variables_of(text)), "");

    // The path "-" makes the binary read standard input, so the decompressed text arrives without
    // a file name or compression.
    outcome streamed = run_on("-", tmp, text);
    ASSERT_EQ(streamed.run.status, 0) << streamed.run.out;
    EXPECT_EQ(values_difference(values_of(streamed.line), values_of(packed.line)), "")
        << "differs from the decompressed text";

    // Files with an uncompressed copy among the instances are compared with that too, a reference
    // that does not depend on the system's decompressor. Names not in the table pass through
    // without this check.
    for (const auto &[packed_name, twin] : twins) {
      if (packed_name != name)
        continue;
      outcome plain = run_on(dir + "/" + twin, tmp);
      ASSERT_EQ(plain.run.status, 0);
      EXPECT_EQ(values_difference(values_of(plain.line), values_of(packed.line)), "")
          << "differs from " << twin;
    }
  }
  EXPECT_GE(seen, 6u);
}

TEST(Instances, HeaderlessFilesEqualTheirClassicRendering) {
  INSTANCES_OR_SKIP(dir);
  temp_dir tmp;
  size_t seen = 0;
  for (const std::string &name : files_in(dir + "/wcnf-new")) {
    const std::string path = dir + "/wcnf-new/" + name;
    SCOPED_TRACE(path);
    seen++;
    const headerless rendered = render_classic(read_file(path));
    ASSERT_GT(rendered.clauses, 0);
    const std::string classic = tmp.file("classic.wcnf");
    write_file(classic, rendered.classic);

    outcome original = run_on(path, tmp);
    ASSERT_EQ(original.run.status, 0) << original.run.out;
    // Without a header the largest variable that occurs is the number of values expected.
    EXPECT_EQ(solution_fault(original.line, rendered.max_var), "");
    outcome twin = run_on(classic, tmp);
    ASSERT_EQ(twin.run.status, 0) << twin.run.out;
    // Warnings go to standard error, so this also shows that the rendered header agrees with its
    // clauses.
    EXPECT_EQ(twin.run.err, "");
    EXPECT_EQ(values_difference(values_of(twin.line), values_of(original.line)), "")
        << "differs from the classic rendering";
  }
  EXPECT_GE(seen, 4u);
}

} // namespace
