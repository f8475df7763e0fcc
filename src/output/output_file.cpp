#include "output/output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "output/path_guards.h"
#include "output/quoted.h"

namespace {

// ---------------------------------------------- temporaries and the signals

// The temporary files that exist now, for the signal handler: a table of
// slots, index 0 to temporary_slots - 1, each a path and whether it holds
// one. The handler may run at any moment on any thread, so it only reads
// these, and the path of a slot is complete before the slot is marked used.
constexpr int temporary_slots = 4;
struct temporary_slot {
  volatile sig_atomic_t used;
  char path[PATH_MAX];
};
temporary_slot temporaries[temporary_slots];

constexpr int removal_signals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void remove_temporaries(int signal_number) {
  const int saved = errno;
  for (temporary_slot &slot : temporaries)
    if (slot.used)
      unlink(slot.path);
  errno = saved;
  // The signal is blocked while its handler runs: raised again with its
  // default action, it ends the process as soon as the handler returns.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Installs the handler once, for each signal the process does not ignore
// (under nohup, SIGHUP stays ignored).
void catch_removal_signals() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  for (const int signal_number : removal_signals) {
    struct sigaction old {};
    if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = remove_temporaries;
    sigemptyset(&action.sa_mask);
    for (const int other : removal_signals)
      sigaddset(&action.sa_mask, other);
    sigaction(signal_number, &action, nullptr);
  }
}

// Takes a slot for path before the file is created, so that no signal finds
// the file unlisted: the slot, or -1 when none is free or the path does not
// fit (the file is then only removed by the run itself).
int take_slot(const std::string &path) {
  if (path.size() >= PATH_MAX)
    return -1;
  for (int k = 0; k < temporary_slots; k++) {
    temporary_slot &slot = temporaries[k];
    if (slot.used)
      continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.used = 1;
    catch_removal_signals();
    return k;
  }
  return -1;
}

void release_slot(int *slot) {
  if (*slot >= 0)
    temporaries[*slot].used = 0;
  *slot = -1;
}

// ------------------------------------------------------------------- paths

// The directory part of path, with its final slash ("" for a bare name).
std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// How messages name the folder of directory_of's answer.
std::string folder_name(const std::string &directory) {
  if (directory.empty())
    return ".";
  return shown_path(directory.size() > 1 ? directory.substr(0, directory.size() - 1)
                                         : directory);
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

// Whether creating a file failed because the folder takes none, though a
// file already in it may still be written.
bool folder_refuses(int err) {
  return err == EACCES || err == EPERM || err == EROFS;
}

// Flushes the folder of a renamed file to disk, so that the rename itself
// survives a crash. The file is in place already: a folder that cannot be
// flushed (some file systems refuse) changes nothing for the run.
void flush_folder(const std::string &directory) {
  const int fd = ::open(directory.empty() ? "." : directory.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  if (fsync(fd) != 0) {
  }
  close(fd);
}

} // namespace

const write_policy tool_policy = {"-f or --force replaces it anyway", true};
const write_policy library_policy = {nullptr, false};

std::string output_file::failure(const char *what, int err) const {
  return std::string("cannot ") + what + " " + noun_ + ": " + std::strerror(err);
}

output_file::~output_file() {
  abandon();
}

void output_file::abandon() {
  if (fd_ >= 0 && !standard_output_)
    close(fd_);
  fd_ = -1;
  if (!temporary_.empty())
    unlink(temporary_.c_str());
  temporary_.clear();
  release_slot(&slot_);
}

bool output_file::open(const char *path, const output_owner *owner, std::string *error) {
  owner_ = owner;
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
  if (exists && owner && !may_replace(path, *owner, policy_.force_hint, error))
    return false;
  regular_ = true;
  target_ = final_target(path);
  return open_temporary(exists, st, error);
}

bool output_file::open_temporary(bool exists, const struct stat &st, std::string *error) {
  const std::string directory = directory_of(target_);
  // The name stays within NAME_MAX however long the file's own name is.
  const std::string name = target_.substr(directory.size(), 200);
  // A new file gets 0666 less the umask, as open applies it; an existing
  // one its own permission bits and, where the process may set them (as
  // root), its owner and group.
  const mode_t mode = exists ? (st.st_mode & 0777) : 0666;
  for (int attempt = 0; fd_ < 0; attempt++) {
    const std::string candidate = directory + "." + name + "." + unique_suffix();
    slot_ = policy_.removes_on_signal ? take_slot(candidate) : -1;
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                 exists ? 0600 : mode);
    if (fd_ >= 0) {
      temporary_ = candidate;
      break;
    }
    const int err = errno;
    release_slot(&slot_);
    if (err == EEXIST && attempt < 100)
      continue;
    if (!folder_refuses(err)) {
      *error = failure("open", err);
      return false;
    }
    const std::string in_folder = "the folder " + folder_name(directory);
    // The folder takes no new file; a file that is there may still be
    // written where it is.
    fd_ = exists ? ::open(target_.c_str(), O_WRONLY | O_CLOEXEC) : -1;
    if (fd_ < 0) {
      *error = std::string("cannot open ") + noun_ + ": cannot create a file in " +
               in_folder + ": " + std::strerror(err);
      return false;
    }
    warning_ = in_folder + " does not take a temporary file (" + std::strerror(err) +
               "), so " + noun_ +
               " is written in place: a run that fails or is stopped while it writes "
               "may leave the file cut short";
    target_.clear();
    return true;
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

bool output_file::write(const char *data, size_t size, std::string *error) {
  int err = 0;
  if (write_all(fd_, data, size, &err)) {
    written_ += size;
    return true;
  }
  *error = failure("write", err);
  abandon();
  return false;
}

bool output_file::finish(std::string *error) {
  if (finished_ || standard_output_) {
    finished_ = true;
    return true;
  }
  finished_ = true;
  // A file written in place keeps no old bytes past the new ones.
  if (regular_ && temporary_.empty() && ftruncate(fd_, off_t(written_)) != 0) {
    *error = failure("write", errno);
    abandon();
    return false;
  }
  if (regular_ && fsync(fd_) != 0) {
    *error = failure("write", errno);
    abandon();
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    *error = failure("close", errno);
    abandon();
    return false;
  }
  return true;
}

bool output_file::commit(std::string *error) {
  if (!finish(error))
    return false;
  if (temporary_.empty())
    return true;
  // Another run may have written the path meanwhile: what is there now must
  // still be the owner's.
  if (owner_ && !may_replace(target_.c_str(), *owner_, policy_.force_hint, error)) {
    abandon();
    return false;
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    *error = failure("replace", errno);
    abandon();
    return false;
  }
  temporary_.clear();
  release_slot(&slot_);
  flush_folder(directory_of(target_));
  return true;
}
