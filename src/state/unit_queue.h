// The unit queue and queue_unit_lit.
//
// Pending unit literals wait in a binary max-heap ordered by the weight of
// the clause each came from; propagation pops the heaviest. queue_unit_lit is
// the one way in: the reader calls it for every one-literal clause, in file
// order, and propagation for every clause that comes down to one live
// literal. Process-wide and not reentrant, like the tables of state.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/state.h"

// Orders queue entries by the weight of the clause each one came from.
struct cmp {
  bool operator()(const lit &a, const lit &b) const {
    return clause_weight(a.clause_num) < clause_weight(b.clause_num);
  }
};

// The unit queue: a binary max-heap of lit records in an array; entry 0 is
// the top and entry i has children 2i + 1 and 2i + 2. Each entry carries its
// clause's weight, which never changes once the clause is read, so comparing
// entries costs no lookup in clause_weight and gives the order cmp gives.
class unit_queue {
public:
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }

  // Adds x, which needs a free slot: size() < room(). (The tables reserve
  // room for one entry per variable they hold, and queue_unit_lit admits
  // each variable once.) The new entry rises past every parent strictly lighter
  // than it, so among equal weights an earlier entry stays above a later one.
  void push(const lit &x);

  // Removes and returns the heaviest entry; the queue must not be empty. The
  // hole left at the top descends to the heavier child, the right one on a
  // tie, and the last entry is then sifted up from where the hole stopped
  // (Floyd's bottom-up deletion, not the sift-down that stops early).
  // These exact steps fix the order in which entries of equal weight leave:
  // four tied entries pushed a, b, c, d leave a, c, b, d.
  lit pop();

  // The top entry, as pop would return it; the queue must not be empty.
  lit top() const {
    assert(size_ > 0);
    return lit{entries_[0].clause_num, code_var(entries_[0].code),
               code_sense(entries_[0].code)};
  }
  int32_t top_var() const {
    assert(size_ > 0);
    return code_var(entries_[0].code);
  }

  // Calls f(var) for the entries on the path that the hole of the next pop
  // takes, from the top's heavier child (the right one on a tie) down, at
  // most levels of them. With more than three entries the first is the one
  // that pop brings to the top if nothing is pushed first; where weights tie
  // and nothing heavier is pushed, the others follow it one pop after the
  // other.
  template <class F> void for_hole_path(int levels, F f) const {
    size_t i = 0;
    for (; levels > 0; levels--) {
      const size_t left = 2 * i + 1, right = left + 1;
      if (left >= size_)
        return;
      i = right < size_ && !(entries_[right].weight < entries_[left].weight) ? right
                                                                             : left;
      f(code_var(entries_[i].code));
    }
  }

  // Reserves room for at least entries entries, keeping the queued ones; false
  // when out of memory (the room stays as it was).
  bool reserve(size_t entries);
  size_t room() const { return capacity_; }
  // Gives the room back; the queue must be empty.
  void release();
  // Tells the reserved room that about entries entries will be used.
  void expect(size_t entries);
  void clear() { size_ = 0; }

  // The entry of variable var, which must be queued and not yet popped (a
  // scan of the whole heap: for the rare conflicts of a logged run).
  lit entry_of(int32_t var) const;

  // For tests: the weight of entry i, and whether no entry outweighs its
  // parent (a scan of the whole heap).
  int64_t weight_at(size_t i) const { return entries_[i].weight; }
  bool heap_ordered() const;

private:
  struct entry {
    int64_t weight;
    int32_t clause_num;
    uint32_t code;
  };
  void sift_up(size_t hole, const entry &x);
  void prefetch_two_steps_ahead(size_t hole) const;
  // Whether entry i is no heavier than its parent and no lighter than its
  // children: checked, in debug builds, at every entry a push or pop moved.
  bool ordered_around(size_t i) const;
  bool ordered_from(size_t i) const; // at i and every ancestor of it

  entry *entries_ = nullptr;
  void *mapping_ = nullptr; // where entries_ lives, from its start
  size_t size_ = 0;
  size_t capacity_ = 0;
};
extern unit_queue unit_clause_priority_queue;

// Reports that u is the only live literal of clause u.clause_num. The first
// report for a variable queues u and records its sense in sense_in_queue; a
// later report of the other sense marks the variable value_conflicting and
// leaves the queue alone; a later report of the same sense changes nothing.
// So each variable enters the queue at most once per run, even after its
// entry has been popped.
void queue_unit_lit(const lit &u);

// What propagation did, in order, for a proof of it (proof/proof_trace.h).
// Kept only while propagation_log points at a log: unit_propagation then
// notes each variable it assigns, and queue_unit_lit each report against a
// variable's queued sense. A run without a log pays one untaken branch per
// conflicting report.
struct propagation_event {
  enum kind_t : uint8_t {
    assigned, // unit is the queued literal being assigned; its clause queued it
    pending,  // unit is queued and not yet popped when the next event came
    against,  // unit was reported by its clause against the queued sense
  } kind;
  lit unit;
};
extern std::vector<propagation_event> *propagation_log;
