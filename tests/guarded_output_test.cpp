// The guards of the outputs on the tool and in the C library: a file a
// user's mistake points an output at is kept byte for byte unless forced,
// the instance is never written, and what is the output's own is replaced.
// The Python module's and the batch's guards stand on these calls
// (python/tests).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "lib/initpro.h"
#include "solution_line.h"
#include "test_util.h"

namespace {

// Checks which existing files an output call may replace, by building a small folder, making the
// call, and comparing status, message and file contents afterwards. The library tests propagate an
// instance into a result held by a freeing pointer, so that an early return from a failed
// assertion still releases it, then hand it to a writer. A check-only call is tried on similar
// files without writing, and the tool tests run the program itself on the same kinds of mistake.
// Tables of cases drive much of it; the looped ones that write make a new folder per case, so no
// case sees another's files.
struct result_free {
  void operator()(initpro_result *r) const { initpro_result_free(r); }
};
using result_ptr = std::unique_ptr<initpro_result, result_free>;

// Unit propagation fixes the whole instance: 1 is true, so the clause -1 2 forces 2, and -2 3 then
// forces 3. The solution values expected below are therefore "1 1 1 ".
const std::string instance = "p cnf 3 3\n1 0\n-1 2 0\n-2 3 0\n";
// A one-line file that is a solution line and a 2022 instance at once.
const std::string one_line_instance = "1 1 2 0 \n";
// Used under a .txt name, so a refusal of it must come from what it holds and not from its name.
const std::string notes = "notes of a run\n";

// What the file at a path was before a write, and what it must be after.
struct file_before {
  std::string name;  // in the test's folder
  // The bytes "FROM-FIRST" are a marker, not contents: the test swaps them for a reduced instance
  // written on the spot. For link.cnf the field is not used, as a link is made instead of a file.
  std::string bytes; // "" and absent: no file there
  bool absent = false;
};

// A write and what it must come to.
struct write_case {
  std::string what;
  file_before before;
  // Which call: 's' initpro_result_write_solution, 'r' _write_reduced_with,
  // 't' initpro_write_output of a table.
  char call;
  // Either 0 or INITPRO_WRITE_FORCE. Force turns INITPRO_REFUSED into INITPRO_OK, but leaves
  // INITPRO_NAMES_INPUT as it is.
  unsigned flags;
  initpro_status status;
  std::string message_part; // found in the message; "" for INITPRO_OK
};

// Needs in.cnf to be in dir already. It propagates that file, writes the reduced instance to
// first-reduced.cnf and reads it back, so the file stays behind in the folder. A second call in
// the same folder replaces the first one's file without force, which works because that file is
// the output's own.
std::string reduced_of_instance(const temp_dir &dir) {
  result_ptr r(
      initpro_propagate_file_with(dir.file("in.cnf").c_str(), INITPRO_KEEP_REDUCED));
  char message[512];
  const std::string path = dir.file("first-reduced.cnf");
  // EXPECT and not ASSERT, because an ASSERT returns without a value, which does not compile in a
  // function that returns a string.
  EXPECT_EQ(initpro_result_write_reduced(r.get(), path.c_str(), message, sizeof message),
            INITPRO_OK)
      << message;
  return read_file(path);
}

// Takes each case through the same steps: set up the folder, list its files, propagate in.cnf,
// make the one write, then check either that nothing changed or that the output holds exactly the
// new contents.
TEST(LibraryGuards, KeepWhatIsNotTheOutputsOwnUnlessForced) {
  const std::string table = "path,outcome,message,warnings,kind\n";
  // Neighbouring rows differ in one thing to show which rule decides. other.cnf holds the same
  // bytes as in.cnf but is refused as foreign, not as the input, so equal contents do not make a
  // file the instance. An empty file is replaced as empty.sol but kept as empty.cnf.xz, and a real
  // table is kept as keep.cnf. The name rule does not bind the reduced instance, which may replace
  // its own kind at reduced.cnf.
  const std::vector<write_case> cases = {
      {"the instance as the solution",
       {"in.cnf", instance},
       's',
       0,
       INITPRO_NAMES_INPUT,
       "the solution path names the instance file"},
      {"the instance as the solution, forced",
       {"in.cnf", instance},
       's',
       INITPRO_WRITE_FORCE,
       INITPRO_NAMES_INPUT,
       "which the solution would overwrite"},
      {"the instance as the reduced instance, forced",
       {"in.cnf", instance},
       'r',
       INITPRO_WRITE_FORCE,
       INITPRO_NAMES_INPUT,
       "the reduced instance path names the instance file"},
      {"a link to the instance",
       {"link.cnf", ""},
       'r',
       0,
       INITPRO_NAMES_INPUT,
       "names the instance file"},
      {"notes as the solution",
       {"notes.txt", notes},
       's',
       0,
       INITPRO_REFUSED,
       "this file holds something other than a solution, so it is kept"},
      {"notes as the reduced instance",
       {"notes.txt", notes},
       'r',
       0,
       INITPRO_REFUSED,
       "something other than a reduced instance that initPro wrote"},
      {"notes as a table",
       {"notes.txt", notes},
       't',
       0,
       INITPRO_REFUSED,
       "something other than a table that initpro-batch wrote"},
      {"another instance as the reduced instance",
       {"other.cnf", instance},
       'r',
       0,
       INITPRO_REFUSED,
       "so it is kept"},
      {"a one-line instance as the solution",
       {"one.wcnf", one_line_instance},
       's',
       0,
       INITPRO_REFUSED,
       "this file has the name of an instance, so it is kept"},
      {"an empty file named as an instance",
       {"empty.cnf.xz", ""},
       's',
       0,
       INITPRO_REFUSED,
       "the name of an instance"},
      {"a table named as an instance",
       {"keep.cnf", table},
       't',
       0,
       INITPRO_REFUSED,
       "the name of an instance"},
      {"notes as the solution, forced",
       {"notes.txt", notes},
       's',
       INITPRO_WRITE_FORCE,
       INITPRO_OK,
       ""},
      {"a one-line instance, forced",
       {"one.wcnf", one_line_instance},
       's',
       INITPRO_WRITE_FORCE,
       INITPRO_OK,
       ""},
      {"a solution over a solution", {"old.sol", "0 2 2 2 "}, 's', 0, INITPRO_OK, ""},
      {"an empty file as the solution", {"empty.sol", ""}, 's', 0, INITPRO_OK, ""},
      {"nothing there yet", {"new.sol", "", true}, 's', 0, INITPRO_OK, ""},
      {"a table over a table", {"t.csv", table}, 't', 0, INITPRO_OK, ""},
      {"a JSON lines table",
       {"t.jsonl", "{\"path\": \"a.cnf\"}\n"},
       't',
       0,
       INITPRO_OK,
       ""},
      {"a reduced instance at a .cnf path",
       {"reduced.cnf", "FROM-FIRST"},
       'r',
       0,
       INITPRO_OK,
       ""},
  };
  for (const write_case &c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    // Comes first because the link points at it, the propagation reads it and reduced_of_instance
    // needs it. Where the case's own file is in.cnf, the write below puts the same bytes there
    // again.
    write_file(dir.file("in.cnf"), instance);
    const std::string path = dir.file(c.before.name);
    std::string before = c.before.bytes;
    if (before == "FROM-FIRST")
      before = reduced_of_instance(dir);
    // The target is relative, so it resolves within the link's own folder, to the instance just
    // written.
    if (c.before.name == "link.cnf")
      ASSERT_EQ(symlink("in.cnf", path.c_str()), 0);
    else if (!c.before.absent)
      write_file(path, before);
    // Listed after the setup, since reduced_of_instance may have added first-reduced.cnf, and
    // before the write, so that a temporary file left by a refused write shows up as a difference.
    const std::vector<std::string> files = all_files_in(dir.path());
    result_ptr r(
        initpro_propagate_file_with(dir.file("in.cnf").c_str(), INITPRO_KEEP_REDUCED));
    ASSERT_EQ(initpro_result_status(r.get()), INITPRO_OK);
    char message[1024];
    initpro_status status = INITPRO_OK;
    switch (c.call) {
    case 's':
      // The 7 becomes the first number of the solution line, which is why the check after a
      // successful write expects "7 1 1 1 ".
      status = initpro_result_write_solution(r.get(), path.c_str(), 7, c.flags, message,
                                             sizeof message);
      break;
    case 'r':
      status = initpro_result_write_reduced_with(r.get(), path.c_str(), c.flags, message,
                                                 sizeof message);
      break;
    // Stands for 't'. A table is written from the caller's bytes, so the result r plays no part in
    // it.
    default:
      status = initpro_write_output(path.c_str(), INITPRO_OUTPUT_TABLE, table.data(),
                                    table.size(), c.flags, message, sizeof message);
    }
    EXPECT_EQ(status, c.status) << message;
    // Checked for refused and successful writes alike, so a write that went through the link to
    // the instance would be caught here.
    EXPECT_EQ(read_file(dir.file("in.cnf")), instance);
    if (c.status != INITPRO_OK) {
      EXPECT_NE(std::string(message).find(c.message_part), std::string::npos) << message;
      // Searching backwards from position 0 can only match at the start, so this asks that the
      // message begin with the path as the caller gave it, which for the link is the link's path
      // and not its target's.
      EXPECT_EQ(std::string(message).rfind(path + ": ", 0), 0u) << message;
      // For the link, before is empty while reading the path gives the instance's text; the check
      // of in.cnf above covers that case.
      if (c.before.name != "link.cnf") {
        EXPECT_EQ(read_file(path), before);
      }
      EXPECT_EQ(all_files_in(dir.path()), files) << "no file left beside it";
      continue;
    }
    EXPECT_STREQ(message, "");
    const std::string after = read_file(path);
    if (c.call == 's') {
      EXPECT_EQ(after, "7 1 1 1 ");
    } else if (c.call == 't') {
      EXPECT_EQ(after, table);
    } else {
      // Runs the propagation again and writes to first-reduced.cnf, so the expected text comes
      // from a separate write of the same instance.
      EXPECT_EQ(after, reduced_of_instance(dir));
    }
  }
}

// Asks for the verdict alone, without a write, and expects the statuses the writers give for such
// files, then confirms that the files are still as they were.
TEST(LibraryGuards, CheckOutputAsTheWritersDecide) {
  temp_dir dir;
  write_file(dir.file("notes.txt"), notes);
  write_file(dir.file("one.wcnf"), one_line_instance);
  write_file(dir.file("ok.sol"), "0 1 ");
  char message[512];
  struct check_case {
    std::string name;
    int kind;
    unsigned flags;
    initpro_status status;
  };
  // ok.sol passes as a solution with flags 0, so in the last two rows only the flag value 4 or the
  // kind 7 can be the cause of INITPRO_BAD_ARGUMENT. missing.csv is deliberately not created: a
  // path with no file is free to use.
  const std::vector<check_case> cases = {
      {"notes.txt", INITPRO_OUTPUT_SOLUTION, 0, INITPRO_REFUSED},
      {"notes.txt", INITPRO_OUTPUT_TABLE, 0, INITPRO_REFUSED},
      {"notes.txt", INITPRO_OUTPUT_TABLE, INITPRO_WRITE_FORCE, INITPRO_OK},
      {"one.wcnf", INITPRO_OUTPUT_SOLUTION, 0, INITPRO_REFUSED},
      {"one.wcnf", INITPRO_OUTPUT_TABLE, 0, INITPRO_REFUSED},
      {"ok.sol", INITPRO_OUTPUT_SOLUTION, 0, INITPRO_OK},
      {"ok.sol", INITPRO_OUTPUT_REDUCED, 0, INITPRO_REFUSED},
      {"missing.csv", INITPRO_OUTPUT_TABLE, 0, INITPRO_OK},
      {"ok.sol", INITPRO_OUTPUT_SOLUTION, 4, INITPRO_BAD_ARGUMENT},
      {"ok.sol", 7, 0, INITPRO_BAD_ARGUMENT},
  };
  for (const check_case &c : cases) {
    SCOPED_TRACE(c.name + " as output " + std::to_string(c.kind));
    EXPECT_EQ(initpro_check_output(dir.file(c.name).c_str(), c.kind, c.flags, message,
                                   sizeof message),
              c.status)
        << message;
  }
  EXPECT_EQ(initpro_check_output("-", INITPRO_OUTPUT_TABLE, 0, message, sizeof message),
            INITPRO_BAD_ARGUMENT);
  EXPECT_EQ(
      initpro_check_output(nullptr, INITPRO_OUTPUT_TABLE, 0, message, sizeof message),
      INITPRO_BAD_ARGUMENT);
  // One of the checks above approved notes.txt under force; even then the call must leave the
  // contents alone.
  EXPECT_EQ(read_file(dir.file("notes.txt")), notes);
  EXPECT_EQ(read_file(dir.file("one.wcnf")), one_line_instance);
}

// Covers calls that fail for what they are given rather than for the file at the path: no reduced
// instance kept, no solution to write, a negative number for the line, or "-" as the path.
TEST(LibraryGuards, WritingNeedsSomethingToWrite) {
  temp_dir dir;
  write_file(dir.file("in.cnf"), instance);
  // Propagated without INITPRO_KEEP_REDUCED, so it can give a solution but has no reduced instance
  // to write.
  result_ptr plain(initpro_propagate_file(dir.file("in.cnf").c_str()));
  // The 14 is the length of the text, 10 bytes of header line and 4 of clause. The clause names
  // variable 2 where the header declares 1, so the read fails and the result holds no solution.
  result_ptr broken(initpro_propagate_buffer("p cnf 1 1\n2 0\n", 14, nullptr));
  char message[512];
  const std::string out = dir.file("out.sol");
  EXPECT_EQ(initpro_result_write_reduced_with(plain.get(), out.c_str(), 0, message,
                                              sizeof message),
            INITPRO_BAD_ARGUMENT);
  EXPECT_EQ(initpro_result_write_solution(broken.get(), out.c_str(), 0, 0, message,
                                          sizeof message),
            INITPRO_BAD_ARGUMENT);
  EXPECT_EQ(initpro_result_write_solution(plain.get(), out.c_str(), -1, 0, message,
                                          sizeof message),
            INITPRO_BAD_ARGUMENT);
  EXPECT_EQ(
      initpro_result_write_solution(plain.get(), "-", 0, 0, message, sizeof message),
      INITPRO_BAD_ARGUMENT);
  // The failed calls above that were given this path must not have created it, not even empty.
  EXPECT_FALSE(file_exists(out));
  // From a buffer there is no instance file to keep; the guards still hold.
  result_ptr from_bytes(initpro_propagate_buffer(instance.data(), instance.size(), "x"));
  // in.cnf holds the very bytes of the buffer, yet the status is INITPRO_REFUSED and not
  // INITPRO_NAMES_INPUT, since this result was not read from that file.
  EXPECT_EQ(initpro_result_write_solution(from_bytes.get(), dir.file("in.cnf").c_str(), 0,
                                          0, message, sizeof message),
            INITPRO_REFUSED);
  EXPECT_EQ(read_file(dir.file("in.cnf")), instance);
}

// ----------------------------------------------------------------- the tool

TEST(ToolGuards, AFileNamedAsAnInstanceIsKeptUnlessForced) {
  struct name_case {
    std::string name;
    std::string bytes;
  };
  // The contents are solution lines or nothing, so it is the name that must decide. X.CNF shows
  // that case does not matter, and the .gz and .zst names that a compression suffix does not hide
  // the instance ending.
  const std::vector<name_case> cases = {
      {"one.wcnf", one_line_instance}, {"zero.cnf", "0 1 0 "},
      {"x.dimacs.gz", "0 1 0 "},       {"X.CNF", "0 2 "},
      {"empty.wcnf.zst", ""},
  };
  for (const name_case &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_file(dir.file("a.cnf"), instance);
    write_file(dir.file(c.name), c.bytes);
    run_result r = run_initpro({dir.file("a.cnf"), dir.file(c.name)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "c error: " + dir.file(c.name) +
                  ": this file has the name of an instance, so it is kept whatever "
                  "it holds (-f or --force replaces it anyway)\n");
    EXPECT_EQ(read_file(dir.file(c.name)), c.bytes);
    // The same command with -f, on the file the refused run left in place.
    r = run_initpro({"-f", dir.file("a.cnf"), dir.file(c.name)});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(values_of(read_file(dir.file(c.name))), "1 1 1 ");
  }
}

TEST(ToolGuards, ASolutionNamedOtherwiseAndAReducedCnfAreReplaced) {
  temp_dir dir;
  write_file(dir.file("a.cnf"), instance);
  write_file(dir.file("a.sol"), "0 2 2 2 ");
  // The first round meets an older solution and no reduced file; the second meets the first
  // round's own outputs. Both must succeed without -f.
  for (int round = 0; round < 2; round++) {
    run_result r = run_initpro(
        {"--reduced", dir.file("reduced.cnf"), dir.file("a.cnf"), dir.file("a.sol")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(values_of(read_file(dir.file("a.sol"))), "1 1 1 ");
  }
  // A reduced file is an instance: given as the solution, it is kept.
  const std::string reduced = read_file(dir.file("reduced.cnf"));
  // The file that --reduced could replace twice is refused once it stands in the solution's place:
  // what may be overwritten depends on the kind of output.
  run_result r = run_initpro({dir.file("a.cnf"), dir.file("reduced.cnf")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir.file("reduced.cnf")), reduced);
}

} // namespace
