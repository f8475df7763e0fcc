// A file the run writes, replaced whole or left as it was.
//
// A regular file (or a path with nothing at it yet) is not rewritten in
// place: the bytes go to a new temporary file in the same folder as the
// final file (for a symbolic link, beside the file it points to, so that the
// link stays), created exclusively under a unique name (.NAME.XXXXXXXX),
// which takes the old file's permission bits and, where the process may set
// them, its owner. finish() flushes it to disk and commit() renames it over
// the path and flushes the folder, so a run that fails leaves whatever was
// at the path exactly as it was, a crash leaves the old file or the new one,
// and runs that write one path at the same time leave one run's whole file.
// Under the tool's policy a temporary file is removed when the process gets
// SIGTERM, SIGINT or SIGHUP, which then ends it as the signal says; under
// the library's the process's signal handlers are left as they are (an
// interpreter's Ctrl-C stays its own).
//
// Standard output and files that are not regular (a FIFO, a terminal,
// /dev/null, /dev/full) are written in place; so is a writable file in a
// folder that takes no new file, with a warning. With an output_owner
// (path_guards.h), an existing regular file that the owner does not take is
// refused when the file is opened and again just before it is replaced.
//
// Nothing here prints or exits: failures come back as text for the run
// sequence to print, each naming the file as the noun given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct output_owner;

// How a program's outputs are written.
struct write_policy {
  // What a refusal says replaces the file anyway, or null for nothing.
  const char *force_hint;
  // Whether a signal that ends the process removes the temporary file first.
  bool removes_on_signal;
};

// The tool's: "-f or --force replaces it anyway", and signals remove the
// temporary files. The library's: no hint (each caller names its own
// force), and no signal handler.
extern const write_policy tool_policy;
extern const write_policy library_policy;

class output_file {
public:
  // noun names the file in messages: "the solution file".
  output_file(const char *noun, const write_policy &policy)
      : noun_(noun), policy_(policy) {}
  // Removes the temporary file, if it was not committed.
  ~output_file();
  output_file(const output_file &) = delete;
  output_file &operator=(const output_file &) = delete;

  // Opens the file the bytes go to. owner, when not null, is what an existing
  // regular file at path must hold to be replaced. False with *error when
  // that cannot be done; nothing is left then. The errors:
  //   "cannot open NOUN: REASON"
  //   "cannot open NOUN: cannot create a file in the folder FOLDER: REASON"
  //   the refusal of may_replace (path_guards.h)
  // When the folder takes no temporary file but the file itself may be
  // written, it is opened in place and warning() says so.
  bool open(const char *path, const output_owner *owner, std::string *error);

  // Writes all of data. False with *error ("cannot write NOUN: REASON"); the
  // temporary file is then removed.
  bool write(const char *data, size_t size, std::string *error);

  // Ends the writing: a regular file is cut to what was written, flushed to
  // disk and closed, so that only the rename remains. False with *error
  // ("cannot write NOUN: REASON" or "cannot close NOUN: REASON"); the
  // temporary file is then removed. A caller with two outputs finishes
  // both before it commits either.
  bool finish(std::string *error);

  // Finishes the file if that was not done, and puts it in place: the
  // temporary file is renamed over the path, after the owner, if any, still
  // takes what is there now. False with *error ("cannot replace NOUN:
  // REASON", or the refusal); the temporary file is then removed and the
  // path left as it was. A file written in place is in place already.
  bool commit(std::string *error);

  // Removes the temporary file; the path keeps what it had.
  void abandon();

  // Why the file is written in place, or "": "the folder FOLDER does not take
  // a temporary file (REASON), so NOUN is written in place: a run that fails
  // or is stopped while it writes may leave the file cut short".
  const std::string &warning() const { return warning_; }

private:
  std::string failure(const char *what, int err) const;
  bool open_temporary(bool exists, const struct stat &st, std::string *error);

  const char *noun_;
  const write_policy &policy_;
  const output_owner *owner_ = nullptr;
  int fd_ = -1;
  int slot_ = -1; // where the signal handler finds temporary_
  bool standard_output_ = false;
  bool regular_ = false; // the bytes go to a regular file
  bool finished_ = false;
  uint64_t written_ = 0;
  std::string target_;    // the file a temporary replaces, or ""
  std::string temporary_; // the temporary file while it exists, or ""
  std::string warning_;
};
