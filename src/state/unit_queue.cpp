#include "state/unit_queue.h"

#include "state/memory.h"
#include "state/prefetch.h"

unit_queue unit_clause_priority_queue;

namespace {
// The array starts one entry past a cache-line boundary of its mapping, so
// that the children of one entry (2i + 1 and 2i + 2) and its four
// grandchildren each share one cache line: a step of pop then waits for one
// miss, not two.
constexpr size_t entries_before_array = 1;
} // namespace

bool unit_queue::reserve(size_t entries) {
  if (entries <= capacity_)
    return true;
  static_assert(sizeof(entry) == 16, "four entries must fill a cache line");
  const size_t bytes = (entries + entries_before_array) * sizeof(entry);
  const size_t old_bytes = (capacity_ + entries_before_array) * sizeof(entry);
  // An empty queue takes a fresh mapping, placed for huge pages, rather than
  // a moved one.
  void *p =
      mapping_ && size_ > 0 ? remap_grown(mapping_, old_bytes, bytes) : map_zeroed(bytes);
  if (!p)
    return false;
  if (mapping_ && size_ == 0)
    unmap(mapping_, old_bytes);
  mapping_ = p;
  entries_ = static_cast<entry *>(p) + entries_before_array;
  capacity_ = entries;
  return true;
}

void unit_queue::release() {
  assert(size_ == 0);
  unmap(mapping_, (capacity_ + entries_before_array) * sizeof(entry));
  mapping_ = nullptr;
  entries_ = nullptr;
  capacity_ = 0;
}

void unit_queue::expect(size_t entries) {
  expect_filled(mapping_, (capacity_ + entries_before_array) * sizeof(entry),
                (entries + entries_before_array) * sizeof(entry));
}

bool unit_queue::ordered_around(size_t i) const {
  if (i >= size_)
    return true;
  // Judged by cmp, from the clause weights themselves: so this also checks
  // that the weights the entries carry give cmp's order.
  const auto record = [this](size_t k) {
    return lit{entries_[k].clause_num, code_var(entries_[k].code),
               code_sense(entries_[k].code)};
  };
  const cmp lighter;
  if (i > 0 && lighter(record((i - 1) / 2), record(i)))
    return false;
  for (size_t child = 2 * i + 1; child <= 2 * i + 2; child++)
    if (child < size_ && lighter(record(i), record(child)))
      return false;
  return true;
}

bool unit_queue::ordered_from(size_t i) const {
  for (;; i = (i - 1) / 2) {
    if (!ordered_around(i))
      return false;
    if (i == 0)
      return true;
  }
}

void unit_queue::prefetch_two_steps_ahead(size_t hole) const {
  // The step after next compares the children of one of the four
  // grandchildren of hole's children: prefetch all eight, entries 8 hole + 7
  // to 8 hole + 14, which are two cache lines, so that each miss has two steps
  // to arrive. The four of the next step were prefetched one step ago.
  constexpr size_t per_line = cache_line / sizeof(entry);
  const entry *const first = &entries_[8 * hole + 7];
  prefetch(first);
  prefetch(first + per_line);
}

void unit_queue::sift_up(size_t hole, const entry &x) {
  while (hole > 0) {
    size_t parent = (hole - 1) / 2;
    if (!(entries_[parent].weight < x.weight))
      break;
    entries_[hole] = entries_[parent];
    hole = parent;
  }
  entries_[hole] = x;
}

void unit_queue::push(const lit &x) {
  assert(size_ < capacity_);
  // Every weight of an unweighted instance is 0; not reading them keeps the
  // untouched weight table out of memory.
  const int64_t weight = problem_weighted ? clause_weight(x.clause_num) : 0;
  entry e{weight, x.clause_num, lit_code(x.var_num, x.sense)};
  sift_up(size_++, e);
  assert(ordered_from(size_ - 1));
}

lit unit_queue::pop() {
  assert(size_ > 0);
  const entry top = entries_[0];
  const entry x = entries_[size_ - 1];
  const size_t m = size_ - 1;
  size_t hole = 0;
  // Floyd's bottom-up deletion: the hole goes down to a leaf without
  // comparing x on the way, and x is sifted up from there. The indices are
  // unsigned, so (m - 1) / 2 and (m - 2) / 2 would wrap around for m below 2:
  // the guards keep those steps for a queue of two entries or more.
  if (m >= 2) {
    while (hole < (m - 1) / 2) {
      size_t child = 2 * hole + 2;
      prefetch_two_steps_ahead(hole);
      if (entries_[child].weight < entries_[child - 1].weight)
        child--;
      entries_[hole] = entries_[child];
      hole = child;
    }
  }
  if (m % 2 == 0 && m >= 2 && hole == (m - 2) / 2) {
    entries_[hole] = entries_[2 * hole + 1];
    hole = 2 * hole + 1;
  }
  size_ = m;
  if (m > 0) {
    sift_up(hole, x);
    // Every entry that moved lies on the path from the top to the hole.
    assert(ordered_from(hole));
  }
  return lit{top.clause_num, code_var(top.code), code_sense(top.code)};
}

bool unit_queue::heap_ordered() const {
  for (size_t i = 1; i < size_; i++)
    if (entries_[(i - 1) / 2].weight < entries_[i].weight)
      return false;
  return true;
}

std::vector<propagation_event> *propagation_log = nullptr;

lit unit_queue::entry_of(int32_t var) const {
  for (size_t i = 0; i < size_; i++)
    if (code_var(entries_[i].code) == var)
      return lit{entries_[i].clause_num, var, code_sense(entries_[i].code)};
  assert(false && "entry_of: the variable is not queued");
  return lit{0, var, false};
}

namespace {

// Notes a report of u against its variable's queued sense; a variable still
// waiting in the queue is noted first, with the clause that queued it, since
// the log holds it only once it is assigned.
[[gnu::noinline]] void log_conflict(const lit &u) {
  if (cur_soln[u.var_num] == value_open)
    propagation_log->push_back(
        {propagation_event::pending, unit_clause_priority_queue.entry_of(u.var_num)});
  propagation_log->push_back({propagation_event::against, u});
}

} // namespace

void queue_unit_lit(const lit &u) {
  assert(u.var_num >= 1 && u.var_num <= num_vars);
  assert(u.clause_num >= 0 && u.clause_num < num_clauses);
  const int8_t queued = sense_in_queue[u.var_num];
  if (queued == never_queued) {
    // The variable may soon be the top, whose list is then prefetched: have
    // its start at hand.
    prefetch(&var_lit_start[u.var_num]);
    unit_clause_priority_queue.push(u);
    sense_in_queue[u.var_num] = u.sense;
  } else if (queued != static_cast<int8_t>(u.sense)) {
    if (propagation_log)
      log_conflict(u);
    cur_soln[u.var_num] = value_conflicting;
  }
}
