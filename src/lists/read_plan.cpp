#include "lists/read_plan.h"

#include <algorithm>
#include <cassert>

#include "lists/code_arena.h"
#include "lists/follower.h"
#include "state/state.h"

namespace {
// Of an input of unknown size (compressed, or a pipe) only the header speaks:
// guess this many literals a clause, and let the arena grow past that if need
// be. Such input mostly waits for its decoder, which leaves time on this core
// for the follower.
constexpr uint64_t guessed_clause_length = 4;
} // namespace

void read_plan::start(const input_split *split, uint64_t here, uint64_t input_bytes,
                      const std::string &name, const list_options &lists,
                      part_reader read_part) {
  // A file of known size that split admits is read in two parts at once
  // (two_parts.h); the part is joined on only where one reader would have
  // read the same, so every message and value is that of one reader.
  const uint64_t begin = split ? split_point(*split, here, input_bytes) : 0;
  if (begin) {
    part_ = std::make_unique<second_part>(name, input_bytes, lists, read_part);
    if (part_->start(*split, begin))
      stop_at_ = begin;
    else
      part_.reset();
  }
  // The second part's reader keeps its counts and units apart, so the
  // variables are prepared while it reads; the follower counts into them.
  prepare_vars(1, num_vars);
  if (part_)
    return;
  start_follower(input_bytes > 0 ? literals_at_most(input_bytes)
                                 : uint64_t(num_clauses) * guessed_clause_length,
                 num_clauses, lists);
  counts_here_ = !follower_counts();
  // Without the follower's reservation, a file of known size still has a
  // bound on its codes: room for them all at once, and only as many pages as
  // they fill.
  if (counts_here_ && input_bytes > 0)
    clause_codes.reserve(literals_at_most(input_bytes));
}

bool read_plan::join(bool stopped, int32_t &held, read_report &report) {
  if (part_ && part_->join(stopped, held, clause_codes.size(), report)) {
    held += part_->clauses();
    joined_ = true;
    return true;
  }
  part_.reset();
  return false;
}

bool read_plan::build_lists(int32_t held, const list_options &lists, read_report &report,
                            int32_t *overfull) {
  if (!counts_here_)
    finish_follower();
  // The lists' arena is mapped next, beside the codes it is built from.
  clause_codes.trim();
  code_parts parts;
  parts.split = num_clauses;
  if (part_)
    parts = part_->parts();
  parts.held = held;
  report.literals = clause_codes.size() + (parts.second ? parts.second->size() : 0);
  const bool built = build_occurrence_lists(parts, lists, overfull);
  assert(!built || check_lists(std::min(held, num_clauses), report.literals));
  if (built && lists.keep_clauses)
    clauses_as_read.keep(held, parts.split, part_ ? &part_->codes() : nullptr);
  else
    clause_codes.release();
  part_.reset();
  return built;
}
