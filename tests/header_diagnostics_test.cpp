// A malformed header is reported, not guessed at: a line that looks like a
// header but does not begin with 'p' stops a file from being read as one
// without a header, a header the rule has to guess at gives a warning, and
// so does a file that goes on after its last declared clause (where the tool
// reads that far); an input that is no text stops at once; --stats tells
// clauses read from clauses missing, and the figures it gathers tell when a
// plain instance is refuted.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "compressed.h"
#include "initPro/reader.h"
#include "initPro/stats.h"
#include "input/byte_source.h"
#include "state/state.h"
#include "test_util.h"

namespace {

// A string literal with its NUL bytes.
template <size_t n> std::string bytes(const char (&s)[n]) {
  return std::string(s, n - 1);
}

// ------------------------------------------------------ header-like lines

TEST(HeaderLikeLines, AreNoHeaderAndStopAHeaderlessRead) {
  struct lookalike_case {
    std::string name;
    std::string text;
    std::string error; // after "c error: PATH", the whole line; "" for success
    std::string values;
    std::string warning = ""; // after "c warning: PATH", on success; "" for none
  };
  // Read without a header, clauses of which none is hard.
  const std::string no_hard =
      " there is no header line, so the clauses are read as weighted ones without a "
      "header, where each begins with 'h' (hard) or its weight, but no clause begins "
      "with "
      "'h': a plain CNF needs its header line, 'p cnf VARIABLES CLAUSES'";
  const std::string must =
      " looks like a header, but a header must begin its line with 'p'";
  const std::vector<lookalike_case> cases = {
      {"indented", " p cnf 3 2\n1 0\n-1 2 0\n",
       ":1: ' p cnf 3 2'" + must + ", and here blanks come first", ""},
      // Read without a header, "1 0" was an empty clause of weight 1.
      {"indented, one clause", " p cnf 1 1\n1 0\n",
       ":1: ' p cnf 1 1'" + must + ", and here blanks come first", ""},
      {"after a tab", "\tp wcnf 2 1\n5 1 0\n",
       ":1: '\\x09p wcnf 2 1'" + must + ", and here blanks come first", ""},
      {"behind a byte-order mark", "\xef\xbb\xbfp cnf 2 1\n1 0\n",
       ":1: '\\xef\\xbb\\xbfp cnf 2 1'" + must +
           ", and here a UTF-8 byte-order mark comes first",
       ""},
      {"upper-case P", "P cnf 2 1\n-1 0\n", ":1: 'P cnf 2 1'" + must + ", not 'P'", ""},
      {"upper case throughout", "P CNF 2 1\n-1 0\n",
       ":1: 'P CNF 2 1'" + must + ", not 'P'", ""},
      {"after comments, before a hard clause", "c first\nc second\n  p wcnf 2 1\nh 1 0\n",
       ":3: '  p wcnf 2 1'" + must + ", and here blanks come first", ""},
      {"the first of two", " p cnf 2 1\nP cnf 2 1\n1 0\n",
       ":1: ' p cnf 2 1'" + must + ", and here blanks come first", ""},
      {"a long one, quoted in part", " p cnf 2 1" + std::string(100, ' ') + "x\n1 0\n",
       ":1: ' p cnf 2 1" + std::string(30, ' ') + "...'" + must +
           ", and here blanks come first",
       ""},
      {"with no clause line after it", " p cnf 1 1\n",
       ": no header line: expected 'p cnf VARIABLES CLAUSES' or 'p wcnf VARIABLES "
       "CLAUSES "
       "[TOP]', or clauses that begin with 'h' or a weight; line 1, ' p cnf 1 1'" +
           must + ", and here blanks come first",
       ""},
      // A real header later: the file reads as it always did.
      {"before the real header", " p cnf 2 1\n\xef\xbb\xbfp cnf 2 1\np cnf 2 1\n-2 0\n",
       "", "2 0 "},
      // Lines that do not look like a header leave a headerless read alone.
      {"indented prose", " please read me\n5 1 0\n", "", "1 ", ":2:" + no_hard},
      {"a p word without cnf", " p 3 2\n5 -1 0\n", "", "0 ", ":2:" + no_hard},
  };
  temp_dir dir;
  const std::string path = dir.file("in.cnf");
  for (const lookalike_case &c : cases) {
    SCOPED_TRACE(c.name);
    solved_file r = solve_file(dir, c.text);
    if (c.error.empty()) {
      EXPECT_EQ(r.run.status, 0) << r.run.out;
      EXPECT_EQ(r.run.out, "");
      EXPECT_EQ(r.run.err,
                c.warning.empty() ? "" : "c warning: " + path + c.warning + "\n");
      EXPECT_EQ(values_of(r.line), c.values);
    } else {
      EXPECT_EQ(r.run.status, 1);
      EXPECT_EQ(r.run.out, "c error: " + path + c.error + "\n");
      EXPECT_EQ(r.run.err, "");
      EXPECT_FALSE(r.written);
    }
  }
}

// ---------------------------------------------------------- header warnings

struct warned_case {
  std::string name;
  std::string text;
  std::vector<std::string> warnings; // after "c warning: PATH", each a line
  std::string values;
};

TEST(HeaderWarnings, WhereTheRuleHadToGuess) {
  const std::string none = "the header gives no variable count and no clause count";
  const std::string no_clauses = "the header gives no clause count";
  const std::string weighted =
      " is neither 'cnf' nor 'wcnf', so the file is read as weighted";
  auto tail = [](int line, int declared, const std::string &token) {
    return ":" + std::to_string(line) + ": the header declares " +
           std::to_string(declared) +
           " clauses, but the file goes on after the last of them: '" + token +
           "' and what follows are not read";
  };
  const std::vector<warned_case> cases = {
      {"p cnf 2",
       "p cnf 2\n",
       {":1: " + no_clauses + ", so 0 clauses will be read"},
       "2 2 "},
      {"p cnf 3 with a clause",
       "p cnf 3\n1 0\n",
       {":1: " + no_clauses + ", so 0 clauses will be read", tail(2, 0, "1")},
       "2 2 2 "},
      {"pcnf 3 2",
       "pcnf 3 2\n",
       {":1: the header (the line that begins with 'pcnf') gives no clause count, so 0 "
        "clauses will be read",
        ":1: the format word '3'" + weighted},
       "2 2 "},
      {"p cnf 3.0 2",
       "p cnf 3.0 2\n",
       {":1: " + no_clauses + " ('.0' is not a number), so 0 clauses will be read"},
       "2 2 2 "},
      // "0x3" is read as 0, and "x3" is no count.
      {"p cnf 0x3 2",
       "p cnf 0x3 2\n",
       {":1: " + no_clauses + " ('x3' is not a number), so 0 clauses will be read"},
       ""},
      {"p alone", "p\n", {":1: " + none + ", so 0 clauses will be read"}, ""},
      {"a problem line taken as the header",
       "c x\nproblem statement\n",
       {":2: the header (the line that begins with 'problem') gives no variable count "
        "and no "
        "clause count, so 0 clauses will be read",
        ":2: the format word 'statement'" + weighted},
       ""},
      {"NUL byte in the header",
       bytes("p cnf 2\0 1\n1 0\n"),
       {":1: " + no_clauses + " ('\\x00' is not a number), so 0 clauses will be read",
        tail(2, 0, "1")},
       "2 2 "},
      // Only "cnf" exactly is unweighted: (x1) of weight 2.
      {"format word CNF",
       "p CNF 2 1\n2 1 0\n",
       {":1: the format word 'CNF'" + weighted},
       "1 2 "},
      {"format word xyz with a top",
       "p xyz 3 1 7\n1 1 0\n",
       {":1: the format word 'xyz'" + weighted},
       "1 2 2 "},
      {"format word of a megabyte",
       "p cnf" + std::string(size_t(1) << 20, 'x') + " 2 1\n3 -2 0\n",
       {":1: the format word 'cnf" + std::string(37, 'x') + "...'" + weighted},
       "2 0 "},
      {"format word of invalid UTF-8",
       "p \xff\xfe 1 1\n5 1 0\n",
       {":1: the format word '\\xff\\xfe'" + weighted},
       "1 "},
      // A negative count counts as 0; the clause after it is not read.
      {"negative clause count", "p cnf 2 -5\n1 0\n", {tail(2, 0, "1")}, "2 2 "},
      {"clauses after the declared ones",
       "p cnf 2 1\n1 0\n-1 0\n2 0\n",
       {tail(3, 1, "-1")},
       "1 2 "},
      {"garbage after the declared clauses",
       "p cnf 2 1\n1 0 x %% 99999999999999999999 - \n%\n0\n",
       {tail(2, 1, "x")},
       "1 2 "},
      {"SATLIB's % and 0 after the clauses",
       "p cnf 2 1\n-2 0\n%\n0\n\n",
       {tail(3, 1, "%")},
       "2 0 "},
      // Five items make it weighted: said for 'cnf', where a plain file was
      // likely meant.
      {"five items with cnf",
       "p cnf 2 1 100\n3 1 0\n",
       {":1: the header has a third number, '100', so the file is read as weighted, with "
        "top weight 100, and each clause begins with its weight: a plain CNF header has "
        "two numbers (a weighted one says 'p wcnf')"},
       "1 2 "},
      // Nothing to say about these.
      {"four items with wcnf", "p wcnf 2 1\n3 -1 0\n", {}, "0 2 "},
      {"comments and blanks after the clauses",
       "p cnf 2 1\n1 0\nc end\n\n \t\r\nc\n",
       {},
       "1 2 "},
  };
  temp_dir dir;
  const std::string path = dir.file("in.cnf");
  for (const warned_case &c : cases) {
    SCOPED_TRACE(c.name);
    solved_file r = solve_file(dir, c.text);
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    EXPECT_EQ(r.run.out, "");
    std::string expected;
    for (const std::string &w : c.warnings)
      expected += "c warning: " + path + w + "\n";
    EXPECT_EQ(r.run.err, expected);
    EXPECT_EQ(values_of(r.line), c.values);
  }
}

TEST(HeaderWarnings, PrintedAlsoWhenTheReadFails) {
  temp_dir dir;
  const std::string path = dir.file("in.cnf");
  // Read as weighted, "-1" is a weight and "x" a literal.
  solved_file r = solve_file(dir, "p CNF 2 2\n1 0\n-1 x 0\n");
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.out, "c error: " + path + ":3: expected a literal, found 'x'\n");
  EXPECT_EQ(r.run.err,
            "c warning: " + path +
                ":1: the format word 'CNF' is neither 'cnf' nor 'wcnf', so the "
                "file is read as weighted\n");
  EXPECT_FALSE(r.written);
}

// ------------------------------------------ what follows the last clause

// Text, then a read failure: a source that must not be read past its text.
chunked_source ends_in_failure(const std::string &text) {
  return chunked_source(text, SIZE_MAX, "read past the last clause");
}

TEST(TailAfterTheLastClause, LookedAtOnlyWhereTheReadCanGoOn) {
  const std::string text = "p cnf 2 1\n1 0\n-1 0\n";
  for (const bool read_tail : {false, true}) {
    SCOPED_TRACE(read_tail ? "with the tail" : "without it");
    reset_state();
    chunked_source source = ends_in_failure(text);
    const read_report report = read_instance(source, "t.cnf", 0, nullptr, {}, read_tail);
    EXPECT_EQ(report.outcome, read_report::ok) << report.message;
    EXPECT_EQ(report.missing_clauses, 0);
    const std::vector<std::string> expected =
        read_tail
            ? std::vector<std::string>{"t.cnf:3: the header declares 1 clauses, but "
                                       "the file goes on after the last of them: "
                                       "'-1' and what follows are not read"}
            : std::vector<std::string>{};
    EXPECT_EQ(report.warnings, expected);
    reset_state();
  }
  // A source that fails in the tail, as a file with a bad sector would.
  reset_state();
  chunked_source source = ends_in_failure("p cnf 2 1\n1 0\n");
  const read_report report = read_instance(source, "t.cnf", 0, nullptr, {}, true);
  EXPECT_EQ(report.outcome, read_report::bad_input);
  EXPECT_EQ(report.message, "t.cnf: read past the last clause");
  reset_state();
}

// A lone CR in a comment after the last clause hides what follows it: an
// error where the tail is read, nothing where it is not.
TEST(TailAfterTheLastClause, ALoneCrInItsCommentsIsAnError) {
  temp_dir dir;
  const std::string path = dir.file("in.cnf");
  const std::string text = "p cnf 2 1\n1 0\nc end\r-1 0\n";
  solved_file r = solve_file(dir, text);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.out,
            "c error: " + path +
                ":3: this line ends with a lone CR (carriage return), which is "
                "no line end here: end lines with LF or CR LF (convert them, "
                "e.g. with tr '\\r' '\\n' < OLD > NEW)\n");
  EXPECT_FALSE(r.written);
  const run_result piped = run_initpro({"-", "-"}, text);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(values_of(piped.out), "1 2 ");
}

TEST(TailAfterTheLastClause, FilesAndCompressedInputButNotPipes) {
  temp_dir dir;
  const std::string text = "p cnf 2 1\n1 0\n-1 0\n";
  write_file(dir.file("in.cnf"), text);
  struct source_case {
    std::string name;
    std::string make; // shell command in the folder that makes `input`
    std::string input;
    bool warned;
  };
  const std::vector<source_case> cases = {
      {"regular file", "true", "in.cnf", true},
      {"gzip", "gzip -c in.cnf > in.gz", "in.gz", true},
      {"xz", "xz -c in.cnf > in.xz", "in.xz", true},
      {"zstd", "zstd -q -c in.cnf > in.zst", "in.zst", true},
      {"pipe", "true", "-", false},
  };
  for (const source_case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run_shell("cd '" + dir.path() + "' && " + c.make).status, 0);
    const std::string input = c.input == "-" ? "-" : dir.file(c.input);
    const run_result r = run_initpro({input, "-"}, c.input == "-" ? text : "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(values_of(r.out), "1 2 ");
    EXPECT_EQ(r.err.find("goes on after the last of them") != std::string::npos, c.warned)
        << r.err;
  }
}

TEST(TailAfterTheLastClause, APipeLeftOpenIsNotWaitedFor) {
  temp_dir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::atomic<bool> run_over{false};
  // The writer sends the instance and more, then keeps its end open until
  // the run is over (or for half a minute, which fails the test).
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0)
      return;
    const std::string text = "p cnf 2 1\n1 0\n-1 0\n";
    if (write(fd, text.data(), text.size()) < 0)
      ADD_FAILURE() << "cannot write the FIFO";
    for (int waited = 0; !run_over && waited < 3000; waited++)
      usleep(10000);
    close(fd);
  });
  const auto started = std::chrono::steady_clock::now();
  const run_result r = run_initpro({fifo, "-"});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run_over = true;
  writer.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(values_of(r.out), "1 2 ");
  EXPECT_EQ(r.err, "");
  EXPECT_LT(seconds, 20.0) << "the run waited for the writer";
}

// ------------------------------------------------------------------ --stats

// The "c NAME: VALUE" lines of --stats, by name.
std::map<std::string, std::string> stats_of(const std::string &err) {
  std::map<std::string, std::string> stats;
  for (const std::string &line : lines_of(err)) {
    const size_t colon = line.find(": ");
    if (line.rfind("c ", 0) == 0 && colon != std::string::npos &&
        line.rfind("c warning:", 0) != 0)
      stats[line.substr(2, colon - 2)] = line.substr(colon + 2);
  }
  return stats;
}

TEST(StatsMissingClauses, ToldApartFromFalsifiedOnes) {
  struct stats_case {
    std::string name;
    std::string text;
    std::string values;
    // clauses, clauses read, missing, empty clauses read, no live literal
    std::vector<std::string> counts;
  };
  const std::vector<stats_case> cases = {
      // x1 sets x2 false; both clauses are satisfied, two never came.
      {"two clauses missing",
       "p cnf 2 4\n1 0\n-1 -2 0\n",
       "1 0 ",
       {"4", "2", "2", "0", "0"}},
      // The empty clause read is falsified; the missing one is not.
      {"an empty clause read, one missing",
       "p cnf 1 3\n0\n1 0\n",
       "1 ",
       {"3", "2", "1", "1", "1"}},
      {"the input ends after a weight",
       "p wcnf 2 3\n5 1 0\n7",
       "1 2 ",
       {"3", "1", "2", "0", "0"}},
      // x1 set false removes both copies from (1 1), which is left empty
      // (falsified) and, as a unit against it, marks x1 conflicting.
      {"falsified, none missing",
       "p cnf 1 2\n-1 0\n1 1 0\n",
       "2 ",
       {"2", "2", "0", "0", "1"}},
      // Opposite units: x1 conflicts as it is read, and nothing is assigned.
      {"headerless", "h 1 0\n3 -1 0\n", "2 ", {"2", "2", "0", "0", "0"}},
  };
  const char *const names[] = {"clauses", "clauses read", "clauses missing from the file",
                               "empty clauses read", "clauses left with no live literal"};
  temp_dir dir;
  for (const stats_case &c : cases) {
    SCOPED_TRACE(c.name);
    solved_file r = solve_file(dir, c.text, {"--stats"});
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    EXPECT_EQ(values_of(r.line), c.values);
    std::map<std::string, std::string> stats = stats_of(r.run.err);
    for (size_t k = 0; k < c.counts.size(); k++)
      EXPECT_EQ(stats[names[k]], c.counts[k]) << names[k];
  }
}

// An endless input of NUL bytes is no text: it stops at its first byte, as
// a file or on standard input.
TEST(InputThatIsNoText, EndlessNulBytesStopAtOnce) {
  const std::string nul =
      ":1: a NUL byte before the header: this is not DIMACS text (a binary file, or a "
      "compression format that is not recognised?)\n";
  temp_dir dir;
  const std::string solution = dir.file("sol.txt");
  const run_result r = run_shell("timeout 60 \"$INITPRO\" /dev/zero '" + solution + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "c error: /dev/zero" + nul);
  EXPECT_FALSE(file_exists(solution));
  const run_result piped = run_shell("timeout 60 \"$INITPRO\" - - < /dev/zero");
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, "c error: <stdin>" + nul);
  EXPECT_EQ(piped.out, "");
}

// The reasons a plain instance is refuted, each named as a user would look
// for it, and none for a weighted instance.
TEST(Refutation, TheFirstReasonIsNamed) {
  read_report report;
  report.name = "x.cnf";
  report.kind = instance_kind::cnf;
  run_stats stats;
  stats.clauses = 9;
  EXPECT_EQ(refutation_warning(report, stats), "");
  // A clause that propagation falsifies, the fifth in the file.
  stats.no_live = 2;
  stats.first_no_live = 4;
  EXPECT_EQ(refutation_warning(report, stats),
            "x.cnf: the instance is unsatisfiable: unit propagation falsifies every "
            "literal of clause 5 of 9 (2 such clauses in all)");
  // A conflicting variable comes before it ...
  stats.conflicting = 1;
  stats.first_conflicting = 7;
  EXPECT_EQ(refutation_warning(report, stats),
            "x.cnf: the instance is unsatisfiable: unit propagation implies variable 7 "
            "both true and false");
  // ... and an empty clause read before both.
  report.empty_clauses = 1;
  report.first_empty_clause = 2;
  report.first_empty_line = 6;
  EXPECT_EQ(refutation_warning(report, stats),
            "x.cnf:6: the instance is unsatisfiable: clause 3 of 9 is empty");
  for (const instance_kind weighted : {instance_kind::wcnf, instance_kind::wcnf_2022}) {
    report.kind = weighted;
    EXPECT_EQ(refutation_warning(report, stats), "");
  }
}

// Through the binary: the warning after the reader's, the solution written,
// status 0; with --stats too; and none for the same clauses weighted.
TEST(Refutation, APlainInstanceIsSaidToBeUnsatisfiable) {
  temp_dir dir;
  const std::string path = dir.file("in.cnf");
  const std::string conflict = "p cnf 2 3\n1 0\n-1 2 0\n-2 0\n";
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{}, std::vector<std::string>{"--stats"}}) {
    SCOPED_TRACE(options.empty() ? "plain" : "with --stats");
    solved_file r = solve_file(dir, conflict, options);
    EXPECT_EQ(r.run.status, 0);
    EXPECT_EQ(r.run.out, "");
    EXPECT_EQ(lines_of(r.run.err).at(0),
              "c warning: " + path +
                  ": the instance is unsatisfiable: unit propagation implies variable 2 "
                  "both true and false");
    EXPECT_EQ(values_of(r.line), "1 2 ");
  }
  solved_file weighted = solve_file(dir, "p wcnf 2 3\n1 1 0\n1 -1 2 0\n1 -2 0\n");
  EXPECT_EQ(weighted.run.status, 0);
  EXPECT_EQ(weighted.run.out + weighted.run.err, "");
  EXPECT_EQ(values_of(weighted.line), "1 2 ");
}

TEST(StatsMissingClauses, TheReportCountsThem) {
  for (const std::string &text :
       {std::string("p cnf 3 5\n1 0\n"), std::string("p cnf 3 1\n1 0\n")}) {
    SCOPED_TRACE(text);
    const read_report report = read_text(text);
    ASSERT_EQ(report.outcome, read_report::ok);
    EXPECT_EQ(report.missing_clauses, num_clauses - 1);
    reset_state();
  }
}

} // namespace
