// The diagnostics that no row of the case tables (cases.cpp) can carry, since
// they depend on more than the instance's text: what follows the last
// declared clause, which the reader looks at only where the input has an end
// it can reach (a file or compressed input, not a pipe); an endless input
// that is no text; and the warning that a plain instance is unsatisfiable,
// made from the figures propagation gathers. The header warnings and the
// lines that look like a header are rows of the case tables.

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
#include "lib/initpro.h"
#include "state/state.h"
#include "test_util.h"

namespace {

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
        read_tail ? std::vector<std::string>{"t.cnf:3: the header declares 1 clause, but "
                                             "the file goes on after it: "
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

// Every count a message gives takes its noun in its number: "1 clause",
// "0 clauses", and the text after the last declared clause is "after it"
// when there is one, and after nothing when there is none.
TEST(CountsInMessages, TakeTheirNumber) {
  struct count_case {
    std::string text;
    std::string said; // the warning or the error
  };
  const std::vector<count_case> cases = {
      {"p cnf 1 1\n", "t.cnf: the header declares 1 clause, the file holds 0"},
      {"p cnf 1 2\n1 0\n", "t.cnf: the header declares 2 clauses, the file holds 1"},
      {"p cnf 1 1\n2 0\n",
       "t.cnf:2: literal '2' names variable 2, but the header declares 1 variable"},
      {"p cnf 2 1\n1 2 0\n-2 0\n", "t.cnf:3: the header declares 1 clause, but the "
                                   "file goes on after it: '-2' and what follows are "
                                   "not read"},
      {"p cnf 2 0\n1 0\n", "t.cnf:2: the header declares 0 clauses, but the file goes "
                           "on: '1' and what follows are not read"},
      {"p cnf 2 2\n1 0\n2 0\n-1 0\n",
       "t.cnf:4: the header declares 2 clauses, but the file goes on after the last of "
       "them: '-1' and what follows are not read"},
  };
  for (const count_case &c : cases) {
    SCOPED_TRACE(c.text);
    reset_state();
    memory_source source(reinterpret_cast<const unsigned char *>(c.text.data()),
                         c.text.size());
    const read_report report = read_instance(source, "t.cnf", 0, nullptr, {}, true);
    const std::string said = report.outcome == read_report::ok
                                 ? (report.warnings.empty() ? "" : report.warnings[0])
                                 : report.message;
    EXPECT_EQ(said, c.said);
    reset_state();
  }
  // The library's clause builder, given a count and no literals.
  const std::unique_ptr<initpro_builder, void (*)(initpro_builder *)> builder(
      initpro_builder_new(), initpro_builder_free);
  EXPECT_EQ(initpro_builder_add(builder.get(), 1, nullptr, 1), INITPRO_BAD_ARGUMENT);
  const std::unique_ptr<initpro_result, void (*)(initpro_result *)> r(
      initpro_propagate_builder(builder.get()), initpro_result_free);
  EXPECT_STREQ(initpro_result_message(r.get()),
               "clause 1: 1 literal, but no array of it");
}

// A source that fails right after a token cut the token short: the failure
// is what went wrong, not the token, which the same text ending there names.
TEST(SourceFailure, ATokenItCutsShortIsNotTheFault) {
  struct cut_case {
    std::string text;
    std::string token_fault; // where the text simply ends
  };
  const std::vector<cut_case> cases = {
      {"p cnf 3 2\n1 0\n-", "t.cnf:3: expected a literal, found '-'"},
      {"p wcnf 3 2\n1 1 0\n-", "t.cnf:3: expected a clause weight, found '-'"},
      {"p cnf 3 2\n1 0\n2 -", "t.cnf:3: expected a literal, found '-'"},
  };
  for (const cut_case &c : cases) {
    SCOPED_TRACE(c.text);
    for (const bool fails : {false, true}) {
      reset_state();
      chunked_source source(c.text, 5, fails ? "disk on fire" : "");
      const read_report report = read_instance(source, "t.cnf");
      EXPECT_EQ(report.outcome, read_report::bad_input);
      EXPECT_EQ(report.message, fails ? "t.cnf: disk on fire" : c.token_fault);
    }
  }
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
    EXPECT_EQ(
        r.err.find(": the header declares 1 clause, but the file goes on after it") !=
            std::string::npos,
        c.warned)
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

} // namespace
