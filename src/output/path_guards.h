// The guards on the paths a run is given, the instance's and the outputs':
// they keep a user's file from being replaced by an output it does not hold.
//
// An output never lands on the instance file, and a file given as the
// instance that holds a solution line is refused (the two paths were
// swapped). An output path that already holds a regular file is replaced
// only when the file holds what this tool writes there, judged by an
// output_owner: a solution line for the solution path. Nothing here prints
// or exits: refusals come back as text for the run sequence to print.
#pragma once

#include <cstdint>
#include <string>

// Whether path ("-" for standard output) is standard output itself: "-", or
// a path to the file that standard output is.
bool is_standard_output(const char *path);

// Which regular file an input is, by device and inode, so that an output
// can be told apart from it whatever the paths (./x for x, a symbolic or a
// hard link) and after the input's path has changed hands.
struct file_identity {
  bool known = false; // false for an input that is no regular file
  uint64_t device = 0, inode = 0;
};

// The identity of the input at path ("-" for standard input).
file_identity input_identity(const char *path);

// Whether the output path ("-" for standard output) names the file input is.
// Writing there would destroy it.
bool names_input(const file_identity &input, const char *output_path);

// Whether the output path names the instance file ("-" for standard input):
// names_input of the instance's identity.
bool names_instance(const char *instance_path, const char *output_path);

// Whether the last component of path ends as an instance file's name does:
// .cnf, .wcnf or .dimacs, plain or with the suffix of a compression (.gz,
// .bz2, .xz, .zst, .lzma, .Z), in either case. A one-line file may read as
// an instance and as a solution line at once ("0 1 0 " is both), so such a
// name, not the bytes, says what it is.
bool has_instance_name(const char *path);

// Whether two output paths name the same file: both standard output, or the
// same file by device and inode whatever the paths, or, for a path with
// nothing at it yet, the same name in the same folder.
bool names_same_file(const char *a, const char *b);

// Whether text is a solution line as this tool writes it: whole seconds,
// then fields of 0, 1 or 2, each followed by one space, and nothing after
// them but white space (a line break, CR LF).
bool reads_as_solution_line(const std::string &text);

// Whether path names a regular file that reads as a solution line. Given as
// the instance, it means that the two paths were swapped: read as an
// instance without a header it may well succeed, and the run would then
// replace the instance with a solution.
bool holds_solution_line(const char *path);

// What an output may replace: a regular file that holds what this tool
// writes at that path.
struct output_owner {
  // What such a file holds, for messages: "a solution".
  const char *holds;
  // Whether a file with an instance's name is kept whatever it holds: for
  // outputs whose own bytes an instance can hold too.
  bool keeps_instance_names;
  // How many bytes from the file's start ours needs to see.
  uint64_t look;
  // Whether head, the file's first bytes (at most look of them; whole says
  // whether they are all of it), is this tool's output. Never called for an
  // empty file, which any output may replace.
  bool (*ours)(const std::string &head, bool whole);
};

// The owner of the solution path: a file that reads as a solution line.
extern const output_owner solution_owner;

// Whether the output at path may replace what is there: true when nothing is
// there, for standard output and files that are not regular (they are
// written in place, not replaced), for an empty file and for one that
// owner.ours takes, unless owner keeps instance names and the path has one.
// Otherwise false with *refusal saying what the file holds instead, quoting
// its first bytes, and, when hint is not null, how to replace it anyway:
//   "this file holds something other than HOLDS, so it is kept: it begins
//    'BYTES' (HINT)"
// or, when it cannot be read to tell:
//   "this file cannot be read to tell whether it holds HOLDS, so it is kept:
//    REASON (HINT)"
// or, for a name that an instance has:
//   "this file has the name of an instance, so it is kept whatever it holds
//    (HINT)"
// The tool's hint is "-f or --force replaces it anyway".
bool may_replace(const char *path, const output_owner &owner, const char *hint,
                 std::string *refusal);

// Whether a writer's message (output_file.h) is a refusal of may_replace,
// which the writers pass on as they are: only those say "so it is kept".
bool is_refusal(const std::string &message);
