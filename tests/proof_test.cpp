// The trace of --proof, checked by the tests' own checkers
// (proof_checker.h) in every format: on random plain instances with units,
// conflicts, repeated literals and both senses in a clause, and on the good
// case rows. Each trace must check, end in the empty clause exactly when it
// says it is refuted, and, with the reduced instance, leave the checker
// holding its units and the reduced instance. The tool's --proof is tested
// through files in proof_cli_test.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cases.h"
#include "lib/initpro.h"
#include "output/byte_sink.h"
#include "output/reduced_instance.h"
#include "proof/proof_trace.h"
#include "proof_checker.h"
#include "propagation/propagation.h"
#include "reference_model.h"
#include "solution_line.h"
#include "state/state.h"
#include "state/unit_queue.h"
#include "test_util.h"

namespace {

using proof_check::clause;

// What one run with a trace left.
struct traced {
  std::string trace;
  proof_summary summary;
  std::vector<clause> formula; // the clauses as read
  std::vector<clause> reduced; // the reduced instance's clauses
  std::vector<int> values;     // variables 1 to num_vars
  int vars = 0;
};

std::vector<clause> clauses_of(const reduced_instance &r) {
  std::vector<clause> out;
  for (size_t i = 0; i < r.weights.size(); i++)
    out.push_back(
        clause(r.literals.begin() + r.starts[i], r.literals.begin() + r.starts[i + 1]));
  return out;
}

// Reads text, propagates with a log and writes the trace in format.
traced run_traced(const std::string &text, proof_format format, bool reduced) {
  traced t;
  std::vector<propagation_event> log;
  propagation_log = &log;
  list_options lists;
  lists.keep_clauses = true;
  const read_report r = read_split(text, 0, lists);
  EXPECT_EQ(r.outcome, read_report::ok) << r.message;
  EXPECT_EQ(r.kind, instance_kind::cnf);
  // Before propagation every literal but those of conflicting variables'
  // units is there: the clauses as read.
  t.formula = clauses_of(gather_reduced(r, "test.cnf"));
  preprocess();
  propagation_log = nullptr;
  t.vars = num_vars;
  t.values = values();
  t.reduced = clauses_of(gather_reduced(r, "test.cnf"));
  std::string written;
  string_sink sink(written);
  std::string error;
  EXPECT_TRUE(write_proof(log, format, reduced, sink, &t.summary, &error)) << error;
  t.trace = written;
  return t;
}

// The unit lemmas of a text trace.
std::set<clause> unit_lemmas(const std::string &text) {
  std::set<clause> units;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    bool deletion = false;
    const std::vector<long long> n = proof_check::numbers_of(line, &deletion);
    if (!deletion && n.size() == 2)
      units.insert(clause{int(n[0])});
  }
  return units;
}

// Checks t's trace, given in format, and what the checker holds after it.
void expect_checks(const traced &t, proof_format format, bool reduced) {
  proof_check::outcome out;
  std::string text = t.trace;
  if (format == proof_format::binary) {
    bool ok = false;
    text = proof_check::binary_as_text(t.trace, &ok);
    ASSERT_TRUE(ok) << "the binary trace does not decode";
  }
  if (format == proof_format::lrat) {
    out = proof_check::check_lrat(t.formula, text);
  } else {
    out = proof_check::check_drat(t.vars, t.formula, text);
  }
  ASSERT_TRUE(out.ok) << out.why << "\n" << text;
  // An empty clause of the input refutes it as it stands.
  bool has_empty = false;
  for (const clause &c : t.formula)
    has_empty |= c.empty();
  EXPECT_EQ(out.refuted, t.summary.refuted || has_empty) << text;
  if (out.refuted)
    return;
  // Every variable with a value has its unit.
  std::set<clause> units;
  if (format != proof_format::lrat) {
    units = unit_lemmas(text);
  } else {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      bool deletion = false;
      const std::vector<long long> n = proof_check::numbers_of(line, &deletion);
      if (!deletion && n.size() >= 3 && n[2] == 0)
        units.insert(clause{int(n[1])});
    }
  }
  EXPECT_EQ(int64_t(units.size()), t.summary.lemmas) << text;
  for (size_t v = 1; v <= t.values.size(); v++) {
    const int value = t.values[v - 1];
    if (value == reference::set_true || value == reference::set_false) {
      const clause unit{value == reference::set_true ? int(v) : -int(v)};
      EXPECT_EQ(units.count(unit), 1u) << "variable " << v << "\n" << text;
    }
  }
  if (!reduced)
    return;
  // Held at the end: the units and the reduced instance, nothing else; a
  // clause true whatever the values may stand as its original.
  const auto tautology = [](const clause &c) {
    for (int l : c)
      if (std::find(c.begin(), c.end(), -l) != c.end())
        return true;
    return false;
  };
  std::set<clause> want = units, held;
  for (const clause &c : t.reduced)
    if (!tautology(c))
      want.insert(proof_check::normal(c));
  for (const clause &c : out.held)
    if (!tautology(c))
      held.insert(c);
  EXPECT_EQ(held, want) << text;
}

// A plain instance of up to vars variables: units, repeats, both senses.
std::string random_cnf(std::mt19937 &rng, int vars) {
  const auto pick = [&rng](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  const int count = pick(1, 14);
  std::string body;
  for (int c = 0; c < count; c++) {
    const int length = pick(0, 10) == 0 ? 0 : pick(0, 2) == 0 ? 1 : pick(2, 4);
    int previous = 0;
    for (int k = 0; k < length; k++) {
      int l = pick(1, vars) * (pick(0, 1) ? 1 : -1);
      if (previous && pick(0, 5) == 0)
        l = pick(0, 1) ? previous : -previous;
      body += std::to_string(l) + " ";
      previous = l;
    }
    body += "0\n";
  }
  return "p cnf " + std::to_string(vars) + " " + std::to_string(count) + "\n" + body;
}

const proof_format every_format[] = {proof_format::drat, proof_format::binary,
                                     proof_format::lrat};

class Proof : public ::testing::Test {
protected:
  void TearDown() override {
    propagation_log = nullptr;
    reset_state();
  }
};

TEST_F(Proof, RandomPlainInstancesInEveryFormat) {
  std::mt19937 rng(20261218);
  int refuted = 0, reduced_added = 0, with_lemmas = 0;
  for (int round = 0; round < 600; round++) {
    const std::string text = random_cnf(rng, 2 + round % 7);
    SCOPED_TRACE(text);
    for (const proof_format format : every_format)
      for (const bool reduced : {false, true}) {
        const traced t = run_traced(text, format, reduced);
        expect_checks(t, format, reduced);
        refuted += t.summary.refuted;
        reduced_added += t.summary.added > 0;
        with_lemmas += t.summary.lemmas > 1;
      }
  }
  // The instances reach every part of the trace.
  EXPECT_GT(refuted, 100);
  EXPECT_GT(reduced_added, 100);
  EXPECT_GT(with_lemmas, 100);
}

TEST_F(Proof, GoodCaseRowsOfPlainInstances) {
  int checked = 0;
  for (const instance_case &c : good_cases()) {
    read_report r = read_split(c.text, 0);
    // The rows at the capacities are for the reader, not for a trace.
    if (r.outcome != read_report::ok || r.kind != instance_kind::cnf ||
        num_vars > 100000 || num_clauses > 100000)
      continue;
    SCOPED_TRACE(c.name);
    for (const proof_format format : every_format) {
      const traced t = run_traced(c.text, format, true);
      expect_checks(t, format, true);
    }
    checked++;
  }
  EXPECT_GT(checked, 20);
}

TEST_F(Proof, TheTraceOfAChainAndOfAConflict) {
  // (x1), (-x1 x2), (-x2 x3): three units in the order of propagation.
  traced t = run_traced("p cnf 3 3\n1 0\n-1 2 0\n-2 3 0\n", proof_format::drat, false);
  EXPECT_EQ(t.trace, "1 0\n2 0\n3 0\n");
  t = run_traced("p cnf 3 3\n1 0\n-1 2 0\n-2 3 0\n", proof_format::lrat, true);
  EXPECT_EQ(t.trace, "4 1 0 1 0\n5 2 0 4 2 0\n6 3 0 5 3 0\n6 d 2 0\n6 d 3 0\n");
  // (x1), (x2), (-x1 -x2): x2's report against the queued x2 ends the trace.
  t = run_traced("p cnf 2 3\n1 0\n2 0\n-1 -2 0\n", proof_format::drat, true);
  EXPECT_TRUE(t.summary.refuted);
  EXPECT_EQ(t.trace.substr(t.trace.size() - 2), "0\n");
  // A clause that holds x2 in both senses reports -x2 against x2 without
  // proving anything: no empty clause, and the trace still checks.
  t = run_traced("p cnf 2 3\n-1 0\n2 0\n1 -2 2 0\n", proof_format::drat, true);
  EXPECT_FALSE(t.summary.refuted);
  expect_checks(t, proof_format::drat, true);
}

} // namespace

// ----------------------------------------------------------------- the tool

namespace {

// The clauses a plain DIMACS text declares, read apart from the tool: 'c'
// lines are comments wherever they stand, and exactly the declared number
// of clauses is taken. False when the text has no "p cnf" header.
bool parse_plain(const std::string &text, int *vars, std::vector<clause> *clauses) {
  std::istringstream in(text);
  std::string line;
  long long declared = -1;
  clause current;
  clauses->clear();
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word[0] == 'c')
      continue;
    if (word == "p") {
      std::string format;
      words >> format >> *vars >> declared;
      if (format != "cnf")
        return false;
      continue;
    }
    if (declared < 0)
      return false;
    do {
      if ((long long)clauses->size() == declared)
        return true;
      const int l = std::stoi(word);
      if (l == 0) {
        clauses->push_back(current);
        current.clear();
      } else {
        current.push_back(l);
      }
    } while (words >> word);
  }
  return declared >= 0;
}

// The values of a solution file: 1, 0 or 2 for each variable.
std::vector<int> values_of_line(const std::string &line) {
  std::vector<int> out;
  const std::string fields = values_of(line);
  for (size_t k = 0; k < fields.size(); k += 2)
    out.push_back(fields[k] - '0');
  return out;
}

std::string plain_text_of(const std::string &path) {
  if (ends_with(path, ".xz"))
    return run_shell("xz -dc '" + path + "'").out;
  return read_file(path);
}

// Every plain CNF of the shared instances: its path.
std::vector<std::string> shared_plain_instances(const std::string &dir) {
  std::vector<std::string> out;
  for (const char *sub : {"cnf", "compressed"})
    for (const std::string &name : files_in(dir + "/" + sub))
      if (ends_with(name, ".cnf") || ends_with(name, ".cnf.xz"))
        out.push_back(dir + "/" + sub + "/" + name);
  return out;
}

struct proof_format_case {
  const char *name;
  proof_format format;
  const char *suffix;
};
const proof_format_case tool_formats[] = {{"drat", proof_format::drat, ".drat"},
                                          {"lrat", proof_format::lrat, ".lrat.gz"},
                                          {"binary", proof_format::binary, ".drat.xz"}};

// The trace at path, decompressed as its suffix says.
std::string trace_at(const std::string &path) {
  if (ends_with(path, ".gz"))
    return run_shell("gzip -dc '" + path + "'").out;
  if (ends_with(path, ".xz"))
    return run_shell("xz -dc '" + path + "'").out;
  return read_file(path);
}

} // namespace

TEST(ProofTool, SharedPlainInstancesInEveryFormat) {
  INSTANCES_OR_SKIP(dir);
  int checked = 0;
  for (const std::string &path : shared_plain_instances(dir)) {
    SCOPED_TRACE(path);
    int vars = 0;
    std::vector<clause> formula;
    ASSERT_TRUE(parse_plain(plain_text_of(path), &vars, &formula));
    for (const proof_format_case &f : tool_formats) {
      SCOPED_TRACE(f.name);
      temp_dir out;
      const std::string proof = out.file(std::string("p") + f.suffix);
      const run_result r =
          run_initpro({"--reduced", out.file("r.cnf"), "--proof", proof, "--proof-format",
                       f.name, path, out.file("s.sol")});
      if (r.status != 0) {
        // A file the reader refuses gets no trace.
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_FALSE(file_exists(proof));
        continue;
      }
      std::string text = trace_at(proof);
      if (f.format == proof_format::binary) {
        bool ok = false;
        text = proof_check::binary_as_text(text, &ok);
        ASSERT_TRUE(ok);
      }
      const proof_check::outcome got = f.format == proof_format::lrat
                                           ? proof_check::check_lrat(formula, text)
                                           : proof_check::check_drat(vars, formula, text);
      ASSERT_TRUE(got.ok) << got.why;
      if (got.refuted)
        continue;
      // The checker holds the units and the reduced instance.
      int reduced_vars = 0;
      std::vector<clause> reduced;
      ASSERT_TRUE(parse_plain(read_file(out.file("r.cnf")), &reduced_vars, &reduced));
      EXPECT_EQ(reduced_vars, vars);
      std::set<clause> want, held;
      for (const clause &c : reduced)
        want.insert(proof_check::normal(c));
      const std::vector<int> values = values_of_line(read_file(out.file("s.sol")));
      for (size_t v = 1; v <= values.size(); v++)
        if (values[v - 1] == 0 || values[v - 1] == 1)
          want.insert(clause{values[v - 1] ? int(v) : -int(v)});
      for (const clause &c : got.held)
        held.insert(c);
      // A clause true whatever the values may stand as its original.
      const auto drop_tautologies = [](std::set<clause> &from,
                                       const std::set<clause> &other) {
        for (auto it = from.begin(); it != from.end();) {
          bool both = false;
          for (int l : *it)
            both |= std::binary_search(it->begin(), it->end(), -l);
          it = both && !other.count(*it) ? from.erase(it) : std::next(it);
        }
      };
      const std::set<clause> held_before = held;
      drop_tautologies(held, want);
      drop_tautologies(want, held_before);
      EXPECT_EQ(held, want);
      checked++;
    }
  }
  EXPECT_GE(checked, 30);
}

TEST(ProofTool, WithASolversProofItProvesTheInputUnsatisfiable) {
  INSTANCES_OR_SKIP(dir);
  if (run_shell("command -v cadical").status != 0) {
    if (in_ci())
      GTEST_FAIL() << "cadical is missing (Debian: cadical; scripts/deps.sh test)";
    GTEST_SKIP() << "cadical is missing (Debian: cadical)";
  }
  int composed = 0;
  for (const std::string &path : shared_plain_instances(dir)) {
    SCOPED_TRACE(path);
    int vars = 0;
    std::vector<clause> formula;
    ASSERT_TRUE(parse_plain(plain_text_of(path), &vars, &formula));
    temp_dir out;
    const run_result r = run_initpro({"--reduced", out.file("r.cnf"), "--proof",
                                      out.file("p.drat"), path, out.file("s.sol")});
    if (r.status != 0)
      continue;
    // The solver's text proof of the reduced instance, appended to the trace.
    const run_result solved =
        run_shell("cadical -q -t 3 --no-binary '" + out.file("r.cnf") + "' '" +
                  out.file("c.drat") + "' > /dev/null");
    if (solved.status != 20)
      continue;
    const std::string trace = read_file(out.file("p.drat"));
    const proof_check::outcome own = proof_check::check_drat(vars, formula, trace);
    ASSERT_TRUE(own.ok) << own.why;
    const proof_check::outcome whole = proof_check::check_drat(
        vars, formula, trace + read_file(out.file("c.drat")), true);
    ASSERT_TRUE(whole.ok) << whole.why;
    EXPECT_TRUE(whole.refuted);
    composed++;
  }
  EXPECT_GE(composed, 2);
}

TEST(ProofLibrary, TheLibrarysTraceIsTheTools) {
  INSTANCES_OR_SKIP(dir);
  const unsigned library_flags[] = {INITPRO_KEEP_PROOF_DRAT, INITPRO_KEEP_PROOF_LRAT,
                                    INITPRO_KEEP_PROOF_BINARY};
  int compared = 0;
  for (const std::string &path : shared_plain_instances(dir)) {
    SCOPED_TRACE(path);
    for (size_t f = 0; f < 3; f++) {
      temp_dir out;
      const std::string proof = out.file("p.trace");
      const run_result r =
          run_initpro({"--reduced", out.file("r.cnf"), "--proof", proof, "--proof-format",
                       tool_formats[f].name, path, out.file("s.sol")});
      std::unique_ptr<initpro_result, void (*)(initpro_result *)> result(
          initpro_propagate_file_with(path.c_str(),
                                      INITPRO_KEEP_REDUCED | library_flags[f]),
          initpro_result_free);
      if (r.status != 0) {
        EXPECT_NE(initpro_result_status(result.get()), INITPRO_OK);
        continue;
      }
      size_t size = 0;
      const char *trace =
          static_cast<const char *>(initpro_result_proof(result.get(), &size));
      ASSERT_TRUE(trace);
      EXPECT_EQ(std::string(trace, size), read_file(proof));
      // Written by the library, the same bytes; the instance is never written.
      char message[512];
      EXPECT_EQ(initpro_result_write_proof(result.get(), out.file("mine").c_str(), 0,
                                           message, sizeof message),
                INITPRO_OK)
          << message;
      EXPECT_EQ(read_file(out.file("mine")), read_file(proof));
      EXPECT_EQ(initpro_result_write_proof(result.get(), path.c_str(),
                                           INITPRO_WRITE_FORCE, message, sizeof message),
                INITPRO_NAMES_INPUT);
      compared++;
    }
  }
  EXPECT_GE(compared, 30);
}

TEST(ProofLibrary, OneFormatAndOnlyForAPlainInstance) {
  const std::string plain = "p cnf 2 2\n1 0\n-1 2 0\n";
  std::unique_ptr<initpro_result, void (*)(initpro_result *)> two(
      initpro_propagate_buffer_with(plain.data(), plain.size(), nullptr,
                                    INITPRO_KEEP_PROOF_DRAT | INITPRO_KEEP_PROOF_LRAT),
      initpro_result_free);
  EXPECT_EQ(initpro_result_status(two.get()), INITPRO_BAD_ARGUMENT);
  const std::string weighted = "p wcnf 2 2 9\n9 1 0\n3 -1 2 0\n";
  std::unique_ptr<initpro_result, void (*)(initpro_result *)> w(
      initpro_propagate_buffer_with(weighted.data(), weighted.size(), "w.wcnf",
                                    INITPRO_KEEP_PROOF_DRAT),
      initpro_result_free);
  ASSERT_EQ(initpro_result_status(w.get()), INITPRO_OK);
  size_t size = 1;
  EXPECT_EQ(initpro_result_proof(w.get(), &size), nullptr);
  EXPECT_EQ(size, 0u);
  char message[512];
  temp_dir out;
  EXPECT_EQ(initpro_result_write_proof(w.get(), out.file("w.drat").c_str(), 0, message,
                                       sizeof message),
            INITPRO_BAD_ARGUMENT);
  EXPECT_NE(std::string(message).find("w.wcnf is weighted"), std::string::npos)
      << message;
  EXPECT_FALSE(file_exists(out.file("w.drat")));
}
