#include "initPro/solution_file.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "state/state.h"

namespace {

bool is_dash(const char *path) {
  return std::strcmp(path, "-") == 0;
}

// The status of path, or of descriptor fd when path is "-".
bool status_of(const char *path, int fd, struct stat *st) {
  return is_dash(path) ? fstat(fd, st) == 0 : stat(path, st) == 0;
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string failure(const char *what, int err) {
  return std::string("cannot ") + what + " the solution file: " + std::strerror(err);
}

// The directory part of path, with its final slash ("" for a bare name).
std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The text of the symbolic link at path, or false.
bool link_text(const std::string &path, std::string *text) {
  // Links under /proc report a size of 0; grow until the text fits.
  for (size_t size = PATH_MAX;; size *= 2) {
    text->resize(size);
    const ssize_t n = readlink(path.c_str(), &(*text)[0], size);
    if (n < 0)
      return false;
    if (size_t(n) < size) {
      text->resize(size_t(n));
      return true;
    }
  }
}

// The file that path ends at once its last component is followed through
// symbolic links, as far as they lead: the file that a rename must replace
// so that the links stay links. A chain that loops is left to fail later.
std::string final_target(const char *path) {
  std::string target = path;
  constexpr int most_links = 40; // Linux's own bound on a chain of links
  for (int links = 0; links < most_links; links++) {
    struct stat st;
    std::string text;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) ||
        !link_text(target, &text) || text.empty())
      break;
    target = text[0] == '/' ? text : directory_of(target) + text;
  }
  return target;
}

// A name for a temporary file that no other run picks: the process, the
// time and a count, mixed into eight letters and digits. Creating it with
// O_EXCL is what makes it safe; the name only makes a clash unlikely.
std::string unique_suffix() {
  static uint64_t count = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t x = (uint64_t(getpid()) << 40) ^ uint64_t(now.tv_nsec) ^
               (uint64_t(now.tv_sec) << 20) ^ (++count * 0x9e3779b97f4a7c15u);
  x ^= x >> 31;
  x *= 0xbf58476d1ce4e5b9u;
  x ^= x >> 27;
  static const char letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix;
  for (int k = 0; k < 8; k++, x /= sizeof letters - 1)
    suffix += letters[x % (sizeof letters - 1)];
  return suffix;
}

bool write_all(int fd, const char *data, size_t size, int *err) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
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

bool is_standard_output(const char *path) {
  if (is_dash(path))
    return true;
  struct stat file, out;
  return stat(path, &file) == 0 && fstat(1, &out) == 0 && same_file(file, out);
}

bool names_instance(const char *instance_path, const char *solution_path) {
  struct stat instance, solution;
  return status_of(instance_path, 0, &instance) && S_ISREG(instance.st_mode) &&
         status_of(solution_path, 1, &solution) && same_file(instance, solution);
}

namespace {

// What names the file an output path will be: the file itself when it
// exists, else its directory and its name there.
struct output_identity {
  bool known = false;
  struct stat st {};
  std::string name; // "" for an existing file
};

output_identity identity_of(const char *path) {
  output_identity id;
  if (stat(path, &id.st) == 0) {
    id.known = true;
    return id;
  }
  const std::string target = final_target(path);
  const std::string directory = directory_of(target);
  id.name = target.substr(directory.size());
  id.known = stat(directory.empty() ? "." : directory.c_str(), &id.st) == 0;
  return id;
}

} // namespace

bool names_same_file(const char *a, const char *b) {
  if (is_standard_output(a) || is_standard_output(b))
    return is_standard_output(a) && is_standard_output(b);
  const output_identity x = identity_of(a), y = identity_of(b);
  return x.known && y.known && same_file(x.st, y.st) && x.name == y.name;
}

bool holds_solution_line(const char *path) {
  if (is_dash(path))
    return false;
  // Only a regular file is looked at: opening a FIFO would take its writer's
  // first bytes from the reader that follows, or wait for a writer. A file
  // longer than the longest solution line, the time field and two bytes for
  // each of MAX_VARS - 1 variables, is none.
  constexpr uint64_t longest = 2 * uint64_t(MAX_VARS) + 32;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      uint64_t(st.st_size) > longest)
    return false;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  // The whole file, which is short: only the whole tells a solution line
  // from an instance whose first line is a long run of 0, 1 and 2.
  std::string text(size_t(st.st_size), '\0');
  size_t n = 0;
  while (n < text.size()) {
    const ssize_t got = read(fd, &text[n], text.size() - n);
    if (got <= 0)
      break;
    n += size_t(got);
  }
  close(fd);
  text.resize(n);
  size_t at = 0;
  while (at < n && text[at] >= '0' && text[at] <= '9')
    at++;
  if (at == 0 || at == n || text[at] != ' ')
    return false;
  // Then fields of one value and one space each, to the very end.
  for (at++; at < n; at += 2)
    if ((text[at] != '0' && text[at] != '1' && text[at] != '2') || at + 1 >= n ||
        text[at + 1] != ' ')
      return false;
  return true;
}

solution_file::~solution_file() {
  abandon();
}

void solution_file::abandon() {
  if (fd_ >= 0 && !standard_output_)
    close(fd_);
  fd_ = -1;
  if (!temporary_.empty())
    unlink(temporary_.c_str());
  temporary_.clear();
}

bool solution_file::open(const char *path, std::string *error) {
  if (is_standard_output(path)) {
    fd_ = 1;
    standard_output_ = true;
    return true;
  }
  if (*path == '\0') {
    *error = failure("open", ENOENT);
    return false;
  }
  struct stat st;
  const bool exists = stat(path, &st) == 0;
  if (!exists && errno != ENOENT) {
    *error = failure("open", errno);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      *error = failure("open", errno);
      return false;
    }
    return true;
  }
  // A file the user may not write stays as it is, though its directory
  // would let a rename replace it.
  if (exists && access(path, W_OK) != 0) {
    *error = failure("open", errno);
    return false;
  }

  target_ = final_target(path);
  const std::string directory = directory_of(target_);
  // The name stays within NAME_MAX however long the file's own name is.
  const std::string name = target_.substr(directory.size(), 200);
  // A new file gets 0666 less the umask, as open applies it; an existing
  // one its own permission bits and, where the process may set them (as
  // root), its owner and group.
  const mode_t mode = exists ? (st.st_mode & 0777) : 0666;
  for (int attempt = 0; fd_ < 0; attempt++) {
    const std::string candidate = directory + "." + name + "." + unique_suffix();
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                 exists ? 0600 : mode);
    if (fd_ >= 0) {
      temporary_ = candidate;
    } else if (errno != EEXIST || attempt == 100) {
      *error = failure("open", errno);
      return false;
    }
  }
  if (exists) {
    if (fchown(fd_, st.st_uid, st.st_gid) != 0) {
      // Not allowed: the file becomes this process's, as any new file would.
    }
    if (fchmod(fd_, mode) != 0) {
      *error = failure("open", errno);
      abandon();
      return false;
    }
  }
  return true;
}

bool solution_file::write(const char *data, size_t size, std::string *error) {
  int err = 0;
  if (write_all(fd_, data, size, &err))
    return true;
  *error = failure("write", err);
  abandon();
  return false;
}

bool solution_file::commit(std::string *error) {
  if (standard_output_)
    return true;
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    *error = failure("close", errno);
    abandon();
    return false;
  }
  if (!temporary_.empty()) {
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
      *error = failure("replace", errno);
      abandon();
      return false;
    }
    temporary_.clear();
  }
  return true;
}
