// Where the solution line goes, and how it gets there without losing data.
//
// A regular file (or a path with nothing at it yet) is never rewritten in
// place: the line goes to a new temporary file in the same directory as the
// final file (for a symbolic link, beside the file it points to, so that the
// link stays), created exclusively under a unique name, which commit()
// renames over the path. So a run that fails leaves whatever was at the path
// exactly as it was, and runs that write the same path at the same time
// leave one run's whole line. Standard output and other files that are not
// regular (a FIFO, a terminal, /dev/null, /dev/full) are written in place.
// Nothing here prints or exits: failures come back as text for the run
// sequence to print.
#pragma once

#include <string>

// Whether path ("-" for standard output) is standard output itself: "-", or
// a path to the file that standard output is.
bool is_standard_output(const char *path);

// Whether the solution path names the instance file ("-" for standard
// input): the same regular file by device and inode, whatever the path
// (./x for x, a symbolic or a hard link). Writing there would destroy it.
bool names_instance(const char *instance_path, const char *solution_path);

// Whether two output paths name the same file: both standard output, or the
// same existing file by device and inode, whatever the paths.
bool names_same_file(const char *a, const char *b);

// Whether path names a regular file that holds a solution line as this tool
// writes it: whole seconds, then fields of 0, 1 or 2, each followed by one
// space, and no line break. Given as the instance, it means that the two
// paths were swapped: read as an instance without a header it may well
// succeed, and the run would then replace the instance with a solution.
bool holds_solution_line(const char *path);

class solution_file {
public:
  solution_file() = default;
  // Removes the temporary file, if it was not committed.
  ~solution_file();
  solution_file(const solution_file &) = delete;
  solution_file &operator=(const solution_file &) = delete;

  // Opens the file the line goes to. False with *error ("cannot open the
  // solution file: REASON") when that cannot be done; nothing is left then.
  bool open(const char *path, std::string *error);

  // Writes all of data. False with *error ("cannot write the solution file:
  // REASON"); the temporary file is then removed.
  bool write(const char *data, size_t size, std::string *error);

  // Closes the file and, for a replaced file, renames the temporary over the
  // path. False with *error ("cannot close the solution file: REASON" or
  // "cannot replace the solution file: REASON"); the temporary file is then
  // removed and the path left as it was.
  bool commit(std::string *error);

private:
  void abandon();

  int fd_ = -1;
  bool standard_output_ = false;
  std::string target_;    // the file a temporary replaces, or ""
  std::string temporary_; // the temporary file while it exists, or ""
};
