/*
 * Starts the initPro binary in child processes, reads instances inside the test process, and
 * builds the instance text both are fed. A finished child is reported as one int, with death by a
 * signal folded in as 128 plus the signal number. The in-process readers clear the global tables
 * before reading, so values shows the state since the latest read. The shared instances are found
 * by listing candidate folders, one of them derived from git's remote, and taking the first that
 * exists. Random instances go from recipe to structure to text, and their randomness comes from
 * the caller's generator alone.
 */
#include "test_util.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fuzz_read.h"
#include "state/state.h"

temp_dir::temp_dir() {
  const char *base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so the
  // pattern is copied into a writable buffer with its own terminating zero.
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/initpro-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

temp_dir::~temp_dir() {
  // A failed removal is passed over, because an exception leaving a destructor would end the test
  // program.
  std::string cmd = "rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string read_file(const std::string &path) {
  // A file that cannot be opened reads as an empty string; use file_exists to tell it from an
  // empty file.
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

run_result run_initpro(const std::vector<std::string> &args,
                       const std::string &stdin_bytes,
                       const std::function<void()> &in_child) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err))
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must drop its copy of the write end in[1] above all: while it held that open, its
    // own standard input would never reach end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      close(fd);
    if (in_child)
      in_child();
    exec_initpro(args);
  }
  // The parent gives up the child's ends. If it kept out[1] or err[1], the reads below would never
  // return 0 and the loop would not finish.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child may exit before reading all its input. With SIGPIPE ignored, the write then fails with
  // an error instead of killing the test program. The setting stays in force after the return.
  signal(SIGPIPE, SIG_IGN);
  run_result r;
  size_t written = 0;
  // With nothing to send, closing at once gives the child end of file. From here on, in[1] == -1
  // means that input is finished.
  if (stdin_bytes.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  // Feed standard input and drain both outputs together, so that no pipe
  // fills up and stalls the child.
  bool out_open = true, err_open = true;
  while (out_open || err_open || in[1] >= 0) {
    pollfd fds[3];
    int n = 0;
    // Finished streams are left out of fds, so positions shift from round to round; an index of -1
    // marks a stream not polled this time.
    int iout = -1, ierr = -1, iin = -1;
    if (out_open)
      fds[iout = n++] = {out[0], POLLIN, 0};
    if (err_open)
      fds[ierr = n++] = {err[0], POLLIN, 0};
    if (in[1] >= 0)
      fds[iin = n++] = {in[1], POLLOUT, 0};
    if (poll(fds, n, -1) < 0)
      continue;
    char buf[65536];
    // Any event counts, not just POLLIN: a hang-up may arrive without data, and only the read that
    // returns 0 then clears the flag.
    if (iout >= 0 && fds[iout].revents) {
      ssize_t k = read(out[0], buf, sizeof buf);
      if (k <= 0)
        out_open = false;
      else
        r.out.append(buf, k);
    }
    if (ierr >= 0 && fds[ierr].revents) {
      ssize_t k = read(err[0], buf, sizeof buf);
      if (k <= 0)
        err_open = false;
      else
        r.err.append(buf, k);
    }
    if (iin >= 0 && fds[iin].revents) {
      ssize_t k = write(in[1], stdin_bytes.data() + written,
                        std::min<size_t>(65536, stdin_bytes.size() - written));
      if (k > 0)
        written += k;
      // Input ends when all of it is written or when the write fails, as it does once the child
      // has closed its end. Closing is what lets a child that reads to the end go on.
      if (k <= 0 || written == stdin_bytes.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by SIGKILL, signal 9, gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

pid_t start_initpro(const std::vector<std::string> &args) {
  const pid_t pid = fork();
  if (pid == 0) {
    sigset_t signals;
    sigemptyset(&signals);
    // Both ignored signals and the blocked mask survive execv, so each has to be undone here,
    // before the binary starts.
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
      signal(s, SIG_DFL);
      sigaddset(&signals, s);
    }
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    exec_initpro(args);
  }
  return pid;
}

void exec_initpro(const std::vector<std::string> &args) {
  // execv takes pointers to non-const characters, so argv points into this copy. The copy must not
  // be changed once the pointers are taken.
  std::vector<std::string> copy = args;
  std::vector<char *> argv{const_cast<char *>(INITPRO_BINARY)};
  for (std::string &a : copy)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  execv(INITPRO_BINARY, argv.data());
  // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers inherited
  // from the test program, which exit would run and flush a second time.
  _exit(127);
}

int wait_initpro(pid_t pid) {
  int status = 0;
  // A signal handled in the test program can interrupt the wait; only that error is retried.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

solved_file solve_file(const temp_dir &dir, const std::string &text,
                       std::vector<std::string> options) {
  const std::string in = dir.file("in.cnf"), sol = dir.file("sol.txt");
  write_file(in, text);
  // Removing an earlier solution first makes written tell about this run alone, even when the same
  // directory is used again.
  unlink(sol.c_str());
  options.push_back(in);
  options.push_back(sol);
  solved_file s;
  s.run = run_initpro(options);
  s.written = file_exists(sol);
  if (s.written)
    s.line = read_file(sol);
  return s;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::map<std::string, std::string> stats_lines(const std::string &err) {
  std::map<std::string, std::string> stats;
  for (const std::string &line : lines_of(err)) {
    const size_t colon = line.find(": ");
    // In "c vars: 12" the colon is at 6, so the name is the 4 characters from 2 and the value
    // starts at 8. The leading "c " keeps the colon at 2 or later, so colon - 2 cannot wrap. A
    // name that occurs twice keeps its last value.
    if (line.rfind("c ", 0) == 0 && colon != std::string::npos &&
        line.rfind("c warning:", 0) != 0 && line.rfind("c error:", 0) != 0)
      stats[line.substr(2, colon - 2)] = line.substr(colon + 2);
  }
  return stats;
}

run_result run_shell(const std::string &command) {
  temp_dir dir;
  const std::string out = dir.file("out"), err = dir.file("err");
  // The parentheses make the redirections cover the whole command, even a list or a pipeline. The
  // outputs are read back before dir is destroyed and its files with it.
  const std::string line = "INITPRO='" + std::string(INITPRO_BINARY) +
                           "'; export INITPRO; (" + command + ") </dev/null >'" + out +
                           "' 2>'" + err + "'";
  const int status = std::system(line.c_str());
  run_result r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

read_report read_text(const std::string &text) {
  reset_state();
  memory_source source(text.data(), text.size());
  return read_instance(source, "test.cnf");
}

read_report read_split(const std::string &text, uint64_t near,
                       const list_options &lists) {
  reset_state();
  memory_source source(text.data(), text.size());
  input_split split;
  split.min_bytes = 0;
  split.near = near;
  // Each call opens a separate source over the tail of text from offset. It refers to text without
  // copying it, so text has to outlive the read.
  split.open_at = [&text](uint64_t offset) -> std::unique_ptr<byte_source> {
    return std::make_unique<memory_source>(text.data() + offset, text.size() - offset);
  };
  return read_instance(source, "test.cnf", text.size(), near ? &split : nullptr, lists);
}

read_report read_as_fuzzed(const std::string &bytes, const std::string &name,
                           uint64_t *near) {
  reset_state();
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
  if (near)
    *near = fuzz_split_near(data, bytes.size());
  return fuzz_read(data, bytes.size(), name);
}

std::vector<int> values() {
  std::vector<int> v;
  // The table is indexed from 1, so variable i lands at index i - 1 of the result.
  for (int32_t i = 1; i <= num_vars; i++)
    v.push_back(cur_soln[i]);
  return v;
}

namespace {

bool is_dir(const std::string &path) {
  struct stat st;
  // stat follows links, so a symbolic link to a folder counts as a folder.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first line that command writes, without its line break.
std::string first_line_of(const std::string &command) {
  std::string line;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buf[4096];
    // A command that fails without output leaves the line empty. A line longer than 4095 bytes is
    // cut there.
    if (std::fgets(buf, sizeof buf, p))
      line = buf;
    pclose(p);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  return line;
}

} // namespace

std::string local_origin(const std::string &url, const std::string &dir) {
  std::string path = url;
  if (path.rfind("file://", 0) == 0)
    path = path.substr(7);
  else if (path.find("://") != std::string::npos)
    return "";
  // "host:path" and "user@host:path" are another machine's, unless a slash
  // comes before the colon ("./a:b").
  const size_t colon = path.find(':');
  // Without a slash, find gives npos, which is greater than any colon's position, so "host:path"
  // is refused. In "./a:b" the slash at 1 comes before the colon at 3, so it passes as a path.
  if (path.empty() || (colon != std::string::npos && path.find('/') > colon))
    return "";
  return path[0] == '/' ? path : dir + "/" + path;
}

std::vector<std::string> instances_places() {
  std::vector<std::string> places;
  if (const char *named = std::getenv("INITPRO_INSTANCES"); named && *named)
    places.push_back(named);
  const std::string source = INITPRO_SOURCE_DIR;
  places.push_back(source + "/../shared/instances");
  // Without a git repository or an origin, git prints nothing to standard output, local_origin
  // gets an empty string and returns one, and no third place is added.
  const std::string origin = local_origin(
      first_line_of("git -C '" + source + "' config --get remote.origin.url 2>/dev/null"),
      source);
  if (!origin.empty())
    places.push_back(origin + "/../shared/instances");
  return places;
}

std::string instances_dir() {
  for (const std::string &place : instances_places())
    if (is_dir(place))
      return place;
  return "";
}

bool in_ci() {
  const char *ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

std::string no_instances_message() {
  std::string message = "needs the shared instances, looked for in:";
  for (const std::string &place : instances_places())
    message += " " + place;
  return message + (in_ci() ? " (CI is true: a missing folder fails)"
                            : " (set INITPRO_INSTANCES to another folder)");
}

std::vector<std::string> all_files_in(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  // readdir gives names in no particular order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> files_in(const std::string &dir) {
  std::vector<std::string> names = all_files_in(dir);
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string &name) { return name[0] == '.'; }),
              names.end());
  return names;
}

bool ends_with(const std::string &s, const std::string &tail) {
  // The size test must come first, or the subtraction would wrap for a tail longer than s.
  return s.size() >= tail.size() &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<int32_t> long_clause_lengths() {
  const int32_t cap = clause_count_long;
  return {cap - 1, cap, cap + 1, 2 * cap + 3, cap + 1};
}

int32_t long_clause_units() {
  const std::vector<int32_t> lengths = long_clause_lengths();
  return *std::max_element(lengths.begin(), lengths.end()) - 1;
}

std::string long_clause_instance() {
  const std::vector<int32_t> lengths = long_clause_lengths();
  // With a cap of 5, the lengths are 4, 5, 6, 13 and 6, giving 12 units, base 13, 17 variables and
  // 17 clauses. Shared literals stop at 12, the longest length less one, so they never meet the
  // clauses' own variables, 13 to 17.
  const int32_t base = long_clause_units() + 1;
  const int32_t vars = base + int32_t(lengths.size()) - 1;
  std::string text = "p cnf " + std::to_string(vars) + " " +
                     std::to_string(lengths.size() + size_t(base - 1)) + "\n";
  for (size_t i = 0; i < lengths.size(); i++) {
    // The last clause writes its own variable twice, so it takes one shared literal fewer and
    // still has its listed length.
    const bool twice = i + 1 == lengths.size();
    for (int32_t x = 1; x < lengths[i] - (twice ? 1 : 0); x++)
      text += std::to_string(x) + (x % 20 ? " " : "\n");
    const std::string own = std::to_string(base + int32_t(i));
    text += own + (twice ? " " + own : "") + " 0\n";
  }
  for (int32_t x = 1; x < base; x++)
    text += "-" + std::to_string(x) + " 0\n";
  return text;
}

std::string repeat(const std::string &piece, size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (size_t i = 0; i < times; i++)
    s += piece;
  return s;
}

generated_instance random_instance(std::mt19937 &rng, const instance_recipe &recipe) {
  const auto pick = [&rng](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  // A share of 0 draws nothing from rng, so switching a share on changes everything generated
  // after it from the same seed.
  const auto chance = [&pick](int share) { return share > 0 && pick(0, 99) < share; };
  generated_instance instance;
  const int vars = int(pick(recipe.min_vars, recipe.max_vars));
  instance.vars = vars;
  // With the default recipe, 40 variables give 1 to 120 clauses and 1 variable gives 1 to 3.
  const int count =
      int(pick(recipe.min_clauses + vars * recipe.half_vars_more / 2,
               std::max(recipe.min_clauses, recipe.max_clauses + vars * recipe.per_var)));
  for (int c = 0; c < count; c++) {
    generated_clause clause;
    clause.comment_before = chance(recipe.comment_share);
    clause.hard = chance(recipe.hard_share);
    if (!clause.hard)
      clause.weight = pick(recipe.min_weight, recipe.max_weight);
    // Each share is taken off the roll in turn. With the default lengths, a roll of 30 passes the
    // share of 2, leaving 28, then that of 18, leaving 10, which is below 35: two literals. A
    // length of 0 makes an empty clause.
    int roll = int(pick(0, 99)), length = 0;
    for (const length_share &l : recipe.lengths) {
      if (roll < l.share) {
        length = int(pick(l.min, l.max));
        break;
      }
      roll -= l.share;
    }
    for (int k = 0; k < length; k++) {
      const bool hub = recipe.first_var_share > 0;
      int32_t var = int32_t(pick(1, vars));
      // One-literal clauses draw from variable 2 upward, so that no unit names variable 1. When
      // there is only one variable, min keeps the range valid and it is drawn after all.
      if (hub && length == 1)
        var = int32_t(pick(std::min(2, vars), vars));
      else if (hub && k == 0 && chance(recipe.first_var_share))
        var = 1;
      int32_t lit = pick(0, 1) ? var : -var;
      if (k > 0) {
        // One roll decides both cases: by default 0 to 9 repeats the previous literal, 10 to 19
        // negates it, and the rest keeps the literal just drawn.
        const int twist = int(pick(0, 99));
        if (twist < recipe.repeat_share)
          lit = clause.lits.back();
        else if (twist < recipe.repeat_share + recipe.opposite_share)
          lit = -clause.lits.back();
      }
      clause.lits.push_back(lit);
    }
    instance.clauses.push_back(clause);
  }
  return instance;
}

int32_t largest_variable(const generated_instance &instance) {
  int64_t largest = 0; // -INT32_MIN is beyond 32 bits
  for (const generated_clause &clause : instance.clauses)
    for (const int64_t lit : clause.lits)
      largest = std::max(largest, lit < 0 ? -lit : lit);
  // A literal of INT32_MIN has the magnitude 2147483648, which is reported as 2147483647.
  return int32_t(std::min<int64_t>(largest, INT32_MAX));
}

std::string instance_text(const generated_instance &instance, instance_format format,
                          int64_t top) {
  const std::string counts =
      std::to_string(instance.vars) + " " + std::to_string(instance.clauses.size());
  std::string text;
  if (format == instance_format::cnf)
    text = "p cnf " + counts + "\n";
  if (format == instance_format::wcnf)
    text = "p wcnf " + counts + (top > 0 ? " " + std::to_string(top) : "") + "\n";
  for (const generated_clause &clause : instance.clauses) {
    if (clause.comment_before)
      text += "c a comment line\n";
    // The clause itself does not show that it is hard in this format; only a weight equal to top
    // does.
    if (format == instance_format::wcnf)
      text += std::to_string(clause.hard ? top : clause.weight) + " ";
    if (format == instance_format::wcnf_2022)
      text += clause.hard ? "h " : std::to_string(clause.weight) + " ";
    for (const int32_t lit : clause.lits)
      text += std::to_string(lit) + " ";
    text += "0\n";
  }
  return text;
}
