// The reduced instance (--reduced): against the reference model on the good
// case rows and on random instances of every kind, read back by initPro and
// by the peer solvers, the same from the binary, the C library and the
// in-process writer, every output failure leaving both files as they were,
// and every compression suffix read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "cases.h"
#include "compressed.h"
#include "initPro/writer.h"
#include "input/byte_source.h"
#include "lib/initpro.h"
#include "output/byte_sink.h"
#include "output/reduced_writer.h"
#include "propagation/propagation.h"
#include "reference_model.h"
#include "state/state.h"
#include "test_util.h"

namespace {

// A clause as the reduced instance gives it: weight and literals.
struct weighted_clause {
  int64_t weight;
  std::vector<int> literals;
  bool operator==(const weighted_clause &o) const {
    return weight == o.weight && literals == o.literals;
  }
};
std::ostream &operator<<(std::ostream &out, const weighted_clause &c) {
  out << c.weight << ":";
  for (int l : c.literals)
    out << " " << l;
  return out;
}

std::vector<weighted_clause> clauses_of(const reduced_instance &r) {
  std::vector<weighted_clause> out;
  for (size_t i = 0; i < r.weights.size(); i++)
    out.push_back({r.weights[i], std::vector<int>(r.literals.begin() + r.starts[i],
                                                  r.literals.begin() + r.starts[i + 1])});
  return out;
}

// The model's reduced instance of clauses weighing weights under values.
std::vector<weighted_clause> model_reduced(const std::vector<std::vector<int>> &clauses,
                                           const std::vector<int64_t> &weights,
                                           const std::vector<int> &values) {
  std::vector<weighted_clause> out;
  for (const reference::reduced_clause &r : reference::reduce(clauses, values))
    out.push_back({weights[r.clause], r.literals});
  return out;
}

list_options keeping() {
  list_options lists;
  lists.keep_clauses = true;
  return lists;
}

// The clauses as read: gathered before propagation, every variable is open
// but for the conflicting ones, so every clause and literal is there.
std::vector<weighted_clause> clauses_as_read_now(const read_report &report) {
  return clauses_of(gather_reduced(report, "test.cnf"));
}

std::string text_of(const reduced_instance &r) {
  std::string written;
  string_sink sink(written);
  std::string error;
  EXPECT_TRUE(write_reduced_instance(r, sink, &error)) << error;
  return written;
}

// Reads the written text back: it must read cleanly, with its header's
// kind, and hold exactly the clauses written.
void expect_reads_back(const std::string &text, const reduced_instance &r) {
  const read_report back = read_split(text, 0, keeping());
  ASSERT_EQ(back.outcome, read_report::ok) << back.message << "\n" << text;
  EXPECT_TRUE(back.warnings.empty()) << back.warnings[0] << "\n" << text;
  EXPECT_EQ(back.missing_clauses, 0);
  // A headerless instance may be given the classic header; whatever its
  // form, the file has the instance's variables.
  if (r.header.kind == instance_kind::wcnf_2022)
    EXPECT_TRUE(back.kind == instance_kind::wcnf_2022 || back.kind == instance_kind::wcnf)
        << text;
  else
    EXPECT_EQ(back.kind, r.header.kind) << text;
  EXPECT_EQ(num_vars, r.header.variables) << text;
  EXPECT_EQ(clauses_as_read_now(back), clauses_of(r)) << text;
  EXPECT_TRUE(starts_reduced_instance(text));
}

// An instance of one kind, as its clauses and as text.
struct generated {
  std::string text;
  int vars = 0;
  std::vector<std::vector<int>> clauses; // those the file holds
  std::vector<int64_t> weights;
};

enum class kind { cnf, wcnf_top, wcnf, wcnf_2022, cnf_with_top };

generated random_instance(std::mt19937 &rng, kind k) {
  instance_recipe recipe;
  recipe.max_vars = 20;
  recipe.min_clauses = 0;
  recipe.lengths = {{4, 0, 0}, {21, 1, 1}, {35, 2, 2}, {40, 3, 6}};
  recipe.max_weight = 4;
  recipe.hard_share = k == kind::wcnf_2022 ? 33 : 0;
  recipe.repeat_share = recipe.opposite_share = 12;
  generated_instance instance = random_instance(rng, recipe);
  // The headerless format cannot hold an empty clause as its first line.
  if (k == kind::wcnf_2022 && !instance.clauses.empty() &&
      instance.clauses[0].lits.empty())
    instance.clauses[0].lits.push_back(1);
  generated g;
  g.vars = instance.vars;
  const int count = int(instance.clauses.size());
  const bool weighted = k != kind::cnf;
  std::string body;
  for (const generated_clause &clause : instance.clauses) {
    const int64_t weight = !weighted ? 0 : clause.hard ? INT64_MAX : clause.weight;
    if (weighted)
      body += clause.hard ? "h " : std::to_string(weight) + " ";
    for (int32_t l : clause.lits)
      body += std::to_string(l) + " ";
    body += "0\n";
    g.clauses.emplace_back(clause.lits.begin(), clause.lits.end());
    g.weights.push_back(weight);
  }
  // Some files declare more clauses than they hold.
  const auto pick = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  const int declared = count + (k != kind::wcnf_2022 && pick(0, 4) == 0 ? pick(1, 3) : 0);
  const std::string counts = std::to_string(g.vars) + " " + std::to_string(declared);
  // The header of each kind but the headerless one: its words and top.
  static const char *const header_words[] = {"p cnf ", "p wcnf ", "p wcnf ", "",
                                             "p cnf "};
  static const char *const header_tops[] = {"", " 4", "", "", " 3"};
  if (k != kind::wcnf_2022) {
    g.text = header_words[int(k)] + counts + header_tops[int(k)] + "\n" + body;
    return g;
  }
  // Without a header the variables are as many as the largest that occurs;
  // a file without a clause needs a header to say so.
  g.vars = largest_variable(instance);
  g.text = count == 0 ? "p wcnf 0 0 " + std::to_string(INT64_MAX) + "\n"
                      : "c headerless\n" + body;
  return g;
}

class Reduced : public ::testing::Test {
protected:
  void TearDown() override { reset_state(); }
};

TEST_F(Reduced, RandomInstancesOfEveryKindAgainstTheModel) {
  std::mt19937 rng(20261217);
  int with_conflicts = 0, with_empty = 0, with_missing = 0;
  for (int round = 0; round < 400; round++) {
    const kind k = kind(round % 5);
    const generated g = random_instance(rng, k);
    SCOPED_TRACE(g.text);
    const reference::outcome plain = reference::propagate(g.vars, g.clauses, g.weights);
    const std::vector<weighted_clause> want =
        model_reduced(g.clauses, g.weights, plain.values);
    // Read whole, and in two parts from the middle.
    for (const uint64_t near : {uint64_t(0), uint64_t(g.text.size() / 2)}) {
      const read_report r = read_split(g.text, near, keeping());
      ASSERT_EQ(r.outcome, read_report::ok) << r.message;
      preprocess();
      ASSERT_EQ(values(), std::vector<int>(plain.values.begin() + 1, plain.values.end()));
      const reduced_instance got = gather_reduced(r, "test.cnf");
      ASSERT_EQ(clauses_of(got), want) << first_difference(clauses_of(got), want);
      EXPECT_EQ(got.header.clauses, int64_t(want.size()));
      EXPECT_EQ(got.header.clauses_read, int64_t(g.clauses.size()));
      // The tables and the gathered copy write the same text.
      std::string from_tables;
      string_sink tables(from_tables);
      std::string error;
      ASSERT_TRUE(write_reduced_tables(reduced_header_of(r, "test.cnf"), tables, &error));
      const std::string text = text_of(got);
      EXPECT_EQ(from_tables, text);
      with_missing += r.missing_clauses > 0;
      expect_reads_back(text, got);
    }
    for (int v : plain.values)
      if (v == reference::conflicting) {
        with_conflicts++;
        break;
      }
    for (const weighted_clause &c : want)
      if (c.literals.empty()) {
        with_empty++;
        break;
      }
  }
  // Each of the hard parts must come up often enough to mean something.
  EXPECT_GE(with_conflicts, 40);
  EXPECT_GE(with_empty, 40);
  EXPECT_GE(with_missing, 40);
}

TEST_F(Reduced, GoodCaseRowsAgainstTheModel) {
  if (!default_capacities())
    GTEST_SKIP() << "the case tables are written for the default capacities";
  for (const instance_case &c : good_cases()) {
    SCOPED_TRACE(c.name);
    const read_report r = read_split(c.text, 0, keeping());
    ASSERT_EQ(r.outcome, read_report::ok) << r.message;
    const std::vector<weighted_clause> read = clauses_as_read_now(r);
    preprocess();
    std::vector<std::vector<int>> clauses;
    std::vector<int64_t> weights;
    for (const weighted_clause &w : read) {
      clauses.push_back(w.literals);
      weights.push_back(w.weight);
    }
    std::vector<int> codes{reference::open};
    codes.insert(codes.end(), c.codes.begin(), c.codes.end());
    const reduced_instance got = gather_reduced(r, "test.cnf");
    const std::vector<weighted_clause> want = model_reduced(clauses, weights, codes);
    EXPECT_EQ(clauses_of(got), want) << first_difference(clauses_of(got), want);
    expect_reads_back(text_of(got), got);
  }
}

// A plain instance with open variables left: many clauses, no conflict.
std::string open_instance(int vars, int clauses, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text = "p cnf " + std::to_string(vars) + " " + std::to_string(clauses + 2) +
                     "\n1 0\n-2 0\n";
  for (int c = 0; c < clauses; c++) {
    for (int j = 0; j < 3; j++)
      text +=
          std::to_string((1 + int(rng() % unsigned(vars))) * (rng() % 2 ? 1 : -1)) + " ";
    text += "0\n";
  }
  return text;
}

// What the in-process writer makes of text read from path, by the tables.
std::string reduced_text_in_process(const std::string &text, const std::string &path) {
  const read_report r = read_split(text, 0, keeping());
  EXPECT_EQ(r.outcome, read_report::ok);
  preprocess();
  std::string written;
  string_sink sink(written);
  std::string error;
  EXPECT_TRUE(write_reduced_tables(reduced_header_of(r, path), sink, &error));
  reset_state();
  return written;
}

TEST_F(Reduced, TheBinaryTheLibraryAndTheWriterAgree) {
  temp_dir dir;
  const std::string text = open_instance(40, 120, 7);
  const std::string instance = dir.file("in.cnf"), reduced = dir.file("out.cnf");
  write_file(instance, text);
  const run_result run = run_initpro({"--stats", "--reduced", reduced, instance, "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string file = read_file(reduced);
  EXPECT_EQ(file, reduced_text_in_process(text, instance));
  EXPECT_NE(run.err.find("c reduced instance clauses: "), std::string::npos);

  // The library keeps it on request only, and writes the tool's bytes.
  const std::unique_ptr<initpro_result, void (*)(initpro_result *)> with(
      initpro_propagate_file_with(instance.c_str(), INITPRO_KEEP_REDUCED),
      initpro_result_free);
  const std::unique_ptr<initpro_result, void (*)(initpro_result *)> without(
      initpro_propagate_file(instance.c_str()), initpro_result_free);
  ASSERT_EQ(initpro_result_status(with.get()), INITPRO_OK);
  EXPECT_EQ(initpro_reduced_held(without.get()), 0);
  char message[256];
  EXPECT_EQ(initpro_result_write_reduced(without.get(), dir.file("no").c_str(), message,
                                         sizeof message),
            INITPRO_BAD_ARGUMENT);
  ASSERT_EQ(initpro_reduced_held(with.get()), 1);
  EXPECT_STREQ(initpro_reduced_kind(with.get()), "cnf");
  EXPECT_EQ(initpro_reduced_top(with.get()), -1);
  const std::string library_file = dir.file("library.cnf");
  ASSERT_EQ(initpro_result_write_reduced(with.get(), library_file.c_str(), message,
                                         sizeof message),
            INITPRO_OK)
      << message;
  EXPECT_EQ(read_file(library_file), file);
  // A suffix of a format that is not written is refused, as the tool refuses
  // it, and nothing is written.
  for (const char *suffix : {".lzma", ".Z", ".lz4", ".zip"}) {
    SCOPED_TRACE(suffix);
    const std::string refused = dir.file(std::string("library.cnf") + suffix);
    EXPECT_EQ(initpro_result_write_reduced(with.get(), refused.c_str(), message,
                                           sizeof message),
              INITPRO_BAD_ARGUMENT);
    EXPECT_EQ(std::string(message), "the path '" + refused + "' ends in '" + suffix +
                                        "', a compression format that initPro does "
                                        "not write: it writes .gz, .bz2, .xz and .zst, "
                                        "and a path with any other ending plain");
    EXPECT_FALSE(file_exists(refused));
  }
  // The accessors give the clauses of the file, after its comments and header.
  std::string clauses;
  for (size_t i = 0; i < initpro_reduced_clauses(with.get()); i++) {
    size_t n = 0;
    const int32_t *lits = initpro_reduced_literals(with.get(), i, &n);
    for (size_t k = 0; k < n; k++)
      clauses += std::to_string(lits[k]) + " ";
    clauses += "0\n";
  }
  EXPECT_TRUE(ends_with(file, "\n" + clauses)) << file;
  initpro_stats s;
  initpro_result_stats(with.get(), &s, sizeof s);
  EXPECT_EQ(s.reduced_clauses, int64_t(initpro_reduced_clauses(with.get())));
  initpro_result_stats(without.get(), &s, sizeof s);
  EXPECT_EQ(s.reduced_clauses, -1);
}

// A headerless instance's reduced file has the instance's variables, read
// back by the tool and by the library, so that the values of its solution
// line up with those of the instance's: every variable the instance's
// solution sets occurs no more, and is open there. Without a header a file
// has as many variables as the largest that occurs, so the file is written
// headerless only when a hard clause and the largest variable are left;
// otherwise under the classic header, every hard clause with the hard
// weight written out.
TEST_F(Reduced, AHeaderlessInstanceKeepsItsVariableCount) {
  struct row {
    const char *name;
    std::string text;
    bool headerless; // the form of the reduced file
  };
  const std::vector<row> rows = {
      {"the largest variable set true, a hard clause left", "h 3 0\nh 1 2 0\n", false},
      {"the largest set false, hard and soft clauses left",
       "h -4 0\nh 1 4 2 0\n5 3 -4 0\n7 2 -1 0\n", false},
      {"the largest set, a soft clause left", "h 3 0\n5 1 2 0\nh 3 1 0\n", false},
      {"the largest set, nothing left", "h 2 0\n3 2 1 0\n", false},
      {"the largest left with a hard clause", "h 1 0\nh -1 2 3 0\n4 -3 2 0\n", true},
  };
  temp_dir dir;
  const std::string instance = dir.file("in.wcnf"), reduced = dir.file("red.wcnf");
  for (const row &w : rows) {
    SCOPED_TRACE(w.name);
    write_file(instance, "c headerless\n" + w.text);
    std::remove(reduced.c_str());
    const run_result run = run_initpro({"--reduced", reduced, instance, "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(solution_fault(run.out), "") << run.out;
    const std::string values = values_of(run.out);
    const std::string file = read_file(reduced);
    SCOPED_TRACE(file);
    bool has_header = false, has_h = false;
    for (const std::string &line : lines_of(file)) {
      has_header |= line.rfind("p ", 0) == 0;
      has_h |= line.rfind("h ", 0) == 0;
    }
    EXPECT_EQ(has_header, !w.headerless);
    if (has_header) {
      EXPECT_FALSE(has_h);
    }
    // Read back by the tool: as many values, and the set ones open.
    const run_result back = run_initpro({reduced, "-"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.err, "");
    const std::string back_values = values_of(back.out);
    ASSERT_EQ(back_values.size(), values.size()) << back.out << " for " << run.out;
    for (size_t at = 0; at < values.size(); at += 2)
      if (values[at] != '2') {
        EXPECT_EQ(back_values[at], '2') << "variable " << at / 2 + 1;
      }
    // And by the library.
    const std::unique_ptr<initpro_result, void (*)(initpro_result *)> library(
        initpro_propagate_file(reduced.c_str()), initpro_result_free);
    ASSERT_EQ(initpro_result_status(library.get()), INITPRO_OK);
    EXPECT_EQ(size_t(initpro_result_num_vars(library.get())), values.size() / 2);
  }
}

// The top weight is kept as the header declares it, -1 among them, which
// also stands for none: the tool's file, the library's and the top read
// back from the file agree with the header, and initpro_reduced_top gives
// -1 for both, with initpro_reduced_top_declared to tell them apart.
TEST_F(Reduced, TheTopIsKeptAsDeclared) {
  struct row {
    std::string header;  // of the instance
    std::string reduced; // of its reduced file
    bool declared;       // whether the instance declares a top
    int64_t top;         // and which, -1 for none
  };
  const std::vector<row> rows = {
      {"p wcnf 3 3 -1", "p wcnf 3 2 -1", true, -1},
      {"p wcnf 3 3", "p wcnf 3 2", false, -1},
      {"p wcnf 3 3 7", "p wcnf 3 2 7", true, 7},
      {"p wcnf 3 3 0", "p wcnf 3 2 0", true, 0},
      {"p cnf 3 3 -1", "p wcnf 3 2 -1", true, -1},
  };
  temp_dir dir;
  const std::string instance = dir.file("in.wcnf"), library_file = dir.file("lib.wcnf");
  for (const row &w : rows) {
    SCOPED_TRACE(w.header);
    write_file(instance, w.header + "\n5 1 0\n3 2 3 0\n2 -1 2 3 0\n");
    const run_result run = run_initpro({"--reduced", "-", instance, dir.file("s")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string header;
    for (const std::string &line : lines_of(run.out))
      if (line.rfind("p ", 0) == 0)
        header = line;
    EXPECT_EQ(header, w.reduced) << run.out;
    const read_report back = read_split(run.out, 0);
    ASSERT_EQ(back.outcome, read_report::ok) << back.message;
    EXPECT_EQ(back.top_declared, w.declared);
    EXPECT_EQ(top_clause_weight, w.top);
    const std::unique_ptr<initpro_result, void (*)(initpro_result *)> r(
        initpro_propagate_file_with(instance.c_str(), INITPRO_KEEP_REDUCED),
        initpro_result_free);
    ASSERT_EQ(initpro_reduced_held(r.get()), 1);
    EXPECT_EQ(initpro_reduced_top_declared(r.get()), int(w.declared));
    EXPECT_EQ(initpro_reduced_top(r.get()), w.top);
    char message[256];
    ASSERT_EQ(initpro_result_write_reduced(r.get(), library_file.c_str(), message,
                                           sizeof message),
              INITPRO_OK)
        << message;
    EXPECT_EQ(read_file(library_file), run.out);
    reset_state();
  }
}

using result_handle = std::unique_ptr<initpro_result, void (*)(initpro_result *)>;

// The parts of a result's reduced instance, as initpro_result_from_reduced
// takes them.
struct reduced_parts {
  initpro_reduced_info info{};
  std::vector<int32_t> literals;
  std::vector<int64_t> starts{0};
  std::vector<int64_t> weights;

  explicit reduced_parts(const initpro_result *r) {
    EXPECT_EQ(initpro_reduced_info_of(r, &info, sizeof info), sizeof info);
    size_t n = 0;
    const int32_t *lits = initpro_reduced_all_literals(r, &n);
    const size_t clauses = initpro_reduced_clauses(r);
    literals.assign(lits, lits + n);
    starts.assign(initpro_reduced_starts(r), initpro_reduced_starts(r) + clauses + 1);
    if (clauses)
      weights.assign(initpro_reduced_weights(r), initpro_reduced_weights(r) + clauses);
  }

  result_handle put_together() const {
    return result_handle(initpro_result_from_reduced(&info, sizeof info, literals.data(),
                                                     literals.size(), starts.data(),
                                                     weights.data(), weights.size()),
                         initpro_result_free);
  }
};

// The bytes initpro_result_write_reduced writes for r at path.
std::string library_written(const initpro_result *r, const std::string &path) {
  char message[512];
  EXPECT_EQ(initpro_result_write_reduced(r, path.c_str(), message, sizeof message),
            INITPRO_OK)
      << message;
  return read_file(path);
}

TEST_F(Reduced, TakenApartAndPutTogetherItIsTheSameAndWritesTheSameBytes) {
  std::mt19937 rng(20261218);
  temp_dir dir;
  int with_conflicts = 0;
  for (int round = 0; round < 60; round++) {
    const kind k = kind(round % 5);
    const generated g = random_instance(rng, k);
    SCOPED_TRACE(g.text);
    // A path of bytes that are no UTF-8, which the comments name.
    const std::string instance = dir.file("in\xff" + std::to_string(round) + ".wcnf");
    write_file(instance, g.text);
    const result_handle from_file(
        initpro_propagate_file_with(instance.c_str(), INITPRO_KEEP_REDUCED),
        initpro_result_free);
    ASSERT_EQ(initpro_result_status(from_file.get()), INITPRO_OK)
        << initpro_result_message(from_file.get());
    const reduced_parts parts(from_file.get());
    EXPECT_EQ(std::string(parts.info.source), instance);
    with_conflicts += parts.info.conflicting > 0;
    const result_handle again = parts.put_together();
    ASSERT_EQ(initpro_result_status(again.get()), INITPRO_OK)
        << initpro_result_message(again.get());
    EXPECT_EQ(initpro_reduced_held(again.get()), 1);
    EXPECT_EQ(initpro_result_num_vars(again.get()), 0);
    const reduced_parts back(again.get());
    EXPECT_STREQ(back.info.kind, parts.info.kind);
    EXPECT_STREQ(back.info.source, parts.info.source);
    EXPECT_EQ(std::make_tuple(back.info.top, back.info.variables, back.info.set,
                              back.info.conflicting, back.info.open,
                              back.info.clauses_read, back.info.literals_read),
              std::make_tuple(parts.info.top, parts.info.variables, parts.info.set,
                              parts.info.conflicting, parts.info.open,
                              parts.info.clauses_read, parts.info.literals_read));
    EXPECT_EQ(back.literals, parts.literals);
    EXPECT_EQ(back.starts, parts.starts);
    EXPECT_EQ(back.weights, parts.weights);
    initpro_stats a, b;
    initpro_result_stats(from_file.get(), &a, sizeof a);
    initpro_result_stats(again.get(), &b, sizeof b);
    EXPECT_EQ(b.reduced_clauses, a.reduced_clauses);
    EXPECT_EQ(b.reduced_literals, a.reduced_literals);
    const char *const suffix = round % 7 == 0 ? ".gz" : "";
    EXPECT_EQ(
        library_written(again.get(), dir.file(std::string("again.cnf") + suffix)),
        library_written(from_file.get(), dir.file(std::string("first.cnf") + suffix)));
  }
  EXPECT_GE(with_conflicts, 5);
}

TEST_F(Reduced, PartsThatNoReducedInstanceHasAreRefused) {
  // A wcnf instance of 3 variables: (1 -2) weighing 5 and the empty clause.
  const std::vector<int32_t> literals{1, -2};
  const std::vector<int64_t> starts{0, 2, 2}, weights{5, 7};
  initpro_reduced_info good{"wcnf", "x.wcnf", 9, 1, 3, 1, 0, 2, 4, 6};
  struct parts {
    initpro_reduced_info info;
    std::vector<int32_t> literals;
    std::vector<int64_t> starts, weights;
  };
  const struct {
    const char *name;
    void (*change)(parts &);
    const char *message;
  } rows[] = {
      {"unknown kind", [](parts &p) { p.info.kind = "wcnf 2023"; }, "kind"},
      {"no kind", [](parts &p) { p.info.kind = nullptr; }, "kind"},
      {"negative variables", [](parts &p) { p.info.variables = -1; }, "add up"},
      {"counts that do not add up", [](parts &p) { p.info.open = 1; }, "add up"},
      {"negative set", [](parts &p) { p.info.set = -1, p.info.open = 4; }, "add up"},
      {"top below -1", [](parts &p) { p.info.top = -2; }, "top"},
      {"more clauses than read", [](parts &p) { p.info.clauses_read = 1; },
       "than were read"},
      {"more literals than read", [](parts &p) { p.info.literals_read = 1; },
       "than were read"},
      {"starts from 1",
       [](parts &p) {
         p.starts = {1, 2, 2};
       },
       "from 0"},
      {"starts past the literals",
       [](parts &p) {
         p.starts = {0, 2, 3};
       },
       "from 0"},
      {"starts out of order",
       [](parts &p) {
         p.literals = {1, -2, 3}, p.starts = {0, 4, 3};
       },
       "out of order"},
      {"literal 0",
       [](parts &p) {
         p.literals = {1, 0};
       },
       "beyond the variables"},
      {"literal beyond the variables",
       [](parts &p) {
         p.literals = {1, -4};
       },
       "beyond the variables"},
      {"literal -2^31",
       [](parts &p) {
         p.literals = {1, INT32_MIN};
       },
       "beyond the variables"},
      {"weights in a cnf instance", [](parts &p) { p.info.kind = "cnf"; }, "a weight"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    parts p{good, literals, starts, weights};
    row.change(p);
    const result_handle r(initpro_result_from_reduced(&p.info, sizeof p.info,
                                                      p.literals.data(),
                                                      p.literals.size(), p.starts.data(),
                                                      p.weights.data(), p.weights.size()),
                          initpro_result_free);
    EXPECT_EQ(initpro_result_status(r.get()), INITPRO_BAD_ARGUMENT);
    EXPECT_NE(std::string(initpro_result_message(r.get())).find(row.message),
              std::string::npos)
        << initpro_result_message(r.get());
    EXPECT_EQ(initpro_reduced_held(r.get()), 0);
  }
  // The parts as they are make a reduced instance; without info, or with
  // less of it than there is, none.
  const result_handle r(initpro_result_from_reduced(&good, sizeof good, literals.data(),
                                                    2, starts.data(), weights.data(), 2),
                        initpro_result_free);
  EXPECT_EQ(initpro_result_status(r.get()), INITPRO_OK)
      << initpro_result_message(r.get());
  EXPECT_EQ(initpro_reduced_clauses(r.get()), 2u);
  for (const size_t size : {size_t(0), sizeof good - 1}) {
    const result_handle none(
        initpro_result_from_reduced(size ? &good : nullptr, size, literals.data(), 2,
                                    starts.data(), weights.data(), 2),
        initpro_result_free);
    EXPECT_EQ(initpro_result_status(none.get()), INITPRO_BAD_ARGUMENT);
  }
  initpro_reduced_info info;
  EXPECT_EQ(initpro_reduced_info_of(nullptr, &info, sizeof info), 0u);
}

bool installed(const char *tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) ==
         0;
}

// The exit status of a solver on path: 10 satisfiable, 20 unsatisfiable.
int solver_status(const std::string &command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Reduced, PeerSolversReadItAndAgreeOnSatisfiability) {
  const bool picosat = installed("picosat"), minisat = installed("minisat");
  if (!picosat && !minisat)
    GTEST_SKIP() << "neither picosat nor minisat is installed";
  temp_dir dir;
  int agreed = 0, satisfiable = 0;
  for (unsigned seed = 1; seed <= 40; seed++) {
    const int vars = 30;
    const std::string text = open_instance(vars, int(60 + 3 * seed), seed);
    const std::string instance = dir.file("in.cnf"), reduced = dir.file("red.cnf"),
                      solution = dir.file("sol.txt");
    write_file(instance, text);
    const run_result run =
        run_initpro({"--stats", "--reduced", reduced, instance, solution});
    ASSERT_EQ(run.status, 0) << run.err;
    if (run.err.find("c variables conflicting: 0\n") == std::string::npos)
      continue;
    if (picosat) {
      const int whole = solver_status("picosat '" + instance + "'");
      const int left = solver_status("picosat '" + reduced + "'");
      ASSERT_TRUE(left == 10 || left == 20) << read_file(reduced);
      EXPECT_EQ(left, whole) << text;
      agreed++;
      satisfiable += whole == 10;
    }
    if (minisat) {
      const int left = solver_status("minisat '" + reduced + "'");
      EXPECT_TRUE(left == 10 || left == 20) << read_file(reduced);
    }
  }
  if (picosat) {
    EXPECT_GE(agreed, 30);
    EXPECT_GT(satisfiable, 0);
    EXPECT_LT(satisfiable, agreed);
  }
}

TEST_F(Reduced, EveryCompressionSuffixReadsBack) {
  temp_dir dir;
  const std::string text = open_instance(50, 400, 3);
  const std::string instance = dir.file("in.cnf");
  write_file(instance, text);
  const std::string plain = reduced_text_in_process(text, instance);
  for (const char *suffix : {".gz", ".bz2", ".xz", ".zst"}) {
    SCOPED_TRACE(suffix);
    const std::string reduced = dir.file(std::string("out.cnf") + suffix);
    const run_result run = run_initpro({"--reduced", reduced, instance, dir.file("s")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string packed = read_file(reduced);
    EXPECT_NE(packed, plain);
    // Decoded, it is the plain text exactly; and initPro reads it as such.
    compression found = compression::none;
    std::unique_ptr<byte_source> decoded = open_decoded(
        std::make_unique<memory_source>(
            reinterpret_cast<const unsigned char *>(packed.data()), packed.size()),
        &found);
    std::string bytes;
    unsigned char block[4096];
    for (long n; (n = decoded->read(block, sizeof block)) > 0;)
      bytes.append(reinterpret_cast<const char *>(block), size_t(n));
    EXPECT_EQ(compression_for_path(reduced), found);
    EXPECT_EQ(bytes, plain);
    const run_result back = run_initpro({"--stats", reduced, "-"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.err.find("c warning"), std::string::npos) << back.err;
  }
}

// The shared instances, compressed ones among them: the reduced file of each
// one that reads reads back cleanly, with the clauses the first run counts.
TEST_F(Reduced, SharedInstancesReadBack) {
  INSTANCES_OR_SKIP(root);
  temp_dir dir;
  int files = 0;
  for (const char *sub : {"cnf", "wcnf-old", "wcnf-new", "compressed"})
    for (const std::string &name : files_in(root + "/" + sub)) {
      if (ends_with(name, ".md"))
        continue;
      const std::string path = root + "/" + sub + "/" + name;
      SCOPED_TRACE(path);
      const std::string reduced = dir.file("reduced.wcnf");
      std::remove(reduced.c_str());
      const run_result run =
          run_initpro({"--stats", "--reduced", reduced, path, dir.file("s")});
      if (run.status != 0) {
        // A broken instance among them writes neither output.
        EXPECT_FALSE(file_exists(reduced));
        continue;
      }
      const run_result back = run_initpro({"--stats", reduced, "-"});
      ASSERT_EQ(back.status, 0) << back.err;
      EXPECT_EQ(back.err.find("c warning"), std::string::npos) << back.err;
      // Its clause count is the one the first run gives.
      const std::string count_line = "c reduced instance clauses: ";
      const size_t at = run.err.find(count_line);
      ASSERT_NE(at, std::string::npos);
      const std::string count = run.err.substr(
          at + count_line.size(), run.err.find('\n', at) - at - count_line.size());
      EXPECT_NE(back.err.find("c clauses read: " + count + "\n"), std::string::npos)
          << back.err;
      files++;
    }
  EXPECT_GE(files, 12);
}

// One way for an output to fail; each must leave both files as they were.
struct output_failure {
  const char *name;
  std::vector<std::string> args; // IN, SOL and RED stand for the paths
  std::string reduced_path;      // where the reduced instance would go
  bool limit_file_size = false;
  std::string says; // what the message holds
};

TEST_F(Reduced, EveryOutputFailureLeavesBothFilesAsTheyWere) {
  temp_dir dir;
  const std::string instance = dir.file("in.cnf"), solution = dir.file("sol.txt"),
                    reduced = dir.file("red.cnf");
  // Few variables, so that the solution is short, and many open clauses, so
  // that the reduced instance is long.
  const std::string text = open_instance(20, 3000, 11);
  ASSERT_EQ(symlink(instance.c_str(), dir.file("link.cnf").c_str()), 0);
  const std::vector<output_failure> failures = {
      {"missing folder", {}, dir.file("no/such/folder.cnf"), false, "No such file"},
      {"full device", {}, "/dev/full", false, "No space left"},
      {"file-size limit", {}, reduced, true, "too large"},
      {"the instance under another name",
       {},
       dir.file("link.cnf"),
       false,
       "names the instance"},
      {"the instance itself", {}, instance, false, "names the instance"},
      {"the solution under another name",
       {},
       dir.path() + "/./sol.txt",
       false,
       "names the solution"},
  };
  for (const output_failure &f : failures) {
    SCOPED_TRACE(f.name);
    write_file(instance, text);
    write_file(solution, "earlier solution\n");
    write_file(reduced, "");
    const std::function<void()> limit = [] {
      const rlimit small{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &small);
    };
    const run_result run =
        run_initpro({"--force", "--reduced", f.reduced_path, instance, solution}, "",
                    f.limit_file_size ? limit : std::function<void()>());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.rfind("c error: ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(f.says), std::string::npos) << run.out;
    EXPECT_EQ(read_file(instance), text);
    EXPECT_EQ(read_file(solution), "earlier solution\n");
    EXPECT_EQ(read_file(reduced), "");
    // No temporary file is left beside them.
    EXPECT_EQ(all_files_in(dir.path()),
              (std::vector<std::string>{"in.cnf", "link.cnf", "red.cnf", "sol.txt"}));
  }
}

TEST_F(Reduced, BothOutputsOnStandardOutputIsAUsageError) {
  temp_dir dir;
  write_file(dir.file("in.cnf"), "p cnf 1 1\n1 0\n");
  const run_result run = run_initpro({"--reduced", "-", dir.file("in.cnf"), "-"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "c error: the solution and the reduced instance cannot both go to standard "
            "output\nusage: initPro [OPTIONS] INSTANCE SOLUTION\n");
  // One of them there is fine: the reduced instance, with the solution in a file.
  const run_result one =
      run_initpro({"--reduced", "-", dir.file("in.cnf"), dir.file("s")});
  EXPECT_EQ(one.status, 0);
  EXPECT_TRUE(starts_reduced_instance(one.out)) << one.out;
  EXPECT_TRUE(ends_with(one.out, "p cnf 1 0\n")) << one.out;
}

} // namespace

namespace {

// What is at the reduced instance path before a run without --force, and
// whether the run may replace it.
struct existing_file {
  const char *name;
  std::string bytes;
  compression packed; // as the path's suffix says
  bool replaced;
};

TEST_F(Reduced, AFileThatIsNotOursIsReplacedOnlyWithForce) {
  temp_dir dir;
  const std::string instance = dir.file("in.cnf"), solution = dir.file("sol.txt");
  // Ours, but of another instance, so that a replaced file shows.
  write_file(instance, "p cnf 2 1\n1 2 0\n");
  const std::string ours =
      run_initpro({"--reduced", "-", instance, dir.file("first.sol")}).out;
  write_file(instance, "p cnf 3 2\n1 0\n-1 2 3 0\n");
  ASSERT_TRUE(starts_reduced_instance(ours));
  // A solution line, which the solution path may replace.
  const std::string earlier = "0 2 2 2 ";
  const std::vector<existing_file> table = {
      {"empty", "", compression::none, true},
      {"a reduced instance initPro wrote", ours, compression::none, true},
      {"the same, gzip", ours, compression::gzip, true},
      {"the same, bzip2", ours, compression::bzip2, true},
      {"the same, xz", ours, compression::xz, true},
      {"the same, zstd", ours, compression::zstd, true},
      {"an instance of the user's", "p cnf 1 1\n1 0\n", compression::none, false},
      {"the user's, gzip", "p cnf 1 1\n1 0\n", compression::gzip, false},
      {"one line that only looks like ours", "c reduced instance\n", compression::none,
       false},
  };
  for (const existing_file &e : table) {
    SCOPED_TRACE(e.name);
    static const char *const suffix[] = {"", ".gz", ".bz2", ".xz", ".zst"};
    const std::string reduced = dir.file("red.cnf") + suffix[int(e.packed)];
    const std::string before = compress(e.packed, e.bytes);
    write_file(reduced, before);
    write_file(solution, earlier);
    const run_result run = run_initpro({"--reduced", reduced, instance, solution});
    if (e.replaced) {
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_NE(read_file(reduced), before);
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.rfind("c error: " + reduced +
                                ": this file holds something other than a reduced "
                                "instance that initPro wrote, so it is kept: it begins '",
                            0),
              0u)
        << run.out;
    EXPECT_TRUE(ends_with(run.out, " (-f or --force replaces it anyway)\n")) << run.out;
    EXPECT_EQ(read_file(reduced), before);
    EXPECT_EQ(read_file(solution), earlier);
    const run_result forced =
        run_initpro({"--force", "--reduced", reduced, instance, solution});
    EXPECT_EQ(forced.status, 0) << forced.out;
    EXPECT_TRUE(head_holds_reduced_instance(read_file(reduced)));
  }
}

} // namespace
