// The command line: what parse_command_line makes of it, and one table of
// runs of the binary (arguments, standard input, status, standard output and
// error, the files left), help and version that cannot be written.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "cases.h"
#include "initPro/command_line.h"
#include "test_util.h"

namespace {

const std::string usage = "usage: initPro [OPTIONS] INSTANCE SOLUTION\n";
const std::string chain = "p cnf 3 3\n1 0\n-1 2 0\n-2 3 0\n";

// Parses initPro followed by args; the result's strings last until the next
// call.
command_line parsed(const std::vector<std::string> &args) {
  static std::vector<std::string> words;
  static std::vector<char *> argv;
  words = args;
  words.insert(words.begin(), "initPro");
  argv.clear();
  for (std::string &w : words)
    argv.push_back(&w[0]);
  argv.push_back(nullptr);
  return parse_command_line(int(words.size()), argv.data());
}

std::string or_none(const char *s) {
  return s ? s : "(none)";
}

TEST(CommandLineParse, OptionsPathsAndTheRest) {
  struct parse_case {
    std::vector<std::string> args;
    command_line::action_kind action;
    bool stats;
    std::string instance, solution, offending;
    std::vector<std::string> ignored;
    // The options of strictness and of the outputs.
    bool strict = false, force = false;
    std::string reduced = "(none)";
  };
  using c = command_line;
  const std::string none = "(none)";
  const std::vector<parse_case> cases = {
      {{"in", "out"}, c::solve, false, "in", "out", none, {}},
      {{"--stats", "in", "out"}, c::solve, true, "in", "out", none, {}},
      {{"-", "-"}, c::solve, false, "-", "-", none, {}},
      {{"in", "out", "x", "--help", "-y"},
       c::solve,
       false,
       "in",
       "out",
       none,
       {"x", "--help", "-y"}},
      {{"--", "-h", "--version"}, c::solve, false, "-h", "--version", none, {}},
      {{"--stats", "--", "-", "-x"}, c::solve, true, "-", "-x", none, {}},
      {{"in", "--stats"}, c::option_as_path, false, "in", "--stats", "--stats", {}},
      {{"in", "-o", "out"}, c::option_as_path, false, "in", "-o", "-o", {"out"}},
      {{"in"}, c::too_few_paths, false, "in", none, none, {}},
      {{"--stats"}, c::too_few_paths, true, none, none, none, {}},
      {{}, c::too_few_paths, false, none, none, none, {}},
      {{"-x", "in", "out"}, c::unknown_option, false, "in", "out", "-x", {}},
      // The first of help, version and an unknown option decides.
      {{"--version", "-x", "in", "-"}, c::version, false, "in", "-", none, {}},
      {{"-x", "--help", "in", "-"}, c::unknown_option, false, "in", "-", "-x", {}},
      {{"--stats", "-h", "in", "out"}, c::help, true, "in", "out", none, {}},
      {{"--help"}, c::help, false, none, none, none, {}},
      // An option's value is taken with it, whatever it looks like.
      {{"--strict", "-f", "in", "out"},
       c::solve,
       false,
       "in",
       "out",
       none,
       {},
       true,
       true},
      {{"--force", "in", "out"}, c::solve, false, "in", "out", none, {}, false, true},
      {{"-f", "in", "out"}, c::solve, false, "in", "out", none, {}, false, true},
      {{"in", "out", "-f"}, c::solve, false, "in", "out", none, {"-f"}},
      {{"-f", "--", "-f", "out"}, c::solve, false, "-f", "out", none, {}, false, true},
      {{"--reduced", "r.cnf", "in", "out"},
       c::solve,
       false,
       "in",
       "out",
       none,
       {},
       false,
       false,
       "r.cnf"},
      {{"--reduced=r.cnf", "in", "out"},
       c::solve,
       false,
       "in",
       "out",
       none,
       {},
       false,
       false,
       "r.cnf"},
      {{"--reduced", "-", "in", "out"},
       c::solve,
       false,
       "in",
       "out",
       none,
       {},
       false,
       false,
       "-"},
      {{"--reduced", "--stats", "in", "out"},
       c::solve,
       false,
       "in",
       "out",
       none,
       {},
       false,
       false,
       "--stats"},
      {{"--help", "--reduced", "r", "in", "out"}, c::help, false, "in", "out", none, {}},
      {{"in", "out", "--reduced"}, c::solve, false, "in", "out", none, {"--reduced"}},
      {{"--reduced"}, c::missing_value, false, none, none, "--reduced", {}},
      {{"--reducedx", "in", "out"},
       c::unknown_option,
       false,
       "in",
       "out",
       "--reducedx",
       {}},
      // --reduced given twice, in either form: the second decides.
      {{"--reduced", "a", "--reduced", "b", "in", "out"},
       c::given_twice,
       false,
       "in",
       "out",
       "--reduced",
       {},
       false,
       false,
       "a"},
      {{"--reduced=a", "--stats", "--reduced=b", "in", "out"},
       c::given_twice,
       true,
       "in",
       "out",
       "--reduced",
       {},
       false,
       false,
       "a"},
      {{"--help", "--reduced", "a", "--reduced=b", "in", "out"},
       c::help,
       false,
       "in",
       "out",
       none,
       {}},
      // An empty path, either way.
      {{"--reduced=", "in", "out"}, c::empty_value, false, "in", "out", "--reduced", {}},
      {{"--reduced", "", "in", "out"},
       c::empty_value,
       false,
       "in",
       "out",
       "--reduced",
       {}},
      // --reduced took a path that was meant as the instance.
      {{"--reduced", "a.cnf", "a.sol"},
       c::value_took_path,
       false,
       "a.sol",
       none,
       "--reduced",
       {},
       false,
       false,
       "a.cnf"},
      {{"--reduced", "a.cnf"},
       c::value_took_path,
       false,
       none,
       none,
       "--reduced",
       {},
       false,
       false,
       "a.cnf"},
      // Given with '=', the path is meant.
      {{"--reduced=a.cnf", "a.sol"},
       c::too_few_paths,
       false,
       "a.sol",
       none,
       none,
       {},
       false,
       false,
       "a.cnf"},
      // A suffix of a compression that is not written.
      {{"--reduced", "r.lzma", "in", "out"},
       c::unwritten_compression,
       false,
       "in",
       "out",
       ".lzma",
       {},
       false,
       false,
       "r.lzma"},
      {{"--reduced=r.cnf.Z", "in", "out"},
       c::unwritten_compression,
       false,
       "in",
       "out",
       ".Z",
       {},
       false,
       false,
       "r.cnf.Z"},
      {{"--reduced", "r.cnf.zst", "in", "out"},
       c::solve,
       false,
       "in",
       "out",
       none,
       {},
       false,
       false,
       "r.cnf.zst"},
  };
  for (const parse_case &p : cases) {
    std::string shown;
    for (const std::string &a : p.args)
      shown += " " + a;
    SCOPED_TRACE("initPro" + shown);
    const command_line line = parsed(p.args);
    EXPECT_EQ(line.action, p.action);
    EXPECT_EQ(line.stats, p.stats);
    EXPECT_EQ(or_none(line.instance), p.instance);
    EXPECT_EQ(or_none(line.solution), p.solution);
    EXPECT_EQ(or_none(line.offending), p.offending);
    EXPECT_EQ(std::vector<std::string>(line.ignored.begin(), line.ignored.end()),
              p.ignored);
    EXPECT_EQ(line.strict, p.strict);
    EXPECT_EQ(line.force, p.force);
    EXPECT_EQ(or_none(line.reduced), p.reduced);
  }
}

const std::string chain_wcnf =
    read_file(std::string(INITPRO_SOURCE_DIR) + "/tests/fixtures/chain.wcnf");

// What --help prints; HelpNamesEveryOption holds it to what it must say.
const std::string &help_text() {
  static const std::string text = run_initpro({"--help"}).out;
  return text;
}

// The files every run of the table starts with, in a folder of its own:
// name and bytes. "folder" is a directory beside them, and locked.cnf can be
// read by no one but root.
const std::vector<std::pair<std::string, std::string>> &start_files() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"in.cnf", chain},     {"in.wcnf", chain_wcnf},
      {"-h", chain_wcnf},    {"short.cnf", "p cnf 2 2\n1 0\n"},
      {"locked.cnf", chain},
  };
  return files;
}

// One run of the binary in a folder that holds start_files, and what it must
// leave: its status, both standard streams exactly, and the files it wrote;
// every other file keeps its bytes, and no other file appears.
struct run_case {
  std::string name;
  std::vector<std::string> args;
  std::string in; // standard input
  int status;
  // Standard output and error; out is the values of the solution line
  // ("1 1 1 ") where solution_out.
  std::string out, err;
  // The files the run writes (or replaces) with the values of the solution
  // line they must hold.
  std::vector<std::pair<std::string, std::string>> written = {};
  // Files the folder holds too before the run.
  std::vector<std::pair<std::string, std::string>> given = {};
  bool solution_out = false;
  bool root_opens_it = false; // a run that root's permissions change
  // Where set, standard error holds the --stats figures too: these among them.
  std::map<std::string, std::string> stats = {};
};

// The lines of err that are no --stats figure.
std::string without_figures(const std::string &err) {
  std::string rest;
  for (const std::string &line : lines_of(err))
    if (line.rfind("c warning:", 0) == 0 || line.rfind("c error:", 0) == 0 ||
        line.rfind("c ", 0) != 0 || line.find(": ") == std::string::npos)
      rest += line + "\n";
  return rest;
}

void expect_run(const run_case &c) {
  temp_dir dir;
  std::map<std::string, std::string> before;
  for (const auto &files : {start_files(), c.given})
    for (const auto &[name, bytes] : files) {
      write_file(dir.file(name), bytes);
      before[name] = bytes;
    }
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.file("locked.cnf").c_str(), 0), 0);
  const std::string folder = dir.path();
  const run_result r = run_initpro(c.args, c.in, [&folder] {
    if (chdir(folder.c_str()) != 0)
      _exit(126);
  });
  ASSERT_EQ(chmod(dir.file("locked.cnf").c_str(), 0644), 0);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  if (c.solution_out) {
    EXPECT_EQ(solution_fault(r.out), "") << r.out;
    EXPECT_EQ(values_of(r.out), c.out);
  } else {
    EXPECT_EQ(r.out, c.out);
  }
  if (c.stats.empty()) {
    EXPECT_EQ(r.err, c.err);
  } else {
    EXPECT_EQ(without_figures(r.err), c.err);
    const std::map<std::string, std::string> figures = stats_lines(r.err);
    for (const auto &[name, value] : c.stats) {
      ASSERT_EQ(figures.count(name), 1u) << name << " in " << r.err;
      EXPECT_EQ(figures.at(name), value) << name;
    }
  }
  std::vector<std::string> names = {"folder"};
  for (const auto &[name, bytes] : before)
    names.push_back(name);
  for (const auto &[name, values] : c.written) {
    names.push_back(name);
    const std::string line = read_file(dir.file(name));
    EXPECT_EQ(solution_fault(line), "") << name << ": " << line;
    EXPECT_EQ(values_of(line), values) << name;
    before.erase(name);
  }
  for (const auto &[name, bytes] : before)
    EXPECT_EQ(read_file(dir.file(name)), bytes) << name << " changed";
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(all_files_in(dir.path()), names);
}

// The runs of the command line: options, paths, standard streams, and where
// each message goes. With the solution on standard output, the solution line
// is all that it holds, and every message goes to standard error.
TEST(CommandLineTool, Runs) {
  const std::string unknown_x = "c error: unknown option '-x'\n" + usage;
  const std::string looks = "c error: the solution path '--stats' looks like an option: "
                            "options go before the paths (a path that begins with '-' "
                            "goes after --)\n";
  const std::string ignored =
      "c warning: the arguments after the two paths are ignored: ";
  const std::string not_a_solution =
      "c error: in.wcnf: this file holds something other than a solution, so it is "
      "kept: it begins '";
  const auto cannot_open = [](const std::string &path, const std::string &reason) {
    return "c error: " + path + ": cannot open the instance file: " + reason + "\n";
  };
  const std::vector<run_case> cases = {
      // -------------------------------------------------- help and version
      {"-h", {"-h"}, "", 0, help_text(), ""},
      {"--help", {"--help"}, "", 0, help_text(), ""},
      {"--help before the paths",
       {"--help", "in.cnf", "sol.txt"},
       "",
       0,
       help_text(),
       ""},
      {"-h after --stats",
       {"--stats", "-h", "in.cnf", "sol.txt"},
       "",
       0,
       help_text(),
       ""},
      {"--version before the paths",
       {"--version", "in.cnf", "sol.txt"},
       "",
       0,
       "initPro 1.0.0\n",
       ""},
      // ------------------------------------------------------ usage errors
      {"unknown option", {"-x", "in.cnf", "sol.txt"}, "", 1, unknown_x, ""},
      {"--reduced given twice",
       {"--reduced", "r1.cnf", "--reduced=r2.cnf", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: the option '--reduced' is given twice\n" + usage,
       ""},
      {"--reduced with an empty path",
       {"--reduced=", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: the option '--reduced' needs a path, not an empty one\n" + usage,
       ""},
      {"--reduced that took the instance path",
       {"--reduced", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: only one path after the options: '--reduced' took 'in.cnf' as its "
       "path\n" +
           usage,
       "",
       {},
       {{"sol.txt", "0 2 2 2 "}}},
      {"--reduced that took the only path",
       {"--reduced", "in.cnf"},
       "",
       1,
       "c error: no path after the options: '--reduced' took 'in.cnf' as its path\n" +
           usage,
       ""},
      {"--reduced= and one path", {"--reduced=r.cnf", "in.cnf"}, "", 1, usage, ""},
      // Compressions that are read, or named, but not written: nothing runs.
      {"--reduced .lzma",
       {"--reduced", "red.lzma", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: the reduced instance path 'red.lzma' ends in '.lzma', a compression "
       "format that initPro does not write: it writes .gz, .bz2, .xz and .zst, and a "
       "path with any other ending plain\n" +
           usage,
       "",
       {},
       {{"sol.txt", "0 2 2 2 "}, {"red.lzma", ""}}},
      {"--reduced .Z, solution on standard output",
       {"--reduced=red.cnf.Z", "in.cnf", "-"},
       "",
       1,
       "",
       "c error: the reduced instance path 'red.cnf.Z' ends in '.Z', a compression "
       "format that initPro does not write: it writes .gz, .bz2, .xz and .zst, and a "
       "path with any other ending plain\n" +
           usage},
      {"--proof given twice",
       {"--proof", "a.drat", "--proof=b.drat", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: the option '--proof' is given twice\n" + usage,
       ""},
      {"--proof-format with an empty format",
       {"--proof=a.drat", "--proof-format=", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: the option '--proof-format' needs a format, not an empty one\n" + usage,
       ""},
      {"--proof-format of an unknown format",
       {"--proof=a.drat", "--proof-format", "lpr", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: unknown proof format 'lpr': the formats are drat, lrat and binary\n" +
           usage,
       ""},
      {"--proof-format without --proof",
       {"--proof-format=lrat", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: the option '--proof-format' goes with --proof PATH\n" + usage,
       ""},
      {"--proof-format that took the instance path",
       {"--proof=a.drat", "--proof-format", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: only one path after the options: '--proof-format' took 'in.cnf' as its "
       "format\n" +
           usage,
       ""},
      {"--proof .Z",
       {"--proof", "p.drat.Z", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: the proof path 'p.drat.Z' ends in '.Z', a compression format that "
       "initPro does not write: it writes .gz, .bz2, .xz and .zst, and a path with any "
       "other ending plain\n" +
           usage,
       "",
       {},
       {{"sol.txt", "0 2 2 2 "}}},
      {"--proof over the solution",
       {"--proof", "sol.txt", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: sol.txt: the proof path names the solution file: the two outputs need "
       "two files\n",
       "",
       {},
       {{"sol.txt", "0 2 2 2 "}}},
      {"--proof over notes",
       {"--proof", "notes.txt", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: notes.txt: this file holds something other than a clausal trace (DRAT "
       "or LRAT), so it is kept: it begins 'notes\\x0a' (-f or --force replaces it "
       "anyway)\n",
       "",
       {},
       {{"notes.txt", "notes\n"}}},
      // An option after the paths is not taken: the message says where it goes.
      {"-f after the paths",
       {"in.cnf", "sol.txt", "-f"},
       "",
       1,
       "c error: sol.txt: this file holds something other than a solution, so it is "
       "kept: it begins 'hello\\x0a' (-f or --force replaces it anyway)\n",
       ignored + "'-f': options go before the paths, so '-f' is not taken as an option\n",
       {},
       {{"sol.txt", "hello\n"}}},
      {"-f between the paths",
       {"in.cnf", "-f", "sol.txt"},
       "",
       1,
       "c error: the solution path '-f' looks like an option: options go before the "
       "paths (a path that begins with '-' goes after --)\n" +
           usage,
       "",
       {},
       {{"sol.txt", "hello\n"}}},
      {"options and more after the paths",
       {"in.cnf", "sol.txt", "--stats", "x", "--reduced=r.cnf", "-q"},
       "",
       0,
       "",
       ignored + "'--stats' 'x' '--reduced=r.cnf' '-q': options go before the paths, "
                 "so '--stats' and '--reduced=r.cnf' are not taken as options\n",
       {{"sol.txt", "1 1 1 "}}},
      {"-f after the paths with --strict",
       {"--strict", "in.cnf", "sol.txt", "--force"},
       "",
       1,
       "c error: the arguments after the two paths are ignored: '--force': options go "
       "before the paths, so '--force' is not taken as an option\n",
       "",
       {},
       {{"sol.txt", "hello\n"}}},
      {"unknown long option after --stats",
       {"--stats", "--frobnicate", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: unknown option '--frobnicate'\n" + usage,
       ""},
      // The solution would have gone to standard output: so does nothing else.
      {"unknown option, solution on standard output",
       {"-x", "in.cnf", "-"},
       "",
       1,
       "",
       unknown_x},
      {"no arguments", {}, "", 1, usage, ""},
      {"too few paths", {"in.cnf"}, "", 1, usage, ""},
      {"too few paths after --stats", {"--stats", "in.cnf"}, "", 1, usage, ""},
      {"too few paths after --", {"--", "in.cnf"}, "", 1, usage, ""},
      {"an option after the paths", {"in.cnf", "--stats"}, "", 1, looks + usage, ""},
      {"an option after the paths, more after it",
       {"in.cnf", "--stats", "sol.txt"},
       "",
       1,
       looks + usage,
       ""},
      // Forcing replaces what the solution path holds, never the instance.
      {"the instance as the solution, forced",
       {"-f", "in.cnf", "in.cnf"},
       "",
       1,
       "c error: in.cnf: the solution path names the instance file, which the "
       "solution would overwrite\n",
       ""},
      // ------------------------------------------ paths, "--" and the rest
      // After "--", names that look like options are paths.
      {"paths that look like options after --",
       {"--", "-h", "--version"},
       "",
       0,
       "",
       "",
       {{"--version", "1 1 1 "}}},
      {"a solution path that looks like an option after --",
       {"--", "in.cnf", "--stats"},
       "",
       0,
       "",
       "",
       {{"--stats", "1 1 1 "}}},
      // Arguments after the two paths are named and ignored, options too.
      {"arguments after the paths",
       {"in.cnf", "sol.txt", "extra.txt", "--help", "-x"},
       "",
       0,
       "",
       ignored + "'extra.txt' '--help' '-x': options go before the paths, so '--help' is "
                 "not taken as an option\n",
       {{"sol.txt", "1 1 1 "}}},
      // With --strict the warning that names them is an error, and the run
      // stops before reading: the solution keeps its bytes (a solution line,
      // which the solution path's guard lets be replaced).
      {"arguments after the paths with --strict",
       {"--strict", "in.wcnf", "sol.txt", "extra.txt"},
       "",
       1,
       "c error: the arguments after the two paths are ignored: 'extra.txt'\n",
       "",
       {},
       {{"sol.txt", "0 2 2 2 "}}},
      // Without a warning --strict changes nothing.
      {"--strict without a warning",
       {"--strict", "in.wcnf", "sol.txt"},
       "",
       0,
       "",
       "",
       {{"sol.txt", "1 1 1 "}},
       {{"sol.txt", "0 2 2 2 "}}},
      // -------------------------------------------------- standard streams
      {"instance on standard input",
       {"-", "sol.txt"},
       chain_wcnf,
       0,
       "",
       "",
       {{"sol.txt", "1 1 1 "}}},
      {"solution on standard output",
       {"in.wcnf", "-"},
       "",
       0,
       "1 1 1 ",
       "",
       {},
       {},
       true},
      {"both on standard streams", {"-", "-"}, chain_wcnf, 0, "1 1 1 ", "", {}, {}, true},
      {"both on standard streams with --stats",
       {"--stats", "-", "-"},
       chain_wcnf,
       0,
       "1 1 1 ",
       "",
       {},
       {},
       true,
       false,
       {{"variables set true", "3"}}},
      // A solution on standard input, given by mistake, reads as an instance:
      // the instance given as the solution keeps itself, unless forced.
      {"an instance as the solution",
       {"-", "in.wcnf"},
       "0 1 1 1 \n",
       1,
       not_a_solution +
           "c the three-clause weighted chain: x1, t...' (-f or --force replaces it "
           "anyway)\n",
       ""},
      {"an instance as the solution, forced",
       {"-f", "-", "in.wcnf"},
       chain_wcnf,
       0,
       "",
       "",
       {{"in.wcnf", "1 1 1 "}}},
      {"broken standard input",
       {"-", "sol.txt"},
       "p cnf 2 1\nx 0\n",
       1,
       "c error: <stdin>:2: expected a literal, found 'x'\n",
       ""},
      {"broken standard input, solution on standard output",
       {"-", "-"},
       "p cnf 2 1\nx 0\n",
       1,
       "",
       "c error: <stdin>:2: expected a literal, found 'x'\n"},
      {"over capacity on standard streams",
       {"-", "-"},
       "p cnf 1000010 1\n",
       255,
       "",
       vars_capacity_line},
      {"a warning, solution on standard output",
       {"short.cnf", "-"},
       "",
       0,
       "1 2 ",
       "c warning: short.cnf: the header declares 2 clauses, the file holds 1\n",
       {},
       {},
       true},
      // ------------------------------------ an instance that cannot be opened
      // The tool's line on standard output, the reason on standard error; with
      // the solution on standard output, both go to standard error.
      {"a missing instance",
       {"missing.cnf", "sol.txt"},
       "",
       1,
       "Invalid filename: missing.cnf\n",
       cannot_open("missing.cnf", "No such file or directory")},
      {"a missing instance, solution on standard output",
       {"missing.cnf", "-"},
       "",
       1,
       "",
       "Invalid filename: missing.cnf\n" +
           cannot_open("missing.cnf", "No such file or directory")},
      {"a folder as the instance",
       {"folder", "sol.txt"},
       "",
       1,
       "Invalid filename: folder\n",
       cannot_open("folder", "Is a directory")},
      {"a folder as the instance, solution on standard output",
       {"folder", "-"},
       "",
       1,
       "",
       "Invalid filename: folder\n" + cannot_open("folder", "Is a directory")},
      {"an instance no one may read",
       {"locked.cnf", "sol.txt"},
       "",
       1,
       "Invalid filename: locked.cnf\n",
       cannot_open("locked.cnf", "Permission denied"),
       {},
       {},
       false,
       true},
      {"an instance no one may read, solution on standard output",
       {"locked.cnf", "-"},
       "",
       1,
       "",
       "Invalid filename: locked.cnf\n" + cannot_open("locked.cnf", "Permission denied"),
       {},
       {},
       false,
       true},
  };
  ASSERT_FALSE(chain_wcnf.empty());
  for (const run_case &c : cases) {
    if (c.root_opens_it && geteuid() == 0)
      continue;
    std::string shown;
    for (const std::string &a : c.args)
      shown += " " + a;
    SCOPED_TRACE(c.name + ": initPro" + shown);
    expect_run(c);
  }
}

// A control byte in a path, or a backslash, is written \xNN in every message
// that names the path, so that each message stays one line beginning as it
// should; other bytes (UTF-8 ones among them) are kept as they are.
TEST(CommandLineTool, ControlBytesInPathsAreEscaped) {
  const std::string hello = "hello\n";
  const std::vector<run_case> cases = {
      {"a missing instance",
       {"no\nsuch.cnf", "sol.txt"},
       "",
       1,
       "Invalid filename: no\\x0asuch.cnf\n",
       "c error: no\\x0asuch.cnf: cannot open the instance file: No such file or "
       "directory\n"},
      {"a backslash and a tab",
       {"a\\b\tc.cnf", "sol.txt"},
       "",
       1,
       "Invalid filename: a\\x5cb\\x09c.cnf\n",
       "c error: a\\x5cb\\x09c.cnf: cannot open the instance file: No such file or "
       "directory\n"},
      {"UTF-8 kept",
       {"\xc3\xa9t\xc3\xa9.cnf", "sol.txt"},
       "",
       1,
       "Invalid filename: \xc3\xa9t\xc3\xa9.cnf\n",
       "c error: \xc3\xa9t\xc3\xa9.cnf: cannot open the instance file: No such file or "
       "directory\n"},
      {"a broken instance",
       {"bad\n.cnf", "sol.txt"},
       "",
       1,
       "c error: bad\\x0a.cnf:2: expected a literal, found 'x'\n",
       "",
       {},
       {{"bad\n.cnf", "p cnf 2 1\nx 0\n"}}},
      {"a warning of the reader",
       {"sh\x1bort.cnf", "sol.txt"},
       "",
       0,
       "",
       "c warning: sh\\x1bort.cnf: the header declares 2 clauses, the file holds 1\n",
       {{"sol.txt", "1 2 "}},
       {{"sh\x1bort.cnf", "p cnf 2 2\n1 0\n"}}},
      {"the refutation warning",
       {"un\rsat.cnf", "sol.txt"},
       "",
       0,
       "",
       "c warning: un\\x0dsat.cnf: the instance is unsatisfiable: unit propagation "
       "implies variable 1 both true and false\n",
       {{"sol.txt", "2 "}},
       {{"un\rsat.cnf", "p cnf 1 2\n1 0\n-1 0\n"}}},
      {"a solution path that holds another file",
       {"in.cnf", "so\nl.txt"},
       "",
       1,
       "c error: so\\x0al.txt: this file holds something other than a solution, so it "
       "is kept: it begins 'hello\\x0a' (-f or --force replaces it anyway)\n",
       "",
       {},
       {{"so\nl.txt", hello}}},
      {"a solution path that names the instance",
       {"-f", "i\nn.cnf", "./i\nn.cnf"},
       "",
       1,
       "c error: ./i\\x0an.cnf: the solution path names the instance file, which the "
       "solution would overwrite\n",
       "",
       {},
       {{"i\nn.cnf", chain}}},
      {"a solution that cannot be opened",
       {"in.cnf", "no\ndir/sol.txt"},
       "",
       1,
       "c error: no\\x0adir/sol.txt: cannot open the solution file: No such file or "
       "directory\n",
       ""},
      {"a reduced instance that cannot be opened",
       {"--reduced", "no\ndir/red.cnf", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: no\\x0adir/red.cnf: cannot open the reduced instance file: No such "
       "file or directory\n",
       ""},
      {"a reduced instance path that holds another file",
       {"--reduced", "re\nd.cnf", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: re\\x0ad.cnf: this file holds something other than a reduced instance "
       "that initPro wrote, so it is kept: it begins 'hello\\x0a' (-f or --force "
       "replaces it anyway)\n",
       "",
       {},
       {{"re\nd.cnf", hello}}},
      {"arguments after the paths",
       {"in.cnf", "sol.txt", "ex\ntra"},
       "",
       0,
       "",
       "c warning: the arguments after the two paths are ignored: 'ex\\x0atra'\n",
       {{"sol.txt", "1 1 1 "}}},
      {"an unknown option",
       {"-x\ny", "in.cnf", "sol.txt"},
       "",
       1,
       "c error: unknown option '-x\\x0ay'\n" + usage,
       ""},
      {"a solution path that looks like an option",
       {"in.cnf", "-\nx"},
       "",
       1,
       "c error: the solution path '-\\x0ax' looks like an option: options go before "
       "the paths (a path that begins with '-' goes after --)\n" +
           usage,
       ""},
  };
  for (const run_case &c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(c);
  }
}

// What --help says: the usage line first, then every option and format, and
// the capacity status.
TEST(CommandLineTool, HelpNamesEveryOption) {
  const run_result r = run_initpro({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, help_text());
  EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
  for (const char *word : {"--help", "--version", "--stats", "-f, --force", "--strict",
                           "--reduced", "gzip", "bzip2", "xz", "zstd", "lzma", "255"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST(CommandLineTool, HelpAndVersionThatCannotBeWritten) {
  for (const std::string option : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(option);
    const run_result r = run_shell("$INITPRO " + option + " > /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("c error: <stdout>: cannot write the ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    // Written where it can be, the same option succeeds.
    EXPECT_EQ(run_shell("$INITPRO " + option + " > /dev/null").status, 0);
  }
}

} // namespace
