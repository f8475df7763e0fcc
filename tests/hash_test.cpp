// The instance hash (input/clause_hash.h): which text it is the MD5 of, a
// table of instances and the clause text each stands for, whose digest
// md5sum computes; that the reader's refills, reading a large file that would
// be read in two parts, and compression leave it as it is; and that the
// tool's --hash line and the library give the same hash on every shared
// instance.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "initPro/reader.h"
#include "lib/initpro.h"
#include "test_util.h"

namespace {

// The MD5 of text in hex, as md5sum computes it.
std::string md5sum_of(const std::string &text) {
  temp_dir tmp;
  write_file(tmp.file("text"), text);
  const run_result r = run_shell("md5sum '" + tmp.file("text") + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out.substr(0, r.out.find(' '));
}

// Hands out at most step bytes a read, so that the reader refills inside
// every token and comment.
class trickle_source : public byte_source {
public:
  trickle_source(const std::string &text, size_t step) : text_(text), step_(step) {}
  long read(unsigned char *buf, size_t cap) override {
    const size_t n = std::min({cap, step_, text_.size() - at_});
    text_.copy(reinterpret_cast<char *>(buf), n, at_);
    at_ += n;
    return long(n);
  }

private:
  const std::string &text_;
  size_t step_;
  size_t at_ = 0;
};

read_report read_hashed(byte_source &source, uint64_t bytes = 0,
                        const input_split *split = nullptr) {
  reset_state();
  return read_instance(source, "test.cnf", bytes, split, {}, bytes > 0, false, true);
}

struct hash_case {
  const char *name;
  std::string text;
  // The clause text the hash is the MD5 of; none for an instance that has
  // no hash (a weighted one).
  std::optional<std::string> hashed;
};

const std::vector<hash_case> &hash_cases() {
  static const std::vector<hash_case> cases = {
      {"plain", "p cnf 3 2\n1 -2 0\n2 3 0\n", "1 -2 0 2 3 0"},
      {"preamble comments and white space of every kind",
       "c a comment\nc p cnf 9 9\np cnf 3 2\n\n  1\t-2 \r\n0 2\v\f3   0\n",
       "1 -2 0 2 3 0"},
      {"comments among the clauses and after a literal",
       "p cnf 3 2\nc one\n1 c a comment 5 0\n-2 0\nc two\n2 3 0\n", "1 -2 0 2 3 0"},
      {"tokens as written, the closing 0 as 0", "p cnf 9 4\n+1 007 -0\n-03 00\n2 +0\n0\n",
       "+1 007 0 -03 0 2 0 0"},
      {"what follows the last declared clause", "p cnf 3 1\n1 0\n2 3 0\n%\n0\n", "1 0"},
      {"fewer clauses than declared", "p cnf 3 3\n1 0\n2 0\n", "1 0 2 0"},
      {"no clause", "p cnf 0 0\n", ""},
      {"no line break at the end", "p cnf 2 1\n1 2 0", "1 2 0"},
      {"a header with a third number is weighted", "p cnf 3 1 9\n9 1 0\n", std::nullopt},
      {"p wcnf", "p wcnf 3 2 9\n9 1 0\n3 -1 2 0\n", std::nullopt},
      {"the 2022 format", "h 1 0\n3 -1 2 0\n", std::nullopt},
  };
  return cases;
}

TEST(InstanceHash, IsTheMd5OfTheClauseText) {
  for (const hash_case &c : hash_cases()) {
    SCOPED_TRACE(c.name);
    const std::string expected = c.hashed ? md5sum_of(*c.hashed) : "";
    // Read whole, and a few bytes a refill.
    for (size_t step : {size_t(1) << 20, size_t(1), size_t(3)}) {
      trickle_source source(c.text, step);
      const read_report r = read_hashed(source);
      ASSERT_EQ(r.outcome, read_report::ok) << r.message;
      EXPECT_EQ(r.hash, expected) << "step " << step;
    }
    // Without being asked for it, none.
    EXPECT_EQ(read_text(c.text).hash, "");
  }
}

TEST(InstanceHash, AFailedReadHasNone) {
  memory_source source("p cnf 3 2\n1 x 0\n", 16);
  const read_report r = read_hashed(source);
  EXPECT_EQ(r.outcome, read_report::bad_input);
  EXPECT_EQ(r.hash, "");
}

TEST(InstanceHash, ALargeFileIsReadInOnePartForIt) {
  // Large enough to be read in two parts without a hash; the second part's
  // text must be in the hash too.
  std::string text = "p cnf 1000 400000\n", hashed;
  for (int c = 0; c < 400000; c++) {
    const std::string clause =
        std::to_string(c % 1000 + 1) + " -" + std::to_string((c * 7) % 1000 + 1) + " 0";
    text += clause + (c % 5 == 0 ? "\nc note\n" : "\n");
    hashed += (c ? " " : "") + clause;
  }
  input_split split;
  split.min_bytes = 0;
  split.open_at = [&text](uint64_t offset) -> std::unique_ptr<byte_source> {
    return std::make_unique<memory_source>(text.data() + offset, text.size() - offset);
  };
  memory_source source(text.data(), text.size());
  const read_report r = read_hashed(source, text.size(), &split);
  ASSERT_EQ(r.outcome, read_report::ok) << r.message;
  EXPECT_EQ(r.hash, md5sum_of(hashed));
  // The values are those of the read in two parts.
  const std::vector<int> hashed_values = values();
  ASSERT_EQ(read_split(text, 0).outcome, read_report::ok);
  EXPECT_EQ(values(), hashed_values);
}

// The hash of the tool's --hash line on path ("" for none), and whether the
// run printed that line alone on standard error.
std::string tool_hash(const std::string &path, const temp_dir &tmp, bool *alone) {
  const run_result r = run_initpro({"--hash", path, tmp.file("out.sol")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string hash;
  size_t lines = 0;
  for (const std::string &line : lines_of(r.err)) {
    if (line.rfind("c warning: ", 0) == 0)
      continue;
    lines++;
    if (line.rfind("c hash: ", 0) == 0)
      hash = line.substr(8);
  }
  *alone = lines == 1;
  return hash == "none" ? "" : hash;
}

TEST(InstanceHash, TheToolTheLibraryAndTheCompressedTwinsAgree) {
  INSTANCES_OR_SKIP(dir);
  temp_dir tmp;
  size_t hashed = 0;
  for (const char *sub : {"cnf", "wcnf-old", "wcnf-new", "compressed"}) {
    for (const std::string &name : files_in(dir + "/" + sub)) {
      const std::string path = dir + "/" + sub + "/" + name;
      SCOPED_TRACE(path);
      const std::unique_ptr<initpro_result, void (*)(initpro_result *)> r(
          initpro_propagate_file_with(path.c_str(), INITPRO_KEEP_HASH),
          initpro_result_free);
      if (initpro_result_status(r.get()) != INITPRO_OK)
        continue; // a file the tool rejects, which has no hash to give
      bool alone = false;
      const std::string hash = tool_hash(path, tmp, &alone);
      EXPECT_TRUE(alone);
      EXPECT_EQ(initpro_result_hash(r.get()), hash);
      initpro_stats stats;
      ASSERT_GT(initpro_result_stats(r.get(), &stats, sizeof stats), 0u);
      const bool plain = std::string(stats.kind).rfind("cnf", 0) == 0;
      EXPECT_EQ(hash.size(), plain ? 32u : 0u);
      const std::unique_ptr<initpro_result, void (*)(initpro_result *)> unasked(
          initpro_propagate_file(path.c_str()), initpro_result_free);
      EXPECT_STREQ(initpro_result_hash(unasked.get()), "");
      if (std::string(sub) != "cnf")
        continue;
      hashed++;
      // Its compressed twins, from a file and from memory.
      for (const char *packer : {"gzip", "bzip2", "xz", "zstd -q"}) {
        const std::string twin = tmp.file("twin");
        ASSERT_EQ(
            run_shell(std::string(packer) + " -c '" + path + "' > '" + twin + "'").status,
            0);
        bool twin_alone = false;
        EXPECT_EQ(tool_hash(twin, tmp, &twin_alone), hash) << packer;
        const std::string bytes = read_file(twin);
        const std::unique_ptr<initpro_result, void (*)(initpro_result *)> from_memory(
            initpro_propagate_buffer_with(bytes.data(), bytes.size(), "twin",
                                          INITPRO_KEEP_HASH),
            initpro_result_free);
        EXPECT_EQ(initpro_result_hash(from_memory.get()), hash) << packer;
      }
    }
  }
  EXPECT_GE(hashed, 10u);
}

TEST(InstanceHash, StatsShowItWhereAskedFor) {
  temp_dir tmp;
  const std::string plain = "p cnf 3 2\n1 -2 0\n2 3 0\n";
  const struct {
    std::string text;
    std::vector<std::string> options;
    const char *shown; // the hash line's value, "digest" for the MD5; nullptr: none
  } runs[] = {
      {plain, {"--stats"}, nullptr},
      {plain, {"--stats", "--hash"}, "digest"},
      {"p wcnf 3 1 9\n9 1 0\n", {"--hash", "--stats"}, "none"},
  };
  for (const auto &run : runs) {
    const solved_file solved = solve_file(tmp, run.text, run.options);
    ASSERT_EQ(solved.run.status, 0) << solved.run.out;
    const auto lines = stats_lines(solved.run.err);
    ASSERT_TRUE(lines.count("variables")); // the --stats lines are there
    if (!run.shown) {
      EXPECT_EQ(lines.count("hash"), 0u);
      continue;
    }
    ASSERT_TRUE(lines.count("hash"));
    EXPECT_EQ(lines.at("hash"),
              std::string(run.shown) == "digest" ? md5sum_of("1 -2 0 2 3 0") : run.shown);
  }
}

TEST(InstanceHash, TheLibraryFlag) {
  const std::string text = "p cnf 3 2\n1 -2 0\n2 3 0\n";
  const auto call = [&](unsigned flags) {
    return std::unique_ptr<initpro_result, void (*)(initpro_result *)>(
        initpro_propagate_buffer_with(text.data(), text.size(), nullptr, flags),
        initpro_result_free);
  };
  EXPECT_EQ(initpro_result_hash(call(INITPRO_KEEP_HASH).get()),
            md5sum_of("1 -2 0 2 3 0"));
  // With the other flags, and their outputs as without it.
  const auto both =
      call(INITPRO_KEEP_HASH | INITPRO_KEEP_REDUCED | INITPRO_KEEP_PROOF_DRAT);
  EXPECT_EQ(initpro_result_hash(both.get()), md5sum_of("1 -2 0 2 3 0"));
  EXPECT_EQ(initpro_reduced_held(both.get()), 1);
  EXPECT_STREQ(initpro_result_hash(call(0).get()), "");
  EXPECT_EQ(initpro_result_status(call(32u).get()), INITPRO_BAD_ARGUMENT);
  EXPECT_STREQ(initpro_result_hash(call(32u).get()), "");
  EXPECT_STREQ(initpro_result_hash(nullptr), "");
  // A builder's instance is a weighted one: no hash.
  std::unique_ptr<initpro_builder, void (*)(initpro_builder *)> b(initpro_builder_new(),
                                                                  initpro_builder_free);
  const int32_t lit = 1;
  ASSERT_EQ(initpro_builder_add(b.get(), 1, &lit, 1), INITPRO_OK);
  const std::unique_ptr<initpro_result, void (*)(initpro_result *)> built(
      initpro_propagate_builder_with(b.get(), INITPRO_KEEP_HASH), initpro_result_free);
  EXPECT_EQ(initpro_result_status(built.get()), INITPRO_OK);
  EXPECT_STREQ(initpro_result_hash(built.get()), "");
}

} // namespace
