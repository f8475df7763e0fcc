// Writing the solution without losing data: the instance is never
// overwritten, a regular file is replaced whole through a temporary file
// beside it or left exactly as it was, files that are not regular are written
// in place, and runs that write one path at the same time leave one run's
// whole line.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "output/output_file.h"
#include "output/quoted.h"
#include "test_util.h"

namespace {

// (x1) sets x2 and x3.
const std::string chain = "p cnf 3 3\n1 0\n-1 2 0\n-2 3 0\n";
const std::string chain_values = "1 1 1 ";

// Runs command in dir with sh; "$INITPRO" is the binary.
run_result shell_in(const temp_dir &dir, const std::string &command) {
  return run_shell("cd '" + dir.path() + "' && " + command);
}

bool starts_with(const std::string &s, const std::string &head) {
  return s.compare(0, head.size(), head) == 0;
}

struct stat status_of(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// ------------------------------------------------------- the instance itself

TEST(SolutionSameAsInstance, RefusedWithTheInstanceUntouched) {
  struct same_case {
    std::string name;
    std::string setup;   // shell commands run first in the folder
    std::string command; // run in the folder
    std::string shown;   // how the message names the solution path
    bool on_stdout;      // the message goes to standard output
  };
  const std::vector<same_case> cases = {
      {"the same path", "", "$INITPRO in.cnf in.cnf", "in.cnf", true},
      {"./ before the name", "", "$INITPRO in.cnf ./in.cnf", "./in.cnf", true},
      {"through the folder's own path", "", "$INITPRO in.cnf \"$PWD/in.cnf\"", "", true},
      {"a symbolic link", "ln -s in.cnf link.cnf", "$INITPRO in.cnf link.cnf", "link.cnf",
       true},
      {"a hard link", "ln in.cnf hard.cnf", "$INITPRO in.cnf hard.cnf", "hard.cnf", true},
      {"standard input read from it", "", "$INITPRO - in.cnf < in.cnf", "in.cnf", true},
      // The solution would go to standard output, so the message does not.
      {"standard output appended to it", "", "$INITPRO in.cnf - >> in.cnf", "<stdout>",
       false},
  };
  for (const same_case &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_file(dir.file("in.cnf"), chain);
    if (!c.setup.empty()) {
      ASSERT_EQ(shell_in(dir, c.setup).status, 0);
    }
    const std::vector<std::string> before = all_files_in(dir.path());
    run_result r = shell_in(dir, c.command);
    EXPECT_EQ(r.status, 1);
    const std::string &message = c.on_stdout ? r.out : r.err;
    EXPECT_TRUE(starts_with(message, "c error: " + c.shown)) << message;
    EXPECT_NE(message.find("the solution path names the instance file"),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line: " << message;
    EXPECT_EQ(read_file(dir.file("in.cnf")), chain);
    EXPECT_EQ(all_files_in(dir.path()), before);
  }
}

TEST(SolutionSameAsInstance, TwinsByContentAreNotTheSameFile) {
  temp_dir dir;
  write_file(dir.file("in.cnf"), chain);
  write_file(dir.file("copy.cnf"), chain);
  // Not the same file, but not a solution either: kept unless forced.
  run_result r = run_initpro({dir.file("in.cnf"), dir.file("copy.cnf")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("this file holds something other than a solution"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(dir.file("copy.cnf")), chain);
  r = run_initpro({"-f", dir.file("in.cnf"), dir.file("copy.cnf")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(values_of(read_file(dir.file("copy.cnf"))), chain_values);
  EXPECT_EQ(read_file(dir.file("in.cnf")), chain);
}

// The message for a file at the solution path that holds something else.
std::string kept(const std::string &path, const std::string &begins) {
  return "c error: " + path +
         ": this file holds something other than a solution, so it is kept: it begins " +
         begins + " (-f or --force replaces it anyway)\n";
}

std::string swapped(const std::string &path) {
  return "c error: " + path +
         ": this is a solution line, not an instance: are the two paths swapped?\n";
}

TEST(SolutionSameAsInstance, SwappedPathsAreRefused) {
  struct swap_case {
    std::string name;
    std::string setup;   // shell commands run first in the folder
    std::string command; // run in the folder
    int status;
    std::string out, err;
    std::string solved;       // the file that holds the solution afterwards, or ""
    bool values_only = false; // out is a solution line: compare its values
  };
  // The folder holds v.cnf and w.cnf, two instances, and solution lines in
  // the forms a user may have them.
  const std::string v_begins = quoted(chain, false);
  std::vector<swap_case> cases = {
      {"a trailing line break", "", "$INITPRO nl.sol v.cnf", 1, swapped("nl.sol"), "",
       ""},
      {"CR LF", "", "$INITPRO crlf.sol v.cnf", 1, swapped("crlf.sol"), "", ""},
      {"CR LF and blanks", "", "$INITPRO tail.sol v.cnf", 1, swapped("tail.sol"), "", ""},
      // Read as instances, these succeed: the instance given second is what
      // keeps itself.
      {"a leading blank", "", "$INITPRO blank.sol v.cnf", 1, kept("v.cnf", v_begins), "",
       ""},
      {"gzip-compressed", "", "$INITPRO sol.gz v.cnf", 1, kept("v.cnf", v_begins), "",
       ""},
      {"a minisat result file", "", "$INITPRO minisat.out v.cnf", 1,
       kept("v.cnf", v_begins), "", ""},
      {"the model alone", "", "$INITPRO model.txt v.cnf", 1, kept("v.cnf", v_begins), "",
       ""},
      {"on standard input", "", "$INITPRO - v.cnf < nl.sol", 1, kept("v.cnf", v_begins),
       "", ""},
      {"a glob of two instances", "", "$INITPRO *.cnf", 1, kept("w.cnf", v_begins), "",
       ""},
      {"a glob of three instances", "cp v.cnf x.cnf", "$INITPRO *.cnf", 1,
       kept("w.cnf", v_begins),
       "c warning: the arguments after the two paths are ignored: 'x.cnf'\n", ""},
      {"-f replaces an instance", "", "$INITPRO -f v.cnf w.cnf", 0, "", "", "w.cnf"},
      {"--force too", "", "$INITPRO --force v.cnf w.cnf", 0, "", "", "w.cnf"},
      {"-f keeps the swapped-paths guard", "", "$INITPRO -f nl.sol v.cnf", 1,
       swapped("nl.sol"), "", ""},
      {"an empty file is replaced", ": > out.sol", "$INITPRO v.cnf out.sol", 0, "", "",
       "out.sol"},
      {"a previous solution is replaced", "", "$INITPRO v.cnf nl.sol", 0, "", "",
       "nl.sol"},
      {"a previous solution with CR LF", "", "$INITPRO v.cnf crlf.sol", 0, "", "",
       "crlf.sol"},
      {"a minisat result file is kept", "", "$INITPRO v.cnf minisat.out", 1,
       kept("minisat.out", "'SAT\\x0a1 2 3 0\\x0a'"), "", ""},
      {"a long first line is cut", "", "$INITPRO v.cnf long.txt", 1,
       kept("long.txt", "'" + repeat("1 ", 20) + "...'"), "", ""},
      {"a leading blank is no solution", "", "$INITPRO v.cnf blank.sol", 1,
       kept("blank.sol", "' 0 1 1 1 '"), "", ""},
      {"a compressed file is kept", "", "$INITPRO v.cnf sol.gz", 1, "", "", ""},
      {"a broken instance over an instance fails first on the output", "",
       "$INITPRO bad.txt v.cnf", 1, kept("v.cnf", v_begins), "", ""},
  };
  // Solution lines as the tool writes them. Read as instances without a
  // header, the first two would succeed: "0 1 0 2 0 " is (x1) of weight 0
  // and an empty clause of weight 2, so the run would replace the instance.
  for (const std::string line : {"0 1 0 2 0 ", "0 0 ", "0 ", "17 2 2 1 "})
    cases.push_back({"'" + line + "'", "printf '" + line + "' > line.sol",
                     "$INITPRO line.sol v.cnf", 1, swapped("line.sol"), "", ""});
  cases.push_back(
      {"40000 values", "", "$INITPRO wide.sol v.cnf", 1, swapped("wide.sol"), "", ""});
  // The guard reads a short head first and goes on only while it keeps to
  // the form: the head may end inside a field, and what breaks the form may
  // come after it.
  cases.push_back({"40000 values after a two-digit time", "", "$INITPRO odd.sol v.cnf", 1,
                   swapped("odd.sol"), "", ""});
  cases.push_back({"40000 values, then a letter", "", "$INITPRO late.txt v.cnf", 1,
                   kept("v.cnf", v_begins), "", ""});
  // What only resembles one is read as an instance.
  // (It reads with the warning of a headerless file with no 'h' clause.)
  cases.push_back(
      {"no space after the last value", "printf '0 1 0 2 0\\n' > near.txt",
       "$INITPRO near.txt -", 0, "1 ",
       "c warning: near.txt:1: there is no header line, so the clauses are "
       "read as weighted ones without a header, where each begins with 'h' "
       "(hard) or its weight, but no clause begins with 'h', and the weight 0 "
       "on line 1 is below 1: a plain CNF needs its header line, 'p cnf "
       "VARIABLES CLAUSES'\n",
       "", true});
  for (const swap_case &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_file(dir.file("v.cnf"), chain);
    write_file(dir.file("w.cnf"), chain);
    write_file(dir.file("bad.txt"), "p cnf 2 1\nx 0\n");
    write_file(dir.file("nl.sol"), "0 1 1 1 \n");
    write_file(dir.file("crlf.sol"), "0 1 1 1 \r\n");
    write_file(dir.file("tail.sol"), "0 1 1 1 \t \r\n\n");
    write_file(dir.file("blank.sol"), " 0 1 1 1 ");
    write_file(dir.file("minisat.out"), "SAT\n1 2 3 0\n");
    write_file(dir.file("model.txt"), "1 2 3 0\n");
    write_file(dir.file("long.txt"), repeat("1 ", 30) + "0\n");
    write_file(dir.file("wide.sol"), "0 " + repeat("1 ", 40000));
    write_file(dir.file("odd.sol"), "17 " + repeat("1 ", 40000));
    write_file(dir.file("late.txt"), "0 " + repeat("1 ", 40000) + "x\n");
    ASSERT_EQ(shell_in(dir, "printf '0 1 1 1 ' | gzip -n > sol.gz").status, 0);
    if (!c.setup.empty()) {
      ASSERT_EQ(shell_in(dir, c.setup).status, 0);
    }
    std::vector<std::pair<std::string, std::string>> before;
    for (const std::string &name : all_files_in(dir.path()))
      before.push_back({name, read_file(dir.file(name))});
    const run_result r = shell_in(dir, c.command);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.command == "$INITPRO v.cnf sol.gz") {
      const std::string gz = read_file(dir.file("sol.gz"));
      EXPECT_EQ(r.out, kept("sol.gz", quoted(gz.substr(0, 40), gz.size() > 40)));
    } else if (c.values_only) {
      EXPECT_EQ(values_of(r.out), c.out);
    } else {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.err, c.err);
    // Nothing lost: every file keeps its bytes but the one solved.
    std::vector<std::string> names;
    for (const auto &file : before) {
      names.push_back(file.first);
      if (file.first == c.solved) {
        EXPECT_EQ(values_of(read_file(dir.file(file.first))), chain_values);
      } else {
        EXPECT_EQ(read_file(dir.file(file.first)), file.second) << file.first;
      }
    }
    EXPECT_EQ(all_files_in(dir.path()), names);
  }
}

// A line of many blocks: each variable's field is where it belongs, whatever
// block it falls in, to a new file and over the solution of the run before.
TEST(SolutionWritten, ALongLineHoldsEveryValueInPlace) {
  // Variable v is set true when v % 3 == 0, false when v % 3 == 1, and left
  // open otherwise; 100,000 variables take three blocks and a part.
  constexpr int vars = 100000;
  std::string text =
      "p cnf " + std::to_string(vars) + " " + std::to_string(vars - vars / 3) + "\n";
  std::string want;
  for (int v = 1; v <= vars; v++) {
    if (v % 3 != 2)
      text += (v % 3 == 0 ? "" : "-") + std::to_string(v) + " 0\n";
    want += v % 3 == 0 ? "1 " : v % 3 == 1 ? "0 " : "2 ";
  }
  temp_dir dir;
  write_file(dir.file("in.cnf"), text);
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run == 0 ? "a new file" : "over the last run's solution");
    const run_result r = run_initpro({dir.file("in.cnf"), dir.file("out.sol")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string line = read_file(dir.file("out.sol"));
    EXPECT_EQ(solution_fault(line, vars), "");
    EXPECT_EQ(values_of(line), want) << values_difference(values_of(line), want);
  }
}

// ------------------------------------------------ replacing a regular file

TEST(SolutionReplaced, ModeLinksAndNothingLeftBeside) {
  struct replace_case {
    std::string name;
    std::string setup;       // shell commands run first in the folder
    std::string umask;       // for the run
    std::string path;        // the solution path given
    std::string holder;      // the file that must hold the line
    mode_t mode;             // the holder's permission bits afterwards
    bool replaces;           // the holder existed: its inode must change
    std::string still_links; // a path that must still be a symbolic link, or ""
  };
  const std::vector<replace_case> cases = {
      {"a new file, umask 022", "", "022", "sol.txt", "sol.txt", 0644, false, ""},
      {"a new file, umask 077", "", "077", "sol.txt", "sol.txt", 0600, false, ""},
      {"a new file, umask 0", "", "0", "sol.txt", "sol.txt", 0666, false, ""},
      {"an existing file keeps 0640", "printf '0 2 2 2 ' > sol.txt; chmod 640 sol.txt",
       "077", "sol.txt", "sol.txt", 0640, true, ""},
      {"an existing file keeps 0604", "printf '0 2 2 2 ' > sol.txt; chmod 604 sol.txt",
       "022", "sol.txt", "sol.txt", 0604, true, ""},
      {"a link to a file",
       "printf '0 2 ' > real.txt; chmod 660 real.txt; ln -s real.txt ln", "022", "ln",
       "real.txt", 0660, true, "ln"},
      {"a link into another folder",
       "mkdir sub; printf '0 2 \\n' > sub/real.txt; ln -s sub/real.txt ln", "022", "ln",
       "sub/real.txt", 0644, true, "ln"},
      {"a chain of links", "printf '0 2 2 2 \\r\\n' > c; ln -s c b; ln -s b a", "022",
       "a", "c", 0644, true, "a"},
      {"a link to nothing yet", "mkdir sub; ln -s sub/new.txt ln", "022", "ln",
       "sub/new.txt", 0644, false, "ln"},
  };
  for (const replace_case &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_file(dir.file("in.cnf"), chain);
    if (!c.setup.empty()) {
      ASSERT_EQ(shell_in(dir, c.setup).status, 0);
    }
    ino_t old_inode = 0;
    if (c.replaces) {
      old_inode = status_of(dir.file(c.holder)).st_ino;
    }
    run_result r = shell_in(dir, "umask " + c.umask + "; $INITPRO in.cnf " + c.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");
    const std::string line = read_file(dir.file(c.holder));
    EXPECT_EQ(values_of(line), chain_values) << line;
    const struct stat st = status_of(dir.file(c.holder));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (c.replaces) {
      EXPECT_NE(st.st_ino, old_inode) << "rewritten in place";
    }
    if (!c.still_links.empty()) {
      EXPECT_TRUE(S_ISLNK(status_of(dir.file(c.still_links)).st_mode));
    }
    for (const std::string &folder : {dir.path(), dir.file("sub")}) {
      for (const std::string &name : all_files_in(folder)) {
        EXPECT_NE(name[0], '.') << "left behind: " << folder << "/" << name;
      }
    }
  }
}

// A solution line of 10,000 bytes: more than a file-size limit of one block.
const std::string wide = "p cnf 5000 1\n1 0\n";

TEST(SolutionReplaced, AFailedRunLeavesThePathAsItWas) {
  struct failing_case {
    std::string name;
    std::string before; // the bytes at sol.txt first; "" for no file
    std::string command;
    std::string error; // the start of the message on standard output
  };
  const std::string limited = "ulimit -f 1; $INITPRO wide.cnf sol.txt";
  const std::vector<failing_case> cases = {
      // A file-size limit is a failed write, not a signal in mid-write.
      {"file-size limit, old file", "0 2 2 \n", limited,
       "c error: sol.txt: cannot write the solution file: File too large"},
      {"file-size limit, no file", "", limited,
       "c error: sol.txt: cannot write the solution file: File too large"},
      {"broken instance", "0 2 2 \n", "$INITPRO bad.cnf sol.txt",
       "c error: bad.cnf:2: expected a literal"},
  };
  for (const failing_case &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_file(dir.file("wide.cnf"), wide);
    write_file(dir.file("bad.cnf"), "p cnf 2 1\nx 0\n");
    if (!c.before.empty()) {
      write_file(dir.file("sol.txt"), c.before);
      chmod(dir.file("sol.txt").c_str(), 0600);
    }
    const std::vector<std::string> before = all_files_in(dir.path());
    run_result r = shell_in(dir, c.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.out, c.error)) << r.out << r.err;
    EXPECT_EQ(all_files_in(dir.path()), before);
    if (!c.before.empty()) {
      EXPECT_EQ(read_file(dir.file("sol.txt")), c.before);
      EXPECT_EQ(status_of(dir.file("sol.txt")).st_mode & 0777, 0600u);
    }
  }
}

// What runs a command as a user whom permission bits stop: root may write
// any file, so as root the command runs as nobody.
std::string as_unprivileged() {
  return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
}

TEST(SolutionReplaced, AFileThatMayNotBeWrittenIsKept) {
  temp_dir dir;
  write_file(dir.file("in.cnf"), chain);
  write_file(dir.file("sol.txt"), "0 2 2 2 ");
  // The folder takes new files from anyone; the file may only be read.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.file("in.cnf").c_str(), 0644), 0);
  ASSERT_EQ(chmod(dir.file("sol.txt").c_str(), 0444), 0);
  run_result r = shell_in(dir, as_unprivileged() + "$INITPRO in.cnf sol.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "c error: sol.txt: cannot open the solution file: Permission denied\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir.file("sol.txt")), "0 2 2 2 ");
  EXPECT_EQ(all_files_in(dir.path()), (std::vector<std::string>{"in.cnf", "sol.txt"}));
}

TEST(SolutionReplaced, AFolderThatTakesNoNewFile) {
  struct folder_case {
    std::string name;
    bool exists;        // sol.txt is there first
    std::string before; // its bytes
    int status;
    std::string out, err;
    bool solved; // sol.txt holds the solution afterwards, in its own inode
  };
  const std::string in_place =
      "c warning: sol.txt: the folder . does not take a temporary file (Permission "
      "denied), so the solution file is written in place: a run that fails or is stopped "
      "while it writes may leave the file cut short\n";
  const std::vector<folder_case> cases = {
      {"a shorter solution over a longer one", true, "0 2 2 2 2 2 2 2 \n", 0, "",
       in_place, true},
      {"a longer solution over a shorter one", true, "0 2 ", 0, "", in_place, true},
      {"an empty file", true, "", 0, "", in_place, true},
      {"no file yet", false, "", 1,
       "c error: sol.txt: cannot open the solution file: cannot create a file in the "
       "folder "
       ".: Permission denied\n",
       "", false},
      {"a file that holds an instance", true, chain, 1,
       kept("sol.txt", quoted(chain, false)), "", false},
  };
  for (const folder_case &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_file(dir.file("in.cnf"), chain);
    if (c.exists)
      write_file(dir.file("sol.txt"), c.before);
    // Anyone may write the file, no one but its owner the folder.
    ASSERT_EQ(chmod(dir.file("in.cnf").c_str(), 0644), 0);
    if (c.exists) {
      ASSERT_EQ(chmod(dir.file("sol.txt").c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod(dir.path().c_str(), geteuid() == 0 ? 0755 : 0555), 0);
    const ino_t inode = c.exists ? status_of(dir.file("sol.txt")).st_ino : 0;
    const run_result r = shell_in(dir, as_unprivileged() + "$INITPRO in.cnf sol.txt");
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    if (c.solved) {
      EXPECT_EQ(values_of(read_file(dir.file("sol.txt"))), chain_values);
      EXPECT_EQ(status_of(dir.file("sol.txt")).st_ino, inode);
    } else if (c.exists) {
      EXPECT_EQ(read_file(dir.file("sol.txt")), c.before);
    }
    const std::vector<std::string> left =
        c.exists ? std::vector<std::string>{"in.cnf", "sol.txt"}
                 : std::vector<std::string>{"in.cnf"};
    EXPECT_EQ(all_files_in(dir.path()), left);
  }
}

TEST(SolutionReplaced, AnUncommittedFileLeavesNothing) {
  temp_dir dir;
  const std::string path = dir.file("sol.txt");
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "over an existing file" : "a new file");
    if (existed)
      write_file(path, "old\n");
    {
      output_file out("the solution file", tool_policy);
      std::string error;
      ASSERT_TRUE(out.open(path.c_str(), nullptr, &error)) << error;
      ASSERT_TRUE(out.write("0 1 ", 4, &error)) << error;
      // A temporary file takes the line, beside the path.
      EXPECT_EQ(all_files_in(dir.path()).size(), existed ? 2u : 1u);
      EXPECT_EQ(read_file(path), existed ? "old\n" : "");
    }
    EXPECT_EQ(all_files_in(dir.path()),
              existed ? std::vector<std::string>{"sol.txt"} : std::vector<std::string>{});
  }
}

// The name of the next file created in the folder watched by inotify_fd,
// or "" when none comes within a minute.
std::string next_created(int inotify_fd) {
  alignas(inotify_event) char events[4096];
  pollfd ready{inotify_fd, POLLIN, 0};
  if (poll(&ready, 1, 60000) != 1)
    return "";
  const ssize_t n = read(inotify_fd, events, sizeof events);
  if (n < ssize_t(sizeof(inotify_event)))
    return "";
  const inotify_event *event = reinterpret_cast<const inotify_event *>(events);
  return event->len > 0 ? event->name : "";
}

TEST(SolutionReplaced, ASignalWhileWritingRemovesTheTemporaryFile) {
  // A line of 2,000,000 bytes: long enough to stop the run while it writes.
  // The run is stopped as soon as its temporary file appears, signalled, and
  // let go: the signal must remove the file and end the run as it says.
  const std::string old_solution = "0 2 2 \n";
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    temp_dir dir;
    write_file(dir.file("wide.cnf"), "p cnf 1000000 1\n1 0\n");
    const std::string sol = dir.file("sol.txt");
    bool caught = false;
    // A run that ends before it is stopped is no test: try again.
    for (int attempt = 0; attempt < 20 && !caught; attempt++) {
      write_file(sol, old_solution);
      const int watch = inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
      const pid_t pid = start_initpro({dir.file("wide.cnf"), sol});
      const std::string created = next_created(watch);
      kill(pid, SIGSTOP);
      close(watch);
      ASSERT_EQ(created.rfind(".sol.txt.", 0), 0u) << created;
      struct stat st;
      caught = lstat(dir.file(created).c_str(), &st) == 0;
      if (caught)
        kill(pid, signal_number);
      kill(pid, SIGCONT);
      const int status = wait_initpro(pid);
      if (caught) {
        EXPECT_EQ(status, 128 + signal_number);
        EXPECT_EQ(read_file(sol), old_solution);
      } else {
        EXPECT_EQ(status, 0);
      }
      EXPECT_EQ(all_files_in(dir.path()),
                (std::vector<std::string>{"sol.txt", "wide.cnf"}));
    }
    EXPECT_TRUE(caught) << "no run was stopped while its temporary file existed";
  }
}

// -------------------------------------------------- files that are not regular

TEST(SolutionInPlace, FilesThatAreNotRegular) {
  temp_dir dir;
  const std::string in = dir.file("in.cnf");
  write_file(in, chain);

  // A FIFO: its reader gets the line.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string got;
  std::thread reader([&] { got = read_file(fifo); });
  run_result r = run_initpro({in, fifo});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(values_of(got), chain_values);
  EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));

  // /dev/stdout is standard output: the line there, messages elsewhere.
  r = run_initpro({"--stats", in, "/dev/stdout"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(values_of(r.out), chain_values);
  EXPECT_NE(r.err.find("c variables set true: 3"), std::string::npos) << r.err;

  r = run_initpro({in, "/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");

  // A solution on standard output that cannot be written is named <stdout>.
  r = run_shell("$INITPRO '" + in + "' - > /dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "c error: <stdout>: cannot write the solution file: No space left on "
                   "device\n");
  EXPECT_EQ(all_files_in(dir.path()), (std::vector<std::string>{"fifo", "in.cnf"}));
}

// ---------------------------------------------------- writers at the same time

// p cnf n n with the unit (v) or (-v) for every variable: every value is 1,
// or every value is 0.
std::string all_units(int n, bool positive) {
  std::string text = "p cnf " + std::to_string(n) + " " + std::to_string(n) + "\n";
  for (int v = 1; v <= n; v++)
    text += (positive ? "" : "-") + std::to_string(v) + " 0\n";
  return text;
}

TEST(SolutionConcurrentWriters, EachResultIsOneRunsWholeLine) {
  temp_dir dir;
  // Lines of different lengths and values: a mix of the two, or one cut
  // short by the other's truncation, is neither. The two instances hold as
  // many clauses, so that the runs reach their writes at about one time.
  const int long_n = 300000, short_n = 200000;
  write_file(dir.file("ones.cnf"), all_units(long_n, true));
  std::string zeros_text = all_units(short_n, false);
  zeros_text.replace(0, zeros_text.find('\n'),
                     "p cnf " + std::to_string(short_n) + " " + std::to_string(long_n));
  for (int v = short_n; v < long_n; v++)
    zeros_text += "-" + std::to_string(1 + v % short_n) + " 0\n";
  write_file(dir.file("zeros.cnf"), zeros_text);
  const std::string ones = repeat("1 ", size_t(long_n)),
                    zeros = repeat("0 ", size_t(short_n));
  auto whole = [&](const std::string &line) {
    const std::string values = values_of(line);
    return values == ones || values == zeros;
  };

  // Whoever looks at the path meanwhile sees one whole line too, never an
  // emptied or half-written file.
  const std::string sol = dir.file("sol.txt");
  write_file(sol, "0 " + ones);
  std::atomic<bool> done{false};
  std::atomic<int> looks{0}, broken{0};
  std::thread watcher([&] {
    while (!done) {
      if (!whole(read_file(sol)))
        broken++;
      looks++;
    }
  });
  int saw_ones = 0, saw_zeros = 0;
  constexpr int rounds = 12;
  for (int round = 0; round < rounds; round++) {
    const pid_t a = start_initpro({dir.file("ones.cnf"), sol});
    const pid_t b = start_initpro({dir.file("zeros.cnf"), sol});
    EXPECT_EQ(wait_initpro(a), 0);
    EXPECT_EQ(wait_initpro(b), 0);
    const std::string values = values_of(read_file(sol));
    EXPECT_TRUE(whole(read_file(sol)))
        << "round " << round << ": " << values.size() << " bytes";
    saw_ones += values == ones;
    saw_zeros += values == zeros;
  }
  done = true;
  watcher.join();
  EXPECT_EQ(saw_ones + saw_zeros, rounds);
  EXPECT_GT(looks, 0);
  EXPECT_EQ(broken, 0) << "of " << looks << " looks at the path";
  EXPECT_EQ(all_files_in(dir.path()),
            (std::vector<std::string>{"ones.cnf", "sol.txt", "zeros.cnf"}));
}

} // namespace
