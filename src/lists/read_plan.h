// The plan of a read, from the header's counts to the occurrence lists.
//
// The grammar (initPro/dimacs_grammar.h) reads the clauses; this unit does
// the rest of turning the text into tables. Before the first declared clause
// it starts reading the second part of a large file on another thread
// (two_parts.h), or else the follower (follower.h), or reserves the code
// arena for a file of known size; once the first reader is through, it
// joins the second part on where one reader would have read the same; once
// every clause is read, it builds the occurrence lists (occurrence_lists.h).
// Nothing here prints or exits: failures come back for the grammar to word.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lists/input_split.h"
#include "lists/occurrence_lists.h"
#include "lists/read_report.h"
#include "lists/two_parts.h"

class read_plan {
public:
  // A read in one part with no follower, whose reader counts the codes it
  // stores itself: so an input without a header is read.
  read_plan() = default;

  // Before the first declared clause, with the reader at offset here of an
  // input of input_bytes bytes (0: not known) whose header declared num_vars
  // and num_clauses: prepares the variables, and starts reading the second
  // part of an input that split admits (with read_part, two_parts.h), or
  // else the follower, or reserves the code arena for an input of known
  // size.
  void start(const input_split *split, uint64_t here, uint64_t input_bytes,
             const std::string &name, const list_options &lists, part_reader read_part);

  // Whether the reader counts the codes it stores; false while the follower
  // does.
  bool counts_here() const { return counts_here_; }
  // Whether a second part is being read; the first reader then stops
  // between clauses at stop_at(), the second part's first byte, if it gets
  // there.
  bool in_two_parts() const { return part_ != nullptr; }
  uint64_t stop_at() const { return stop_at_; }

  // Once the first reader has read clauses [0, held) and has stopped at
  // stop_at() (stopped), or has ended without getting there: joins the
  // second part on where one reader would have read the same (second_part::
  // join), adding its clauses to held and its counts to report; the input is
  // then read to its end. False, with the part dropped, otherwise: the first
  // reader then reads on alone, from held.
  bool join(bool stopped, int32_t &held, read_report &report);
  bool joined() const { return joined_; }

  // Once clauses [0, held) are read: stops the follower, builds the lists
  // (keeping the codes when lists.keep_clauses asks for it, else giving them
  // back) and sets report.literals. False when out of memory, or when a
  // variable occurs more than INT32_MAX times: *overfull is then that
  // variable (else 0).
  bool build_lists(int32_t held, const list_options &lists, read_report &report,
                   int32_t *overfull);

private:
  std::unique_ptr<second_part> part_;
  uint64_t stop_at_ = UINT64_MAX;
  bool counts_here_ = true;
  bool joined_ = false;
};
