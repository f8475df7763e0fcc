// The reduced instance as text, in the input's own kind of file.
//
//   c reduced instance written by initPro VERSION      always the first line
//   c ...                                              where it came from, what
//                                                      is left and what was dropped
//   p cnf VARIABLES CLAUSES                            a "p cnf" instance
//   p wcnf VARIABLES CLAUSES [TOP]                     a weighted one (TOP where
//                                                      it declares one)
//   (no header)                                        a headerless 2022 one, with
//                                                      'h' for the hard weight, when
//                                                      it reads back so (see
//                                                      written_headerless); else
//   p wcnf VARIABLES CLAUSES TOP                       TOP the hard weight, which
//                                                      every hard clause is written
//                                                      with in place of 'h'
// then one clause a line: its weight where the kind has weights, its
// literals and 0, single spaces. Comments come only before the clauses. The
// text is formed in a buffer of its own, numbers by std::to_chars, and goes
// to a byte_sink a block at a time. Nothing here prints or exits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/byte_sink.h"
#include "output/reduced_instance.h"

// What the first line begins with: the mark by which a file is known as a
// reduced instance that initPro wrote.
extern const char *const reduced_signature;

// Whether the reduced instance under header, of a headerless instance, is
// written without a header. It reads back as the same instance only when a
// hard clause is left (without one it reads as a plain CNF that lost its
// header) and the largest variable left is the instance's count (a file
// without a header has as many variables as the largest that occurs, and
// fewer would not line up with the solution's values). False for the kinds
// with a header.
bool written_headerless(const reduced_header &header);

class reduced_writer : public reduced_visitor {
public:
  // Writes the comments and the header line of header into sink.
  reduced_writer(byte_sink &sink, const reduced_header &header);
  reduced_writer(const reduced_writer &) = delete;
  reduced_writer &operator=(const reduced_writer &) = delete;

  // Adds a clause line; after a failure of the sink it does nothing more.
  void clause(int64_t weight, const int32_t *lits, int32_t count) override;

  // Writes out the rest and finishes the sink. False with *error saying
  // what failed first.
  bool finish(std::string *error);

private:
  void text(const std::string &s);
  void number(int64_t x);
  void room(size_t bytes);
  void flush();

  byte_sink &sink_;
  const instance_kind kind_;
  const bool hard_as_h_;     // the hard weight is written 'h'
  std::vector<char> buffer_; // block bytes, unless one piece of text is larger
  size_t used_ = 0;
  bool failed_ = false;
  std::string error_;
};

// Writes the tables' reduced instance (visit_reduced_clauses) under header
// into sink. False with *error.
bool write_reduced_tables(const reduced_header &header, byte_sink &sink,
                          std::string *error);

// Writes a gathered reduced instance into sink, as write_reduced_tables
// writes the same from the tables. False with *error.
bool write_reduced_instance(const reduced_instance &r, byte_sink &sink,
                            std::string *error);

// Whether bytes, the start of a file decoded if it is compressed, begin with
// reduced_signature.
bool starts_reduced_instance(const std::string &bytes);

// The first want bytes (or fewer) of the text that head, the first bytes of
// a file, yields, decoded when compressed in any format that initPro reads;
// *ended says whether that text ended there, rather than the head or a
// failed decode.
std::string decoded_prefix(const std::string &head, size_t want, bool *ended);

// Whether head, the first bytes of a file, begin a reduced instance that
// initPro wrote: their text, decoded when they are compressed in any format
// that initPro reads, begins with reduced_signature. A compressed head must
// reach as far as the stream yields that text: for bzip2, the whole first
// block (reduced_head_bytes covers it).
bool head_holds_reduced_instance(const std::string &head);
constexpr uint64_t reduced_head_bytes = uint64_t(1) << 20;

// The same of the regular file at path, from its first reduced_head_bytes.
// False for anything else, a file that cannot be read included.
bool holds_reduced_instance(const char *path);
