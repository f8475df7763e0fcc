// The command line: what parse_command_line makes of it, a second path that
// looks like an option, arguments after the paths, where usage errors go,
// help and version that cannot be written, and why an instance cannot be
// opened.

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Runs the tool in dir with sh: "$INITPRO" is the binary.
run_result in_folder(const temp_dir &dir, const std::string &command) {
  return run_shell("cd '" + dir.path() + "' && " + command);
}

TEST(CommandLineTool, UsageErrorsAndWhereTheyGo) {
  struct usage_case {
    std::string name;
    std::string command;
    std::string out, err;
  };
  const std::string looks = "c error: the solution path '--stats' looks like an option: "
                            "options go before the paths (a path that begins with '-' "
                            "goes after --)\n";
  const std::vector<usage_case> cases = {
      {"an option after the paths", "$INITPRO in.cnf --stats", looks + usage, ""},
      {"an option after the paths, more after it", "$INITPRO in.cnf --stats sol.txt",
       looks + usage, ""},
      // The solution would have gone to standard output: so does nothing else.
      {"unknown option, solution on standard output", "$INITPRO -x in.cnf -", "",
       "c error: unknown option '-x'\n" + usage},
      {"unknown option", "$INITPRO -x in.cnf sol.txt",
       "c error: unknown option '-x'\n" + usage, ""},
      {"too few paths", "$INITPRO in.cnf", usage, ""},
      // Forcing replaces what the solution path holds, never the instance.
      {"the instance as the solution, forced", "$INITPRO -f in.cnf in.cnf",
       "c error: in.cnf: the solution path names the instance file, which the solution "
       "would overwrite\n",
       ""},
  };
  temp_dir dir;
  write_file(dir.file("in.cnf"), chain);
  for (const usage_case &c : cases) {
    SCOPED_TRACE(c.name);
    const run_result r = in_folder(dir, c.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(all_files_in(dir.path()), std::vector<std::string>{"in.cnf"});
  }
}

TEST(CommandLineTool, ArgumentsAfterThePathsAreNamedAndIgnored) {
  temp_dir dir;
  write_file(dir.file("in.cnf"), chain);
  const run_result r = in_folder(dir, "$INITPRO in.cnf sol.txt extra.txt --help -x");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "c warning: the arguments after the two paths are ignored: 'extra.txt' "
            "'--help' '-x'\n");
  EXPECT_EQ(values_of(read_file(dir.file("sol.txt"))), "1 1 1 ");
  EXPECT_EQ(all_files_in(dir.path()), (std::vector<std::string>{"in.cnf", "sol.txt"}));
  // A path that begins with '-' after "--" is a path.
  const run_result dashed = in_folder(dir, "$INITPRO -- in.cnf --stats");
  EXPECT_EQ(dashed.status, 0) << dashed.out;
  EXPECT_EQ(values_of(read_file(dir.file("--stats"))), "1 1 1 ");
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

TEST(CommandLineTool, WhyAnInstanceCannotBeOpened) {
  temp_dir dir;
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  write_file(dir.file("locked.cnf"), chain);
  ASSERT_EQ(chmod(dir.file("locked.cnf").c_str(), 0), 0);
  struct open_case {
    std::string path, reason;
    bool as_root; // root opens it all the same
  };
  const std::vector<open_case> cases = {
      {"missing.cnf", "No such file or directory", true},
      {"folder", "Is a directory", true},
      {"locked.cnf", "Permission denied", false},
  };
  for (const open_case &c : cases) {
    if (!c.as_root && geteuid() == 0)
      continue;
    SCOPED_TRACE(c.path);
    const std::string reason =
        "c error: " + c.path + ": cannot open the instance file: " + c.reason + "\n";
    run_result r = in_folder(dir, "$INITPRO " + c.path + " sol.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Invalid filename: " + c.path + "\n");
    EXPECT_EQ(r.err, reason);
    // With the solution on standard output, both lines go to standard error.
    r = in_folder(dir, "$INITPRO " + c.path + " -");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Invalid filename: " + c.path + "\n" + reason);
    EXPECT_FALSE(file_exists(dir.file("sol.txt")));
  }
}

} // namespace
