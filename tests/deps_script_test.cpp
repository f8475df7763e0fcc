// scripts/deps.sh against stand-ins for dpkg-query, id and apt-get: every
// apt-get call waits for the package locks, and a lock that another process
// holds is waited for, and said once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_util.h"

namespace {

// A folder of stand-ins: every package reads as missing, the user as root,
// and apt-get writes its arguments, and whether the lock was still held, as
// one line of calls.log.
struct stand_ins {
  temp_dir dir;
  stand_ins() {
    const std::vector<std::pair<std::string, std::string>> tools = {
        {"dpkg-query", "exit 1\n"},
        {"id", "echo 0\n"},
        {"apt-get", "echo \"$*\" >> '" + dir.file("calls.log") + "'\n"},
    };
    for (const auto &[name, body] : tools) {
      write_file(dir.file(name), "#!/bin/sh\n" + body);
      EXPECT_EQ(chmod(dir.file(name).c_str(), 0755), 0);
    }
    write_file(dir.file("lock"), "");
  }
  // Runs deps.sh build with the stand-ins first on the path and the lock
  // file as apt's only lock.
  run_result run() const {
    return run_shell("PATH='" + dir.path() + "':\"$PATH\" DEPS_APT_LOCKS='" +
                     dir.file("lock") + "' bash '" + INITPRO_SOURCE_DIR +
                     "/scripts/deps.sh' build");
  }
};

// A child process that holds a POSIX write lock on path, as apt-get holds
// its own, for seconds, once it has it.
pid_t hold_lock(const std::string &path, unsigned seconds) {
  int ready[2];
  EXPECT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLKW, &lock) != 0)
      _exit(1);
    if (write(ready[1], "x", 1) != 1)
      _exit(1);
    sleep(seconds);
    _exit(0);
  }
  close(ready[1]);
  char byte;
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  return pid;
}

TEST(DepsScript, EveryAptGetWaitsForTheLock) {
  const std::string waiting = "deps.sh: another apt-get or dpkg holds the package lock; "
                              "waiting for it (at most 600 s)";
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "the lock held for 2 s" : "the lock free");
    stand_ins tools;
    const pid_t holder = held ? hold_lock(tools.dir.file("lock"), 2) : 0;
    const run_result r = tools.run();
    if (held) {
      int status = 0;
      EXPECT_EQ(waitpid(holder, &status, 0), holder);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> calls =
        lines_of(read_file(tools.dir.file("calls.log")));
    // update, then the install of the missing packages, then the optional ones.
    ASSERT_EQ(calls.size(), 3u) << r.out << r.err;
    EXPECT_NE(calls[0].find(" update"), std::string::npos) << calls[0];
    for (const std::string &call : calls)
      EXPECT_EQ(call.rfind("-o DPkg::Lock::Timeout=600 ", 0), 0u) << call;
    int said = 0;
    for (const std::string &line : lines_of(r.out))
      said += line == waiting;
    EXPECT_EQ(said, held ? 1 : 0) << r.out;
  }
}

} // namespace
