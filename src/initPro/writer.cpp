#include "initPro/writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "initPro/clock.h"
#include "state/state.h"

std::string solution_line(int32_t seconds) {
  std::string line = std::to_string(seconds);
  line += ' ';
  const size_t head = line.size();
  line.resize(head + 2 * size_t(num_vars));
  char *out = &line[head];
  for (int32_t v = 1; v <= num_vars; v++) {
    const int8_t value = cur_soln[v];
    *out++ = value == value_true ? '1' : value == value_false ? '0' : '2';
    *out++ = ' ';
  }
  return line;
}

namespace {
bool write_all(int fd, const char *data, size_t size, int *err) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      *err = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
} // namespace

bool output_init_solution(const char *path, std::string *error) {
  const bool standard_output = std::strcmp(path, "-") == 0;
  int fd =
      standard_output ? 1 : open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = std::string("cannot open the solution file: ") + std::strerror(errno);
    return false;
  }
  double seconds = get_runtime();
  process_time = static_cast<int32_t>(seconds);
  const std::string line = solution_line(process_time);

  int err = 0;
  bool ok = write_all(fd, line.data(), line.size(), &err);
  const char *step = "write";
  if (!standard_output) {
    if (ok && close(fd) != 0) {
      err = errno;
      ok = false;
      step = "close";
    } else if (!ok) {
      close(fd);
    }
    if (!ok) {
      struct stat st;
      if (lstat(path, &st) == 0 && S_ISREG(st.st_mode))
        unlink(path);
    }
  }
  if (!ok)
    *error = std::string("cannot ") + step + " the solution file: " + std::strerror(err);
  return ok;
}
