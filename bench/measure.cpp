// Runs one command and measures it: wall seconds from fork to reap, CPU seconds
// (user and system) and peak RSS from the rusage that wait4 returns.
//
//   measure [--recycle MIB] STDOUT STDERR COMMAND [ARG]...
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
//
// --recycle MIB writes to MIB MiB of fresh memory and frees it again just
// before the fork, outside the timing. On a virtual machine that hands free
// memory back to its host (free page reporting), memory the guest has not
// used for a few seconds costs a fault in the host on its first write, some
// thirty times the cost of writing it; freed just now, it comes back to the
// command without one. So every command measured this way starts from the
// same state, whatever ran before it and how long ago.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// Writes one byte in each page of mib MiB of fresh memory, in huge pages
// where the kernel gives them (as initPro's tables take them), and frees it.
bool recycle(long mib) {
  const size_t bytes = static_cast<size_t>(mib) << 20;
  void *p =
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    return false;
  madvise(p, bytes, MADV_HUGEPAGE);
  volatile char *bytes_of = static_cast<char *>(p);
  for (size_t i = 0; i < bytes; i += 4096)
    bytes_of[i] = 1;
  munmap(p, bytes);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--recycle") == 0) {
    char *end = nullptr;
    const long mib = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || mib < 0 || mib > (1L << 20)) {
      std::fprintf(stderr, "measure: --recycle wants a number of MiB, not '%s'\n",
                   argv[2]);
      return 2;
    }
    if (mib > 0 && !recycle(mib)) {
      std::fprintf(stderr, "measure: cannot map %ld MiB to recycle: %s\n", mib,
                   std::strerror(errno));
      return 2;
    }
    argc -= 2;
    argv += 2;
  }
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: measure [--recycle MIB] STDOUT STDERR COMMAND [ARG]...\n");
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
