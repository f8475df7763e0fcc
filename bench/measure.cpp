// Runs one command and measures it: wall seconds from fork to reap, CPU seconds
// (user and system) and peak RSS from the rusage that wait4 returns.
//
//   measure STDOUT STDERR COMMAND [ARG]...
//
// The command's standard input is /dev/null; its output and errors go to the
// two files (either may be /dev/null). measure prints one line:
//   EXIT WALL_SECONDS USER_SECONDS SYSTEM_SECONDS MAXRSS_KIB
// where EXIT is the exit status, or -N when signal N ended the command.
//
// Why a separate program: Linux counts in a process's peak RSS the memory of
// the process image it replaces at exec. A child forked (or vforked) from
// Python would thus report at least the interpreter's ~20 MiB; forked from
// this small program, it starts from about a megabyte.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double seconds(const timeval &tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

int open_out(const char *path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "measure: %s: %s\n", path, std::strerror(errno));
    _exit(127);
  }
  return fd;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: measure STDOUT STDERR COMMAND [ARG]...\n");
    return 2;
  }
  const int in = open("/dev/null", O_RDONLY);
  const int out = open_out(argv[1]);
  const int err = open_out(argv[2]);
  if (in < 0) {
    std::fprintf(stderr, "measure: /dev/null: %s\n", std::strerror(errno));
    return 2;
  }
  const double started = now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "measure: fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in);
    close(out);
    close(err);
    execvp(argv[3], argv + 3);
    std::fprintf(stderr, "measure: cannot run %s: %s\n", argv[3], std::strerror(errno));
    _exit(127);
  }
  close(in);
  close(out);
  close(err);
  int status = 0;
  rusage usage;
  std::memset(&usage, 0, sizeof usage);
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "measure: wait4: %s\n", std::strerror(errno));
      return 2;
    }
  }
  const double wall = now() - started;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  std::printf("%d %.6f %.6f %.6f %ld\n", code, wall, seconds(usage.ru_utime),
              seconds(usage.ru_stime), static_cast<long>(usage.ru_maxrss));
  return 0;
}
