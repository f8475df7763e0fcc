// The C API of initpro.h, in process: values, statistics, warnings and
// messages against the binary's on the same input (the shared instances and
// generated ones of all three formats), the clause builder against the tool
// on the 2022 file, and what a caller can get wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <pthread.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "cases.h"
#include "initPro/stats_fields.h"
#include "lib/initpro.h"
#include "state/state.h"
#include "test_util.h"

namespace {

struct result_free {
  void operator()(initpro_result *r) const { initpro_result_free(r); }
};
using result_ptr = std::unique_ptr<initpro_result, result_free>;

struct builder_free {
  void operator()(initpro_builder *b) const { initpro_builder_free(b); }
};
using builder_ptr = std::unique_ptr<initpro_builder, builder_free>;

std::string line_of(const initpro_result *r) {
  std::string line(initpro_result_solution_line(r, nullptr, 0), '\0');
  initpro_result_solution_line(r, &line[0], line.size() + 1);
  return line;
}

// What the binary does with path: its status, messages and values.
struct tool_run {
  run_result run;
  std::string values; // the solution after its time field; "" when none
  std::vector<std::string> warnings;
};

tool_run run_tool(const std::string &path, const temp_dir &dir) {
  const std::string solution = dir.file("tool.sol");
  std::remove(solution.c_str());
  tool_run t;
  t.run = run_initpro({"--stats", path, solution});
  if (file_exists(solution))
    t.values = values_of(read_file(solution));
  std::istringstream err(t.run.err);
  std::string line;
  while (std::getline(err, line))
    if (line.rfind("c warning: ", 0) == 0)
      t.warnings.push_back(line.substr(11));
  return t;
}

// The binary's run on a 2022 file of a builder's clauses, as the builder's
// result has it: a file without a header that has no hard clause, or a
// weight below 1, may be a plain CNF that lost its header, and the binary
// says so; the builder's clauses are meant to have none, and say nothing.
tool_run as_built(tool_run t) {
  const auto guess = [](const std::string &w) {
    return w.find(": there is no header line, so the clauses are read as weighted") !=
               std::string::npos ||
           w.find(" is below 1, which a weighted file without a header does not allow") !=
               std::string::npos;
  };
  t.warnings.erase(std::remove_if(t.warnings.begin(), t.warnings.end(), guess),
                   t.warnings.end());
  return t;
}

// Checks that the library's figure of --stats line and reach, value, is the
// one the tool printed in its lines tool: the same text, or, for seconds,
// which differ from run to run, a line all the same.
void expect_figure(const std::map<std::string, std::string> &tool, const char *line,
                   const char *value, stats_reach) {
  ASSERT_EQ(tool.count(line), 1u) << line;
  EXPECT_EQ(tool.at(line), value) << line;
}
template <class T>
void expect_figure(const std::map<std::string, std::string> &tool, const char *line,
                   T value, stats_reach reach) {
  if (!figure_shown(value, reach)) {
    EXPECT_EQ(tool.count(line), 0u) << line;
    return;
  }
  ASSERT_EQ(tool.count(line), 1u) << line;
  if (std::is_floating_point_v<T>)
    EXPECT_GE(value, 0) << line;
  else
    EXPECT_EQ(tool.at(line), std::to_string(value)) << line;
}

// Checks r against what the binary did on the same input: the same values,
// the same --stats counts and warnings; or, where the binary failed, the
// status that goes with its exit status and the message it printed.
void expect_like_tool(const initpro_result *r, const tool_run &t) {
  const initpro_status status = initpro_result_status(r);
  const std::string message = initpro_result_message(r);
  if (t.run.status == 255) {
    EXPECT_EQ(status, INITPRO_OVER_CAPACITY);
    EXPECT_EQ(message + "\n", t.run.out);
  } else if (t.run.status != 0) {
    EXPECT_EQ(t.run.status, 1);
    if (t.run.out.rfind("Invalid filename: ", 0) == 0) {
      // The tool's line, then the reason that it prints on standard error.
      const std::string because = "cannot open the instance file: ";
      const size_t reason = t.run.err.find(because);
      ASSERT_NE(reason, std::string::npos) << t.run.err;
      EXPECT_EQ(status, INITPRO_CANNOT_OPEN);
      EXPECT_EQ(message + "\n", t.run.out.substr(0, t.run.out.size() - 1) + ": " +
                                    t.run.err.substr(reason + because.size()));
      EXPECT_STREQ(std::strerror(initpro_result_errno(r)),
                   message.substr(message.rfind(": ") + 2).c_str());
    } else {
      EXPECT_EQ(status, INITPRO_BAD_INPUT);
      EXPECT_EQ("c error: " + message + "\n", t.run.out);
    }
  }
  if (t.run.status != 0) {
    EXPECT_EQ(initpro_result_num_vars(r), 0);
    EXPECT_EQ(initpro_result_values(r), nullptr);
    initpro_stats s;
    EXPECT_EQ(initpro_result_stats(r, &s, sizeof s), 0u);
    return;
  }
  ASSERT_EQ(status, INITPRO_OK) << message;
  EXPECT_EQ(message, "");
  EXPECT_EQ(line_of(r), t.values);
  ASSERT_EQ(initpro_result_warning_count(r), t.warnings.size());
  for (size_t i = 0; i < t.warnings.size(); i++)
    EXPECT_EQ(initpro_result_warning(r, i), t.warnings[i]);

  initpro_stats s;
  ASSERT_EQ(initpro_result_stats(r, &s, sizeof s), sizeof s);
  const std::map<std::string, std::string> tool = stats_lines(t.run.err);
  // Every figure of initpro_stats, made from the one field list: the tool's
  // --stats line where the tool shows it, no line where it does not.
#define INITPRO_EXPECT_FIGURE(type, name, line, reach)                                   \
  INITPRO_STATS_SHARED(reach, expect_figure(tool, line, s.name, stats_reach::reach);)
  INITPRO_STATS(INITPRO_EXPECT_FIGURE)
#undef INITPRO_EXPECT_FIGURE
  EXPECT_EQ(s.variables, initpro_result_num_vars(r));
}

// ------------------------------------------------------------ generated

// Instances of every format with hard clauses; their header declares the
// largest variable that occurs, which is what the builder's result has.
generated_instance random_clauses(std::mt19937 &rng, bool hard) {
  instance_recipe recipe;
  recipe.hard_share = hard ? 25 : 0;
  recipe.comment_share = 14;
  generated_instance instance = random_instance(rng, recipe);
  instance.vars = largest_variable(instance);
  return instance;
}

// Clauses written out, each its weight (INITPRO_HARD for a hard clause) and
// its literals.
generated_instance
clauses_of(const std::vector<std::pair<int64_t, std::vector<int32_t>>> &clauses) {
  generated_instance instance;
  for (const auto &[weight, lits] : clauses) {
    generated_clause clause;
    clause.hard = weight == INITPRO_HARD;
    clause.weight = clause.hard ? 1 : weight;
    clause.lits = lits;
    instance.clauses.push_back(clause);
  }
  instance.vars = largest_variable(instance);
  return instance;
}

enum class format { cnf, wcnf, wcnf_2022 };

// The instance as a file of format f, its hard clauses of weight INITPRO_HARD.
std::string render(const generated_instance &instance, format f) {
  return instance_text(instance, instance_format(int(f)), INITPRO_HARD);
}

result_ptr built(const generated_instance &instance) {
  builder_ptr b(initpro_builder_new());
  for (const generated_clause &cl : instance.clauses)
    EXPECT_EQ(initpro_builder_add(b.get(), cl.hard ? INITPRO_HARD : cl.weight,
                                  cl.lits.data(), cl.lits.size()),
              INITPRO_OK);
  EXPECT_EQ(initpro_builder_clauses(b.get()), instance.clauses.size());
  return result_ptr(initpro_propagate_builder(b.get()));
}

result_ptr from_buffer(const std::string &bytes, const std::string &name) {
  return result_ptr(initpro_propagate_buffer(bytes.data(), bytes.size(), name.c_str()));
}

TEST(LibraryValues, EverySharedInstanceAsTheBinaryHasIt) {
  INSTANCES_OR_SKIP(dir);
  temp_dir tmp;
  size_t seen = 0;
  for (const char *sub : {"cnf", "wcnf-old", "wcnf-new", "compressed"}) {
    for (const std::string &name : files_in(dir + "/" + sub)) {
      const std::string path = dir + "/" + sub + "/" + name;
      SCOPED_TRACE(path);
      seen++;
      const tool_run tool = run_tool(path, tmp);
      expect_like_tool(result_ptr(initpro_propagate_file(path.c_str())).get(), tool);
      // The same bytes from memory, named as the file is in messages.
      expect_like_tool(from_buffer(read_file(path), path).get(), tool);
    }
  }
  EXPECT_GE(seen, 25u);
}

TEST(LibraryValues, GeneratedInstancesOfAllThreeFormats) {
  temp_dir tmp;
  std::mt19937 rng(1207);
  for (int i = 0; i < 90; i++) {
    const format f = format(i % 3);
    const generated_instance clauses = random_clauses(rng, f != format::cnf);
    const std::string text = render(clauses, f);
    SCOPED_TRACE("instance " + std::to_string(i) + ":\n" + text);
    const std::string path = tmp.file("generated.wcnf");
    write_file(path, text);
    const tool_run tool = run_tool(path, tmp);
    ASSERT_EQ(tool.run.status, 0) << tool.run.out;
    expect_like_tool(result_ptr(initpro_propagate_file(path.c_str())).get(), tool);
    expect_like_tool(from_buffer(text, path).get(), tool);

    // Clause by clause: the tool on the 2022 file of the same clauses. With
    // every weight the same, that is also the tool on the "p cnf" file.
    const result_ptr b = built(clauses);
    ASSERT_EQ(initpro_result_status(b.get()), INITPRO_OK)
        << initpro_result_message(b.get());
    write_file(path, render(clauses, format::wcnf_2022));
    expect_like_tool(b.get(), as_built(run_tool(path, tmp)));
    if (f == format::cnf) {
      generated_instance unweighted = clauses;
      for (generated_clause &cl : unweighted.clauses)
        cl.weight = 1;
      EXPECT_EQ(line_of(built(unweighted).get()), tool.values);
    }
  }
}

TEST(LibraryValues, LargeBufferReadInTwoPartsAsTheFile) {
  // Past the size from which a plain input is read in two parts at once.
  std::mt19937 rng(99);
  const int vars = 200000;
  std::string text = "p cnf " + std::to_string(vars) + " 900000\n";
  for (int c = 0; c < 900000; c++) {
    const int length = c % 100 == 0 ? 1 : 3;
    for (int k = 0; k < length; k++)
      text += std::to_string(int(rng() % vars + 1) * (rng() % 2 ? 1 : -1)) + " ";
    text += "0\n";
  }
  ASSERT_GT(text.size(), size_t(8) << 20);
  temp_dir tmp;
  const std::string path = tmp.file("large.cnf");
  write_file(path, text);
  const tool_run tool = run_tool(path, tmp);
  ASSERT_EQ(tool.run.status, 0);
  expect_like_tool(from_buffer(text, path).get(), tool);
  expect_like_tool(result_ptr(initpro_propagate_file(path.c_str())).get(), tool);
}

// ------------------------------------------------------------ messages

// Every bad instance of the case tables (cases.h), every good one that warns,
// and a compressed stream cut short, from a file and from memory.
TEST(LibraryErrors, BrokenInstancesGiveTheBinarysMessage) {
  std::vector<std::pair<std::string, std::string>> cases;
  for (const instance_case &c : bad_cases())
    cases.push_back({c.name, c.text});
  for (const instance_case &c : good_cases())
    if (!c.warnings.empty() || !c.tail.what.empty())
      cases.push_back({c.name, c.text});
  cases.push_back(
      {"gzip, truncated", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10)});
  temp_dir tmp;
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string path = tmp.file("broken.cnf");
    write_file(path, bytes);
    const tool_run tool = run_tool(path, tmp);
    expect_like_tool(result_ptr(initpro_propagate_file(path.c_str())).get(), tool);
    expect_like_tool(from_buffer(bytes, path).get(), tool);
  }
}

TEST(LibraryErrors, PathsThatCannotBeRead) {
  temp_dir tmp;
  const std::string folder = tmp.file("folder"), file = tmp.file("file.cnf"),
                    loop = tmp.file("loop.cnf");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  write_file(file, "p cnf 1 1\n1 0\n");
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {tmp.file("missing.cnf"), ENOENT},
      {folder, EISDIR},
      {file + "/inside.cnf", ENOTDIR},
      {loop, ELOOP},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const result_ptr r(initpro_propagate_file(c.path.c_str()));
    expect_like_tool(r.get(), run_tool(c.path, tmp));
    EXPECT_EQ(initpro_result_errno(r.get()), c.error);
    EXPECT_EQ(initpro_result_message(r.get()),
              "Invalid filename: " + c.path + ": " + std::strerror(c.error));
  }
  // Every other outcome has no errno.
  EXPECT_EQ(initpro_result_errno(result_ptr(initpro_propagate_file(file.c_str())).get()),
            0);
  EXPECT_EQ(initpro_result_errno(from_buffer("p cnf 1 1\nx 0\n", "bad.cnf").get()), 0);
  EXPECT_EQ(initpro_result_errno(result_ptr(initpro_propagate_file(nullptr)).get()), 0);
  EXPECT_EQ(initpro_result_errno(nullptr), 0);
}

struct misuse_case {
  const char *name;
  initpro_result *(*call)();
};

TEST(LibraryErrors, ArgumentsACallerCanGetWrong) {
  static const int32_t lits[] = {1, -2};
  const std::vector<misuse_case> cases = {
      {"null path", [] { return initpro_propagate_file(nullptr); }},
      {"standard input", [] { return initpro_propagate_file("-"); }},
      {"null buffer", [] { return initpro_propagate_buffer(nullptr, 5, "x"); }},
      {"null builder", [] { return initpro_propagate_builder(nullptr); }},
      {"clause with a 0",
       [] {
         builder_ptr b(initpro_builder_new());
         const int32_t with_zero[] = {1, 0, 2};
         EXPECT_EQ(initpro_builder_add(b.get(), 1, lits, 2), INITPRO_OK);
         EXPECT_EQ(initpro_builder_add(b.get(), 1, with_zero, 3), INITPRO_BAD_ARGUMENT);
         // The failure sticks: nothing is added after it.
         EXPECT_EQ(initpro_builder_add(b.get(), 1, lits, 2), INITPRO_BAD_ARGUMENT);
         EXPECT_EQ(initpro_builder_clauses(b.get()), 1u);
         return initpro_propagate_builder(b.get());
       }},
      {"null literals",
       [] {
         builder_ptr b(initpro_builder_new());
         EXPECT_EQ(initpro_builder_add(b.get(), 1, nullptr, 2), INITPRO_BAD_ARGUMENT);
         return initpro_propagate_builder(b.get());
       }},
  };
  for (const misuse_case &c : cases) {
    SCOPED_TRACE(c.name);
    const result_ptr r(c.call());
    EXPECT_EQ(initpro_result_status(r.get()), INITPRO_BAD_ARGUMENT);
    EXPECT_STRNE(initpro_result_message(r.get()), "");
    EXPECT_EQ(initpro_result_num_vars(r.get()), 0);
    EXPECT_EQ(initpro_result_values(r.get()), nullptr);
    EXPECT_EQ(initpro_result_solution_line(r.get(), nullptr, 0), 0u);
  }
  EXPECT_EQ(initpro_builder_add(nullptr, 1, lits, 2), INITPRO_BAD_ARGUMENT);
  // An empty buffer is an empty file, not a misuse.
  const result_ptr empty(initpro_propagate_buffer(nullptr, 0, "empty.cnf"));
  EXPECT_EQ(initpro_result_status(empty.get()), INITPRO_BAD_INPUT);
  EXPECT_EQ(std::string(initpro_result_message(empty.get())).rfind("empty.cnf: ", 0), 0u);
}

TEST(LibraryErrors, NoResultReadsAsOutOfMemory) {
  // What a call returns when not even a result can be allocated.
  EXPECT_EQ(initpro_result_status(nullptr), INITPRO_OUT_OF_MEMORY);
  EXPECT_STREQ(initpro_result_message(nullptr), "out of memory");
  EXPECT_EQ(initpro_result_num_vars(nullptr), 0);
  EXPECT_EQ(initpro_result_values(nullptr), nullptr);
  EXPECT_EQ(initpro_result_warning_count(nullptr), 0u);
  EXPECT_EQ(initpro_result_warning(nullptr, 0), nullptr);
  initpro_stats s;
  EXPECT_EQ(initpro_result_stats(nullptr, &s, sizeof s), 0u);
  char buf[4] = "xyz";
  EXPECT_EQ(initpro_result_solution_line(nullptr, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  initpro_result_free(nullptr);
  initpro_builder_free(nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif

TEST(LibraryErrors, RunningOutOfMemoryIsAStatus) {
  if (address_sanitizer)
    GTEST_SKIP() << "the sanitizer's shadow memory leaves no address-space limit to set";
  const std::string text = "p cnf 3 2\n1 0\n-1 2 0\n";
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Too little address space for the tables: the child's own results go
    // back through the pipe.
    rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 64 << 20;
    setrlimit(RLIMIT_AS, &limit);
    initpro_result *r = initpro_propagate_buffer(text.data(), text.size(), "small.cnf");
    const std::string said =
        std::to_string(int(initpro_result_status(r))) + " " + initpro_result_message(r);
    initpro_result_free(r);
    if (write(pipe_ends[1], said.data(), said.size()) < 0)
      _exit(2);
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = read(pipe_ends[0], buf, sizeof buf)) > 0;)
    said.append(buf, size_t(n));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said.rfind(std::to_string(int(INITPRO_OUT_OF_MEMORY)) + " out of memory", 0),
            0u)
      << said;
}

// ------------------------------------------------------------ the builder

TEST(LibraryBuilder, TheReadersRulesApplyToTheClauses) {
  // Clauses that the reader rejects, or that exceed the capacities, fail as
  // the tool fails on the 2022 file of the same clauses.
  const std::vector<std::pair<const char *, generated_instance>> cases = {
      {"literal -2^31", clauses_of({{3, {1, 2}}, {INITPRO_HARD, {1, INT32_MIN}}})},
      {"variable beyond the capacity", clauses_of({{1, {1}}, {1, {2, -MAX_VARS}}})},
      {"clause longer than the capacity",
       clauses_of({{1, std::vector<int32_t>(MAX_VARS + 1, 1)}})},
  };
  temp_dir tmp;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    const std::string path = tmp.file("<clauses>");
    write_file(path, render(c.second, format::wcnf_2022));
    tool_run tool = run_tool(path, tmp);
    ASSERT_NE(tool.run.status, 0);
    // The tool names the file by its path, the library "<clauses>".
    const size_t at = tool.run.out.find(path);
    if (at != std::string::npos)
      tool.run.out.replace(at, path.size(), "<clauses>");
    expect_like_tool(built(c.second).get(), tool);
  }
}

TEST(LibraryBuilder, HardIsTheTopWeightAndABuilderCanGrow) {
  // (x1) hard, (-x1 x2) weight 5 against (-x2) weight 7: the hard unit goes
  // first whatever the weights.
  builder_ptr b(initpro_builder_new());
  const int32_t unit[] = {-2}, pair[] = {-1, 2}, hard[] = {1};
  ASSERT_EQ(initpro_builder_add(b.get(), 7, unit, 1), INITPRO_OK);
  ASSERT_EQ(initpro_builder_add(b.get(), 5, pair, 2), INITPRO_OK);
  const result_ptr before(initpro_propagate_builder(b.get()));
  ASSERT_EQ(initpro_builder_add(b.get(), INITPRO_HARD, hard, 1), INITPRO_OK);
  const result_ptr after(initpro_propagate_builder(b.get()));
  builder_ptr same(initpro_builder_new());
  initpro_builder_add(same.get(), 7, unit, 1);
  initpro_builder_add(same.get(), 5, pair, 2);
  initpro_builder_add(same.get(), INT64_MAX, hard, 1);
  const result_ptr numeric(initpro_propagate_builder(same.get()));
  temp_dir tmp;
  const std::string path = tmp.file("grown.wcnf");
  write_file(path, "7 -2 0\n5 -1 2 0\nh 1 0\n");
  expect_like_tool(after.get(), run_tool(path, tmp));
  EXPECT_EQ(line_of(numeric.get()), line_of(after.get()));
  write_file(path, "7 -2 0\n5 -1 2 0\n");
  const tool_run no_hard = run_tool(path, tmp);
  ASSERT_EQ(no_hard.warnings.size(), 1u);
  EXPECT_EQ(no_hard.warnings[0],
            path +
                ":1: there is no header line, so the clauses are read as weighted ones "
                "without a header, where each begins with 'h' (hard) or its weight, but "
                "no clause begins with 'h': a plain CNF needs its header line, 'p cnf "
                "VARIABLES CLAUSES'");
  expect_like_tool(before.get(), as_built(no_hard));
  EXPECT_NE(line_of(before.get()), line_of(after.get()));
}

TEST(LibraryBuilder, NoClauseIsAnInstanceWithoutVariables) {
  builder_ptr b(initpro_builder_new());
  const result_ptr r(initpro_propagate_builder(b.get()));
  ASSERT_EQ(initpro_result_status(r.get()), INITPRO_OK);
  EXPECT_EQ(initpro_result_num_vars(r.get()), 0);
  EXPECT_EQ(line_of(r.get()), "");
  initpro_stats s;
  ASSERT_EQ(initpro_result_stats(r.get(), &s, sizeof s), sizeof s);
  EXPECT_STREQ(s.kind, "wcnf 2022");
  EXPECT_EQ(s.clauses, 0);
  // An empty clause is a clause: one, with no variable.
  ASSERT_EQ(initpro_builder_add(b.get(), 3, nullptr, 0), INITPRO_OK);
  const result_ptr one(initpro_propagate_builder(b.get()));
  ASSERT_EQ(initpro_result_stats(one.get(), &s, sizeof s), sizeof s);
  EXPECT_EQ(s.clauses, 1);
  EXPECT_EQ(s.empty_clauses, 1);
}

// ------------------------------------------------------------ results

TEST(LibraryResults, OutliveLaterReadsAndFailures) {
  std::mt19937 rng(5);
  const generated_instance a = random_clauses(rng, true), b = random_clauses(rng, true);
  const result_ptr first(built(a));
  const std::string first_line = line_of(first.get());
  const result_ptr other(built(b));
  const result_ptr broken(from_buffer("p cnf 1 1\nx 0\n", "broken.cnf"));
  ASSERT_EQ(initpro_result_status(broken.get()), INITPRO_BAD_INPUT);
  EXPECT_EQ(line_of(first.get()), first_line);
  // Each read starts from fresh tables: the same instance again, after the
  // others, gives the same values.
  EXPECT_EQ(line_of(built(a).get()), first_line);
  EXPECT_EQ(line_of(other.get()), line_of(built(b).get()));
  // The tables are handed back after every call.
  EXPECT_EQ(num_vars, 0);
  EXPECT_EQ(num_clauses, 0);
}

TEST(LibraryResults, SolutionLineIsCutAsSnprintfCutsIt) {
  const result_ptr r(from_buffer("p cnf 3 2\n1 0\n-2 0\n", "three.cnf"));
  const std::string full = line_of(r.get());
  ASSERT_EQ(full.size(), 6u);
  for (size_t size = 1; size <= full.size() + 2; size++) {
    SCOPED_TRACE(size);
    std::vector<char> buf(size, '#');
    EXPECT_EQ(initpro_result_solution_line(r.get(), buf.data(), size), full.size());
    EXPECT_EQ(std::string(buf.data()), full.substr(0, size - 1));
  }
  char untouched = '#';
  EXPECT_EQ(initpro_result_solution_line(r.get(), &untouched, 0), full.size());
  EXPECT_EQ(untouched, '#');
}

// initpro_stats, spelled out in initpro.h, is the field list's shared
// figures (lib/api.cpp checks their types and places when it compiles): its
// members fill it whole, and a copy writes each of them.
TEST(LibraryResults, StatsAreTheFieldListsFigures) {
  const result_ptr r(from_buffer("p cnf 3 2\n1 0\n-1 2 0\n", "small.cnf"));
  initpro_stats s;
  std::memset(&s, 0x5a, sizeof s);
  ASSERT_EQ(initpro_result_stats(r.get(), &s, sizeof s), sizeof s);
  initpro_stats untouched;
  std::memset(&untouched, 0x5a, sizeof untouched);
  size_t listed = 0;
#define INITPRO_CHECK_MEMBER(type, name, line, reach)                                    \
  INITPRO_STATS_SHARED(reach, {                                                          \
    listed += sizeof s.name;                                                             \
    EXPECT_NE(std::memcmp(&s.name, &untouched.name, sizeof s.name), 0) << #name;         \
  })
  INITPRO_STATS(INITPRO_CHECK_MEMBER)
#undef INITPRO_CHECK_MEMBER
  EXPECT_EQ(listed, sizeof s);
}

TEST(LibraryResults, StatsCopyTheFieldsTheCallerKnows) {
  const result_ptr r(from_buffer("p cnf 3 2\n1 0\n-1 2 0\n", "small.cnf"));
  initpro_stats all;
  ASSERT_EQ(initpro_result_stats(r.get(), &all, sizeof all), sizeof all);
  // A caller built with a header that ended before literals.
  initpro_stats older;
  std::memset(&older, 0x5a, sizeof older);
  const size_t known = offsetof(initpro_stats, literals);
  EXPECT_EQ(initpro_result_stats(r.get(), &older, known), known);
  EXPECT_EQ(older.variables, all.variables);
  EXPECT_EQ(older.clauses, all.clauses);
  initpro_stats untouched;
  std::memset(&untouched, 0x5a, sizeof untouched);
  EXPECT_EQ(std::memcmp(reinterpret_cast<char *>(&older) + known,
                        reinterpret_cast<char *>(&untouched) + known,
                        sizeof older - known),
            0);
}

TEST(LibraryThreads, CallsFromSeveralThreadsAreSerialized) {
  std::mt19937 rng(77);
  std::vector<generated_instance> instances;
  std::vector<std::string> texts, expected;
  for (int i = 0; i < 6; i++) {
    instances.push_back(random_clauses(rng, true));
    texts.push_back(render(instances.back(), format::wcnf));
    expected.push_back(line_of(built(instances.back()).get()));
  }
  std::vector<int> wrong(3, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; t++)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; round++) {
        const size_t i = size_t(round * 3 + t) % instances.size();
        const result_ptr r(round % 2 ? built(instances[i])
                                     : from_buffer(texts[i], "thread.wcnf"));
        wrong[size_t(t)] += line_of(r.get()) != expected[i];
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(wrong, std::vector<int>(3, 0));
}

// A call on path, on its own thread: done says when it has returned.
struct background_call {
  explicit background_call(const std::string &path)
      : thread([this, path] {
          result.reset(initpro_propagate_file(path.c_str()));
          done = true;
        }) {}
  result_ptr result;
  std::atomic<bool> done{false};
  std::thread thread;
};

// Cancels until every call has returned, and joins them. A cancel reaches
// only the calls entered before it, so one cancel could come too early.
void cancel_until_done(std::vector<std::unique_ptr<background_call>> &calls) {
  for (bool all = false; !all;) {
    initpro_cancel();
    usleep(10000);
    all = true;
    for (const auto &c : calls)
      all = all && c->done;
  }
  for (const auto &c : calls)
    c->thread.join();
}

// Writes "c x" lines into the FIFO at path until its reader leaves.
std::thread endless_writer(const std::string &path) {
  return std::thread([path] {
    // The reader's leaving is then EPIPE, not a SIGPIPE for the process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0)
      return;
    const std::string lines = [] {
      std::string text;
      for (int i = 0; i < 1024; i++)
        text += "c x\n";
      return text;
    }();
    while (write(fd, lines.data(), lines.size()) > 0) {
    }
    close(fd);
  });
}

TEST(LibraryCancel, EndsCallsOnInputsThatNeverEnd) {
  temp_dir tmp;
  const std::string silent = tmp.file("silent.cnf"), endless = tmp.file("endless.cnf"),
                    good = tmp.file("good.cnf");
  ASSERT_EQ(mkfifo(silent.c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(endless.c_str(), 0644), 0);
  write_file(good, "p cnf 3 2\n1 0\n-1 2 0\n");
  const std::string expected =
      line_of(result_ptr(initpro_propagate_file(good.c_str())).get());
  ASSERT_EQ(expected, "1 1 2 ");
  std::thread writer = endless_writer(endless);
  // A FIFO that never gets a writer, one whose writer writes for ever, and a
  // call that waits behind another for the mutex.
  const std::vector<std::vector<std::string>> rounds = {
      {silent}, {endless}, {silent, silent}};
  for (const auto &paths : rounds) {
    std::vector<std::unique_ptr<background_call>> calls;
    for (const std::string &path : paths)
      calls.push_back(std::make_unique<background_call>(path));
    cancel_until_done(calls);
    for (const auto &c : calls) {
      EXPECT_EQ(initpro_result_status(c->result.get()), INITPRO_CANCELLED);
      EXPECT_STREQ(initpro_result_message(c->result.get()), "cancelled");
      EXPECT_EQ(initpro_result_num_vars(c->result.get()), 0);
      EXPECT_EQ(initpro_result_values(c->result.get()), nullptr);
      EXPECT_EQ(initpro_result_errno(c->result.get()), 0);
    }
  }
  // A writer still waiting for a reader (the call was cancelled before it
  // opened the FIFO) gets one that leaves at once.
  close(open(endless.c_str(), O_RDONLY | O_NONBLOCK));
  writer.join();
  // The library is as before; and a cancel with no call in progress is kept
  // for none.
  initpro_cancel();
  const result_ptr after(initpro_propagate_file(good.c_str()));
  EXPECT_EQ(initpro_result_status(after.get()), INITPRO_OK);
  EXPECT_EQ(line_of(after.get()), expected);
}

TEST(LibraryCancel, AFifoWithAWriterIsReadWhole) {
  // The reads of a call that may be cancelled wait for the FIFO in polls;
  // what it holds comes through as from a file.
  temp_dir tmp;
  const std::string fifo = tmp.file("in.cnf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string text = "p cnf 3 3\n1 0\n-1 2 0\n-2 3 0\n";
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0)
      return;
    for (const char ch : text) {
      if (write(fd, &ch, 1) != 1)
        break;
      usleep(1000);
    }
    close(fd);
  });
  const result_ptr r(initpro_propagate_file(fifo.c_str()));
  writer.join();
  ASSERT_EQ(initpro_result_status(r.get()), INITPRO_OK)
      << initpro_result_message(r.get());
  EXPECT_EQ(line_of(r.get()), "1 1 1 ");
}

TEST(LibraryVersion, IsTheProjects) {
  EXPECT_STREQ(initpro_version(), INITPRO_VERSION);
  EXPECT_EQ(
      std::to_string(INITPRO_VERSION_MAJOR),
      std::string(INITPRO_VERSION).substr(0, std::string(INITPRO_VERSION).find('.')));
}

} // namespace
