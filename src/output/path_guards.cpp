#include "output/path_guards.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/quoted.h"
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

// The longest solution line: the time field and two bytes for each of
// MAX_VARS - 1 variables, with room for a line break.
constexpr uint64_t longest_solution_line = 2 * uint64_t(MAX_VARS) + 32;

// How many bytes a message quotes from the start of a file.
constexpr size_t quoted_head = 40;

// What is at a path, as far as a guard looks.
struct head_of_file {
  enum kind_t { nothing, not_regular, regular, unreadable } kind = nothing;
  std::string head;   // the first bytes of a regular file, at most look
  bool whole = false; // head is all of the file
  int error = 0;      // why an unreadable file could not be read
};

// Reads the first look bytes of the file at path. Only a regular file is
// opened for that: opening a FIFO would take its writer's first bytes from
// whoever reads it next, or wait for a writer.
head_of_file read_head(const char *path, uint64_t look) {
  head_of_file file;
  struct stat st;
  // A path that cannot be looked up (a folder on the way that may not be
  // entered) is left for the writer to report.
  if (stat(path, &st) != 0)
    return file;
  if (!S_ISREG(st.st_mode)) {
    file.kind = head_of_file::not_regular;
    return file;
  }
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &st) != 0) {
    file.kind = errno == ENOENT ? head_of_file::nothing : head_of_file::unreadable;
    file.error = errno;
    if (fd >= 0)
      close(fd);
    return file;
  }
  // Between the two looks another file may have taken the name.
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    file.kind = head_of_file::not_regular;
    return file;
  }
  file.kind = head_of_file::regular;
  const uint64_t size = uint64_t(std::max<off_t>(st.st_size, 0));
  file.head.resize(size_t(std::min(size, look)));
  size_t n = 0;
  while (n < file.head.size()) {
    const ssize_t got = read(fd, &file.head[n], file.head.size() - n);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      file.kind = head_of_file::unreadable;
      file.error = errno;
      break;
    }
    if (got == 0)
      break;
    n += size_t(got);
  }
  close(fd);
  file.head.resize(n);
  file.whole = size <= look && n == size;
  return file;
}

bool solution_line_is_ours(const std::string &head, bool whole) {
  return whole && reads_as_solution_line(head);
}

} // namespace

const output_owner solution_owner = {"a solution", true, longest_solution_line,
                                     solution_line_is_ours};

bool is_standard_output(const char *path) {
  if (is_dash(path))
    return true;
  struct stat file, out;
  return stat(path, &file) == 0 && fstat(1, &out) == 0 && same_file(file, out);
}

namespace {

// What names the file an output path will be: the file itself when it
// exists, else its folder and its name there.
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
  const std::string whole = path;
  const size_t slash = whole.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : whole.substr(0, slash + 1);
  id.name = slash == std::string::npos ? whole : whole.substr(slash + 1);
  id.known = stat(folder.c_str(), &id.st) == 0;
  return id;
}

} // namespace

bool names_same_file(const char *a, const char *b) {
  if (is_standard_output(a) || is_standard_output(b))
    return is_standard_output(a) && is_standard_output(b);
  const output_identity x = identity_of(a), y = identity_of(b);
  return x.known && y.known && same_file(x.st, y.st) && x.name == y.name;
}

file_identity input_identity(const char *path) {
  file_identity id;
  struct stat st;
  if (status_of(path, 0, &st) && S_ISREG(st.st_mode)) {
    id.known = true;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
  }
  return id;
}

bool names_input(const file_identity &input, const char *output_path) {
  struct stat st;
  return input.known && status_of(output_path, 1, &st) &&
         uint64_t(st.st_dev) == input.device && uint64_t(st.st_ino) == input.inode;
}

bool names_instance(const char *instance_path, const char *output_path) {
  return names_input(input_identity(instance_path), output_path);
}

namespace {

// Whether name ends in suffix, letters compared in either case.
bool ends_in(const std::string &name, const char *suffix) {
  const size_t n = std::strlen(suffix);
  return name.size() > n && strncasecmp(name.c_str() + name.size() - n, suffix, n) == 0;
}

} // namespace

bool has_instance_name(const char *path) {
  std::string name = path;
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos)
    name.erase(0, slash + 1);
  static const char *const compressions[] = {".gz", ".bz2", ".xz", ".zst", ".lzma", ".Z"};
  for (const char *suffix : compressions)
    if (ends_in(name, suffix)) {
      name.resize(name.size() - std::strlen(suffix));
      break;
    }
  return ends_in(name, ".cnf") || ends_in(name, ".wcnf") || ends_in(name, ".dimacs");
}

namespace {

// Whether text keeps to the form of a solution line: whole seconds, then
// fields of 0, 1 or 2, each followed by one space, and nothing after them
// but white space. Only the whole tells a solution line from an instance
// whose first line is a long run of 0, 1 and 2; when text is only the head
// of a file (whole false), its end may cut the line anywhere.
bool keeps_solution_form(const std::string &text, bool whole) {
  const size_t n = text.size();
  size_t at = 0;
  while (at < n && text[at] >= '0' && text[at] <= '9')
    at++;
  if (at == n)
    return !whole;
  if (at == 0 || text[at] != ' ')
    return false;
  for (at++; at < n && text[at] >= '0' && text[at] <= '2'; at += 2) {
    if (at + 1 == n)
      return !whole; // a value without its space ends no solution line
    if (text[at + 1] != ' ')
      break;
  }
  for (; at < n; at++)
    if (text[at] != ' ' && text[at] != '\t' && text[at] != '\r' && text[at] != '\n')
      return false;
  return true;
}

// The bytes first read from a file given as the instance. An instance
// breaks the form of a solution line in its first bytes, at its 'c' or 'p',
// so only a file whose head keeps to it is read on, as far as the longest
// solution line.
constexpr uint64_t instance_head_look = 4096;

} // namespace

bool reads_as_solution_line(const std::string &text) {
  return keeps_solution_form(text, true);
}

bool holds_solution_line(const char *path) {
  if (is_dash(path))
    return false;
  const head_of_file start = read_head(path, instance_head_look);
  if (start.kind != head_of_file::regular ||
      !keeps_solution_form(start.head, start.whole))
    return false;
  if (start.whole)
    return true;
  const head_of_file file = read_head(path, longest_solution_line);
  return file.kind == head_of_file::regular &&
         solution_line_is_ours(file.head, file.whole);
}

namespace {

// " (HINT)", or "" without a hint.
std::string hint_of(const char *hint) {
  return hint ? std::string(" (") + hint + ")" : std::string();
}

} // namespace

bool may_replace(const char *path, const output_owner &owner, const char *hint,
                 std::string *refusal) {
  if (is_standard_output(path))
    return true;
  const head_of_file file = read_head(path, std::max<uint64_t>(owner.look, quoted_head));
  switch (file.kind) {
  case head_of_file::nothing:
  case head_of_file::not_regular:
    return true;
  case head_of_file::unreadable:
    *refusal = std::string("this file cannot be read to tell whether it holds ") +
               owner.holds + ", so it is kept: " + std::strerror(file.error) +
               hint_of(hint);
    return false;
  case head_of_file::regular:
    break;
  }
  // The head was read for the longer of owner.look and quoted_head; it is cut
  // to owner.look only where the quote is the longer (a copy of the longest
  // solution line would take 2 MB of fresh memory).
  const bool ours =
      (file.head.empty() && file.whole) ||
      (file.head.size() > owner.look ? owner.ours(file.head.substr(0, owner.look), false)
                                     : owner.ours(file.head, file.whole));
  if (!ours) {
    *refusal = std::string("this file holds something other than ") + owner.holds +
               ", so it is kept: it begins " +
               quoted(file.head.substr(0, quoted_head),
                      file.head.size() > quoted_head || !file.whole) +
               hint_of(hint);
    return false;
  }
  // What it holds may be an instance all the same: "0 1 0 " is a solution
  // line and a one-clause file without a header.
  if (owner.keeps_instance_names && has_instance_name(path)) {
    *refusal = "this file has the name of an instance, so it is kept whatever it holds" +
               hint_of(hint);
    return false;
  }
  return true;
}

bool is_refusal(const std::string &message) {
  return message.find(", so it is kept") != std::string::npos;
}
