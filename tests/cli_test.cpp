// Tests of the real initPro binary: statistics, and compressed input made with
// the command-line tools of every format it reads. The command line itself is
// in command_line_test.cpp; what each instance of the case tables (cases.h)
// must give through the binary is checked in cases_test.cpp.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cases.h"
#include "state/state.h"
#include "test_util.h"

namespace {

// Runs the test body inside a directory, so that paths stay short and
// messages can be compared as the user would see them.
class inside {
public:
  explicit inside(const std::string &dir) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : "/";
    if (chdir(dir.c_str()) != 0)
      ADD_FAILURE() << "cannot enter " << dir;
  }
  ~inside() {
    if (chdir(old_.c_str()) != 0)
      ADD_FAILURE() << "cannot go back to " << old_;
  }

private:
  std::string old_;
};

size_t count_values(const std::string &values, char value) {
  size_t n = 0;
  for (size_t i = 0; i < values.size(); i += 2)
    n += values[i] == value;
  return n;
}

void shell(const std::string &command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// ---------------------------------------------------------------- statistics

// The figures that tell clauses read from clauses missing from the file and
// from clauses falsified.
std::map<std::string, std::string> missing_figures(const std::string &clauses,
                                                   const std::string &read,
                                                   const std::string &missing,
                                                   const std::string &empty_read,
                                                   const std::string &no_live) {
  return {{"clauses", clauses},
          {"clauses read", read},
          {"clauses missing from the file", missing},
          {"empty clauses read", empty_read},
          {"clauses left with no live literal", no_live}};
}

TEST(CliStats, CountsAgreeWithTheValues) {
  struct stats_case {
    std::string name;
    std::string text;
    std::string values;
    std::map<std::string, std::string> expected;
  };
  const std::vector<stats_case> cases = {
      // x1 leaves first and turns (-x1 2) into x2 against the queued -x2; -x3
      // sets x3; x4 and x5 are never reached.
      {"cnf with true, false, conflicting and open",
       "p cnf 5 5\n1 0\n-2 0\n-3 0\n-1 2 0\n4 5 0\n",
       "1 2 0 2 2 ",
       {{"kind", "cnf"},
        {"variables", "5"},
        {"clauses", "5"},
        {"literals", "7"},
        {"one-literal clauses", "3"},
        {"variables set true", "1"},
        {"variables set false", "1"},
        {"variables conflicting", "1"},
        {"variables open", "2"},
        {"clauses deleted as satisfied", "2"},
        {"clauses left with no live literal", "0"}}},
      // Setting x4 false empties (4 4) and turns its copy into a conflict.
      {"headerless with a clause left empty",
       "h 4 4 0\nh -4 0\n",
       "2 2 2 2 ",
       {{"kind", "wcnf 2022"},
        {"variables", "4"},
        {"clauses", "2"},
        {"variables set true", "0"},
        {"variables set false", "0"},
        {"variables conflicting", "1"},
        {"variables open", "3"},
        {"clauses deleted as satisfied", "1"},
        {"clauses left with no live literal", "1"}}},
      {"wcnf with an empty clause",
       "p wcnf 1 2\n3 0\n2 1 0\n",
       "1 ",
       {{"kind", "wcnf"},
        {"variables set true", "1"},
        {"variables conflicting", "0"},
        {"clauses deleted as satisfied", "1"},
        {"clauses left with no live literal", "1"}}},
      // Clauses missing from the file are told apart from falsified ones.
      // x1 sets x2 false; both clauses are satisfied, two never came.
      {"two clauses missing", "p cnf 2 4\n1 0\n-1 -2 0\n", "1 0 ",
       missing_figures("4", "2", "2", "0", "0")},
      // The empty clause read is falsified; the missing one is not.
      {"an empty clause read, one missing", "p cnf 1 3\n0\n1 0\n", "1 ",
       missing_figures("3", "2", "1", "1", "1")},
      {"the input ends after a weight", "p wcnf 2 3\n5 1 0\n7", "1 2 ",
       missing_figures("3", "1", "2", "0", "0")},
      // x1 set false removes both copies from (1 1), which is left empty
      // (falsified) and, as a unit against it, marks x1 conflicting.
      {"falsified, none missing", "p cnf 1 2\n-1 0\n1 1 0\n", "2 ",
       missing_figures("2", "2", "0", "0", "1")},
      // Opposite units: x1 conflicts as it is read, and nothing is assigned.
      {"headerless, none missing", "h 1 0\n3 -1 0\n", "2 ",
       missing_figures("2", "2", "0", "0", "0")},
  };
  temp_dir dir;
  for (const stats_case &c : cases) {
    SCOPED_TRACE(c.name);
    solved_file s = solve_file(dir, c.text, {"--stats"});
    EXPECT_EQ(s.run.status, 0);
    EXPECT_EQ(s.run.out, "");
    const std::string values = values_of(s.line);
    EXPECT_EQ(values, c.values);
    std::map<std::string, std::string> stats = stats_lines(s.run.err);
    for (const auto &[name, value] : c.expected)
      EXPECT_EQ(stats[name], value) << name;
    EXPECT_EQ(stats["variables set true"], std::to_string(count_values(values, '1')));
    EXPECT_EQ(stats["variables set false"], std::to_string(count_values(values, '0')));
    EXPECT_EQ(std::stoul(stats["variables conflicting"]) +
                  std::stoul(stats["variables open"]),
              count_values(values, '2'));
    for (const char *phase : {"read seconds", "propagate seconds", "write seconds"})
      EXPECT_EQ(stats.count(phase), 1u) << phase;
  }
  // Without --stats standard error holds no figures: only the warning that
  // this plain instance is unsatisfiable, which is given either way.
  solved_file quiet = solve_file(dir, cases[0].text);
  EXPECT_EQ(quiet.run.err,
            "c warning: " + dir.file("in.cnf") +
                ": the instance is unsatisfiable: unit propagation implies "
                "variable 2 both true and false\n");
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

// --------------------------------------------------------- compressed input

// Units x1 and -x5; propagation sets x2, x3 and x4; x6 is only in (6 6).
const char *const twin_text = "c compressed twin\n"
                              "p cnf 6 6\n"
                              "1 0\n"
                              "-1 2 0\n"
                              "c between clauses\n"
                              "-2 3 0\n"
                              "4 5 0\n"
                              "-5 0\n"
                              "6 6 0\n"
                              "% tail that is never read\n"
                              "0\n";
const char *const twin_values = "1 1 1 1 0 2 ";

// A command-line tool that compresses, as users make their files: every
// compressed format the tool reads, lzma from both of its tools.
struct packer {
  std::string format;    // the name --stats and messages give
  std::string command;   // compresses the file named after it to standard output
  std::string extension; // the file name ending it usually writes
};
const std::vector<packer> packers = {
    {"gzip", "gzip -c", "gz"},
    {"bzip2", "bzip2 -c", "bz2"},
    {"xz", "xz -c", "xz"},
    {"zstd", "zstd -q -c", "zst"},
    {"lzma", "xz --format=lzma -c", "lzma"},
    {"lzma", "lzma -c", "lzma"},
};

TEST(CliCompressed, DecodedByContentLikeThePlainFile) {
  temp_dir dir;
  inside here(dir.path());
  write_file("plain.cnf", twin_text);
  run_result plain = run_initpro({"--stats", "plain.cnf", "plain.sol"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(stats_lines(plain.err)["kind"], "cnf");
  const std::string plain_values = values_of(read_file("plain.sol"));
  EXPECT_EQ(plain_values, twin_values);

  for (const packer &p : packers) {
    SCOPED_TRACE(p.command);
    // The name says nothing: the first bytes decide.
    shell(p.command + " plain.cnf > packed.txt");
    run_result r = run_initpro({"--stats", "packed.txt", "sol.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(stats_lines(r.err)["kind"], "cnf, " + p.format + " compressed");
    EXPECT_EQ(values_of(read_file("sol.txt")), plain_values);

    std::string packed = read_file("packed.txt");
    r = run_initpro({"-", "-"}, packed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(values_of(r.out), plain_values);

    // Plain text under a compressed name reads as plain text.
    write_file("plain." + p.extension, twin_text);
    r = run_initpro({"--stats", "plain." + p.extension, "sol.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(stats_lines(r.err)["kind"], "cnf");
    EXPECT_EQ(values_of(read_file("sol.txt")), plain_values);
  }

  // A weighted headerless instance, compressed.
  write_file("new.wcnf", "c soft first\n4 -2 0\nh 1 0\nh -1 2 0\n");
  shell("xz -c new.wcnf > new.wcnf.xz");
  run_result r = run_initpro({"--stats", "new.wcnf.xz", "sol.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(stats_lines(r.err)["kind"], "wcnf 2022, xz compressed");
  EXPECT_EQ(values_of(read_file("sol.txt")), "1 2 ");
}

TEST(CliCompressed, ConcatenatedStreamsDecodeWhole) {
  temp_dir dir;
  inside here(dir.path());
  const std::string text = twin_text;
  // The cut falls inside the token "-1" of the second clause.
  const size_t cut = text.find("-1 2 0") + 1;
  write_file("first.txt", text.substr(0, cut));
  write_file("second.txt", text.substr(cut));
  for (const packer &p : packers) {
    SCOPED_TRACE(p.command);
    shell(p.command + " first.txt > joined");
    shell(p.command + " second.txt >> joined");
    std::remove("sol.txt");
    run_result r = run_initpro({"joined", "sol.txt"});
    if (p.format == "lzma") {
      // An lzma stream is all there is: a second one is bytes after its end,
      // as xz -dc has it.
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "c error: joined: unexpected bytes after the end of the lzma "
                       "stream\n");
      EXPECT_FALSE(file_exists("sol.txt"));
      continue;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(values_of(read_file("sol.txt")), twin_values);
  }
}

TEST(CliCompressed, BrokenStreamsAreErrors) {
  temp_dir dir;
  inside here(dir.path());
  write_file("plain.cnf", twin_text);
  struct damage {
    std::string name;
    std::string phrase; // besides the format's name
    std::string (*apply)(std::string);
  };
  const std::vector<damage> damages = {
      {"a byte flipped in the middle", "",
       [](std::string s) {
         s[s.size() / 2] ^= 0x55;
         return s;
       }},
      // The check sum at the end covers text after the last declared clause.
      {"the last byte flipped", "",
       [](std::string s) {
         s.back() ^= 0x55;
         return s;
       }},
      {"cut in half", "truncated",
       [](std::string s) { return s.substr(0, s.size() / 2); }},
      {"the last byte missing", "truncated",
       [](std::string s) { return s.substr(0, s.size() - 1); }},
      {"garbage after the stream", "after the end",
       [](std::string s) { return s + "garbage\n"; }},
  };
  for (const packer &p : packers) {
    shell(p.command + " plain.cnf > good.bin");
    const std::string good = read_file("good.bin");
    for (const damage &d : damages) {
      SCOPED_TRACE(p.command + ": " + d.name);
      write_file("bad.bin", d.apply(good));
      std::remove("sol.txt");
      run_result r = run_initpro({"bad.bin", "sol.txt"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out.rfind("c error: bad.bin: ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find(p.format), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(d.phrase), std::string::npos) << r.out;
      EXPECT_FALSE(file_exists("sol.txt"));

      r = run_initpro({"-", "sol.txt"}, d.apply(good));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out.rfind("c error: <stdin>: ", 0), 0u) << r.out;
      EXPECT_FALSE(file_exists("sol.txt"));
    }
  }
}

TEST(CliCompressed, LineNumbersCountDecompressedLines) {
  temp_dir dir;
  inside here(dir.path());
  write_file("plain.cnf", "c one\np cnf 2 2\n1 0\n\n2 x 0\n");
  for (const packer &p : packers) {
    SCOPED_TRACE(p.command);
    shell(p.command + " plain.cnf > bad.bin");
    run_result r = run_initpro({"bad.bin", "sol.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("c error: bad.bin:5: expected a literal, found 'x'", 0), 0u)
        << r.out;
    EXPECT_FALSE(file_exists("sol.txt"));
  }
}

} // namespace
