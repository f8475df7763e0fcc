// Soundness of the values against a real solver, and determinism.
//
// When a run ends with no conflicting variable and no clause left without a
// live literal, every value the tool sets must be implied by the instance
// read as plain CNF (the weights dropped, every clause hard): the instance
// with the clause (~l1 | ... | ~lk) added, l1..lk the set literals, must be
// unsatisfiable. One picosat call thus checks every value of an instance at
// once (the instance implies each li exactly when it implies their
// conjunction); only when it fails are the literals checked one by one, to
// name the culprits. The values must also be a fixpoint of unit propagation:
// every clause that they do not satisfy keeps two or more open literals.
//
// Runs that end with conflicts are checked for telling open and conflicting
// apart: a variable of a one-literal clause is never open, so one written as
// 2 is conflicting; a variable that does not occur in both senses is never
// conflicting, so one written as 2 is open; and the counts in --stats must
// leave room for both.
//
// The instances are read here by a small reader of their own, not by the
// tool's, so that a misread instance cannot vouch for itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "test_util.h"

namespace {

struct cnf {
  bool ok = false;
  std::string error;
  long vars = 0;
  std::vector<std::vector<long>> clauses;
};

bool is_blank(char ch) {
  return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

// Splits text into tokens; a token that begins with 'c' starts a comment that
// runs to the end of its line.
std::vector<std::string> tokens_of(const std::string &text, size_t from) {
  std::vector<std::string> out;
  size_t i = from;
  while (i < text.size()) {
    if (is_blank(text[i])) {
      i++;
    } else if (text[i] == 'c') {
      while (i < text.size() && text[i] != '\n')
        i++;
    } else {
      size_t j = i;
      while (j < text.size() && !is_blank(text[j]))
        j++;
      out.push_back(text.substr(i, j - i));
      i = j;
    }
  }
  return out;
}

// The clauses of a DIMACS instance: "p cnf", "p wcnf" (the header rule: five
// items or a format word other than "cnf" make it weighted) or the headerless
// format, where each clause begins with 'h' or its weight.
cnf parse_instance(const std::string &text) {
  cnf r;
  size_t pos = 0;
  bool headerless = false;
  for (;;) {
    if (pos >= text.size()) {
      r.error = "no header";
      return r;
    }
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    if (text[pos] == 'p')
      break;
    size_t first = text.find_first_not_of(" \t\r\v\f", pos);
    if (first < end && (text[first] == 'h' || text[first] == '-' ||
                        isdigit((unsigned char)text[first]))) {
      headerless = true;
      break;
    }
    pos = end + 1;
  }
  long declared = 0;
  bool weighted = true;
  if (!headerless) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    std::istringstream header(text.substr(pos, end - pos));
    std::string p, format;
    long numbers[3];
    int items = 0;
    if (header >> p >> format) {
      items = 2;
      while (items < 5 && header >> numbers[items - 2])
        items++;
    }
    if (items < 4) {
      r.error = "short header";
      return r;
    }
    r.vars = std::max(0L, numbers[0]);
    declared = std::max(0L, numbers[1]);
    weighted = items == 5 || format != "cnf";
    pos = end;
  }
  std::vector<std::string> tokens = tokens_of(text, pos);
  size_t t = 0;
  while (headerless ? t < tokens.size() : long(r.clauses.size()) < declared) {
    if (t == tokens.size())
      break; // fewer clauses than declared: the rest are empty
    if (weighted && ++t == tokens.size() && !headerless)
      break; // ends right after a weight: that clause is empty
    std::vector<long> clause;
    for (;; t++) {
      if (t == tokens.size()) {
        r.error = "input ends inside a clause";
        return r;
      }
      long lit = std::stol(tokens[t]);
      if (lit == 0)
        break;
      clause.push_back(lit);
      if (headerless)
        r.vars = std::max(r.vars, std::labs(lit));
    }
    t++;
    r.clauses.push_back(clause);
  }
  while (long(r.clauses.size()) < declared)
    r.clauses.push_back({});
  r.ok = true;
  return r;
}

std::string cnf_text(const cnf &f, const std::vector<long> &extra_clause) {
  std::string s = "p cnf " + std::to_string(f.vars) + " " +
                  std::to_string(f.clauses.size() + 1) + "\n";
  for (const auto &clause : f.clauses) {
    for (long lit : clause)
      s += std::to_string(lit) + " ";
    s += "0\n";
  }
  for (long lit : extra_clause)
    s += std::to_string(lit) + " ";
  return s + "0\n";
}

bool have_picosat() {
  return std::system("command -v picosat >/dev/null 2>&1") == 0;
}

// 10 satisfiable, 20 unsatisfiable, 0 unknown after seconds.
int picosat(const temp_dir &dir, const std::string &text, int seconds) {
  const std::string path = dir.file("check.cnf");
  write_file(path, text);
  int status = std::system(
      ("picosat -n -L " + std::to_string(seconds) + " '" + path + "' >/dev/null")
          .c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long stat_value(const std::string &stats, const std::string &name) {
  const std::string key = "c " + name + ": ";
  size_t at = stats.find(key);
  if (at == std::string::npos)
    return -1;
  return std::stol(stats.substr(at + key.size()));
}

struct outcome {
  std::string values; // one character per variable: '0', '1' or '2'
  long conflicting = -1, open = -1, set_true = -1, set_false = -1, no_live = -1;
};

// Runs the tool with --stats, the solution on standard output.
outcome run_tool(const std::string &path) {
  outcome o;
  run_result r = run_initpro({"--stats", path, "-"});
  EXPECT_EQ(r.status, 0) << path << ": " << r.err;
  std::string v = values_of(r.out);
  for (size_t i = 0; i < v.size(); i += 2)
    o.values += v[i];
  o.conflicting = stat_value(r.err, "variables conflicting");
  o.open = stat_value(r.err, "variables open");
  o.set_true = stat_value(r.err, "variables set true");
  o.set_false = stat_value(r.err, "variables set false");
  o.no_live = stat_value(r.err, "clauses left with no live literal");
  return o;
}

char value_of(const outcome &o, long lit) {
  char v = o.values[std::labs(lit) - 1];
  if (v == '2')
    return '2';
  return (v == '1') == (lit > 0) ? '1' : '0';
}

// Checks one run against its instance; returns true when the soundness check
// applied (no conflicts, no clause without live literals).
bool check_run(const std::string &name, const cnf &f, const outcome &o,
               const temp_dir &dir) {
  EXPECT_EQ(long(o.values.size()), f.vars) << name;
  if (long(o.values.size()) != f.vars)
    return false;
  const long trues = std::count(o.values.begin(), o.values.end(), '1');
  const long falses = std::count(o.values.begin(), o.values.end(), '0');
  const long unset = f.vars - trues - falses;
  EXPECT_EQ(o.set_true, trues) << name;
  EXPECT_EQ(o.set_false, falses) << name;
  EXPECT_EQ(o.conflicting + o.open, unset) << name;

  // Variables written as 2 that must be conflicting, and ones that must be
  // open.
  std::vector<int> senses(f.vars + 1, 0); // bit 0 negative, bit 1 positive
  std::vector<bool> in_unit(f.vars + 1, false);
  for (const auto &clause : f.clauses) {
    for (long lit : clause)
      senses[std::labs(lit)] |= lit > 0 ? 2 : 1;
    if (clause.size() == 1)
      in_unit[std::labs(clause[0])] = true;
  }
  long must_conflict = 0, must_be_open = 0;
  for (long v = 1; v <= f.vars; v++) {
    if (o.values[v - 1] != '2')
      continue;
    if (in_unit[v])
      must_conflict++;
    if (senses[v] != 3)
      must_be_open++;
    EXPECT_FALSE(in_unit[v] && senses[v] != 3)
        << name << ": variable " << v << " of a one-literal clause is left unset";
  }
  EXPECT_GE(o.conflicting, must_conflict) << name;
  EXPECT_GE(o.open, must_be_open) << name;
  if (o.conflicting != 0 || o.no_live != 0)
    return false;

  // A fixpoint: every clause satisfied, or with two open literals or more.
  for (size_t c = 0; c < f.clauses.size(); c++) {
    long open = 0;
    bool satisfied = false;
    for (long lit : f.clauses[c]) {
      char v = value_of(o, lit);
      satisfied |= v == '1';
      open += v == '2';
    }
    EXPECT_TRUE(satisfied || open >= 2)
        << name << ": clause " << c << " is unit or false under the values";
  }

  std::vector<long> negated;
  for (long v = 1; v <= f.vars; v++)
    if (o.values[v - 1] != '2')
      negated.push_back(o.values[v - 1] == '1' ? -v : v);
  if (negated.empty())
    return true;
  // Values derived by unit propagation make this immediate for the solver;
  // only a wrong value can make it search, so the limit is generous.
  int result = picosat(dir, cnf_text(f, negated), 60);
  EXPECT_EQ(result, 20) << name << ": the values are not all implied";
  if (result != 20) {
    // Name the culprits among the first few values.
    for (size_t i = 0; i < negated.size() && i < 10; i++)
      if (picosat(dir, cnf_text(f, {negated[i]}), 5) != 20)
        ADD_FAILURE() << name << ": literal " << -negated[i] << " is not implied";
  }
  return true;
}

int shell(const std::string &command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The real files of the instances folder root, with the compressed ones
// decompressed by the command-line tools into dir. sudoku4.cnf is left out: its literals
// go past its header and it is rejected.
std::vector<std::pair<std::string, std::string>> real_files(const std::string &root,
                                                            const temp_dir &dir) {
  std::vector<std::pair<std::string, std::string>> files; // name, path
  for (const char *sub : {"cnf", "wcnf-old", "wcnf-new"})
    for (const std::string &name : files_in(root + "/" + sub))
      if (name != "sudoku4.cnf")
        files.push_back({std::string(sub) + "/" + name, root + "/" + sub + "/" + name});
  for (const std::string &name : files_in(root + "/compressed")) {
    const std::string in = root + "/compressed/" + name;
    const std::string out = dir.file(name + ".plain");
    const char *tool = ends_with(name, ".gz") ? "gzip" : "xz";
    EXPECT_EQ(shell(std::string(tool) + " -dc '" + in + "' > '" + out + "'"), 0) << name;
    files.push_back({"compressed/" + name, out});
  }
  return files;
}

TEST(Soundness, RealInstancesAgainstPicosat) {
  if (!have_picosat())
    GTEST_SKIP() << "picosat is not installed";
  INSTANCES_OR_SKIP(root);
  temp_dir dir;
  std::vector<std::string> checked, with_conflicts;
  for (const auto &[name, path] : real_files(root, dir)) {
    cnf f = parse_instance(read_file(path));
    ASSERT_TRUE(f.ok) << name << ": " << f.error;
    outcome o = run_tool(path);
    (check_run(name, f, o, dir) ? checked : with_conflicts).push_back(name);
  }
  // Which files the solver vouched for, and which ended with conflicts.
  for (const std::string &name : checked)
    std::printf("  sound: %s\n", name.c_str());
  for (const std::string &name : with_conflicts)
    std::printf("  conflicts, open and conflicting told apart: %s\n", name.c_str());
  EXPECT_GE(checked.size(), 10u);
}

// A small random instance: unit, binary and ternary clauses with repeated
// literals, tautologies, comment lines and tied weights, in one of the three
// formats (kind 0, 1 and 2 of instance_format). Classic weighted clauses of
// weight 4, the top weight, are hard.
std::string random_text(std::mt19937 &rng, int kind) {
  instance_recipe recipe;
  recipe.min_vars = 2;
  recipe.max_vars = 24;
  recipe.half_vars_more = 1;
  recipe.per_var = 2;
  recipe.lengths = {{12, 1, 1}, {38, 2, 2}, {40, 3, 3}, {10, 4, 6}};
  recipe.max_weight = 4;
  recipe.hard_share = kind == 2 ? 33 : 0;
  recipe.comment_share = 5;
  return instance_text(random_instance(rng, recipe), instance_format(kind), 4);
}

TEST(Soundness, GeneratedInstancesAgainstPicosat) {
  if (!have_picosat())
    GTEST_SKIP() << "picosat is not installed";
  temp_dir dir;
  std::mt19937 rng(20240605);
  int checked = 0, with_conflicts = 0;
  for (int i = 0; i < 300; i++) {
    const std::string text = random_text(rng, i % 3);
    const std::string path = dir.file("random.wcnf");
    write_file(path, text);
    cnf f = parse_instance(text);
    ASSERT_TRUE(f.ok) << f.error;
    outcome o = run_tool(path);
    (check_run("instance " + std::to_string(i) + ":\n" + text, f, o, dir)
         ? checked
         : with_conflicts)++;
  }
  std::printf("  %d sound, %d with conflicts\n", checked, with_conflicts);
  // Both kinds must be well represented for the test to mean anything.
  EXPECT_GE(checked, 60);
  EXPECT_GE(with_conflicts, 60);
}

std::string values_for(const std::string &path) {
  run_result r = run_initpro({path, "-"});
  EXPECT_EQ(r.status, 0) << path << ": " << r.out << r.err;
  return values_of(r.out);
}

TEST(Determinism, SameInstanceTwiceAndItsCompressedTwins) {
  INSTANCES_OR_SKIP(root);
  temp_dir dir;
  for (const auto &[name, path] : real_files(root, dir)) {
    const std::string plain = values_for(path);
    EXPECT_EQ(values_for(path), plain) << name << " run twice";
    if (ends_with(path, ".plain")) {
      // Its own compressed original.
      const std::string original = root + "/" + name;
      EXPECT_EQ(values_for(original), plain) << name;
      continue;
    }
    for (const char *tool : {"gzip", "xz", "bzip2"}) {
      const std::string twin = dir.file("twin." + std::string(tool));
      ASSERT_EQ(shell(std::string(tool) + " -c '" + path + "' > '" + twin + "'"), 0);
      EXPECT_EQ(values_for(twin), plain) << name << " through " << tool;
    }
  }
}

} // namespace
