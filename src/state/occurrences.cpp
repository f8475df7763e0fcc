#include "state/occurrences.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <system_error>
#include <thread>

#include "state/memory.h"
#include "state/state.h"

code_arena clause_codes;

namespace {

// Below this many literals threads cost more than they save.
constexpr uint64_t threaded_literals = uint64_t(1) << 22;
// The follower hears of the reader's progress every this many codes.
constexpr uint64_t publish_step = uint64_t(1) << 16;
// How far ahead of the reader the follower faults in code pages.
constexpr uint64_t fault_ahead = uint64_t(2) << 20; // codes

// The occurrence arena's reservation, made with the code arena's.
uint32_t *occurrence_reserve = nullptr;
uint64_t occurrence_reserved = 0;
uint64_t occurrence_entries = 0; // entries of the arena in use

// Faults in [p, p + bytes) for writing without changing any byte, so that
// another thread may be writing there at the same time.
bool fault_in(void *p, uint64_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = 4096;
  uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  uintptr_t to = reinterpret_cast<uintptr_t>(p) + bytes;
  return bytes == 0 ||
         madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE) == 0;
#else
  (void)p;
  (void)bytes;
  return false;
#endif
}

void count_codes(const uint32_t *codes, uint64_t from, uint64_t to) {
  for (uint64_t k = from; k < to; k++)
    count_occurrence(code_var(codes[k]));
}

} // namespace

// Counts the codes behind the reader on a second thread and faults in the
// pages the reader will write next, and the occurrence arena as far as it is
// known to be needed. The code arena may move only while the follower is
// between chunks: grow() waits for that.
class occurrence_follower {
public:
  // Without a thread (none can be had) the reader counts by itself.
  void start(int64_t clauses) {
    // A follower may have run for an earlier instance: start from nothing.
    clauses_ = clauses;
    published_ = counted_ = 0;
    busy_ = held_ = finishing_ = false;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error &) {
    }
  }
  bool active() const { return thread_.joinable(); }

  void publish(uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    published_ = size;
    wake_.notify_one();
  }

  // Waits until the follower is between chunks and keeps it there until
  // resume(): the code arena may then move.
  void hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = true;
    idle_.wait(lock, [this] { return !busy_; });
  }
  void resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    wake_.notify_one();
  }

  // Counts what is left and ends the thread. Returns how far it counted.
  uint64_t finish(uint64_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      published_ = size;
      finishing_ = true;
      wake_.notify_one();
    }
    thread_.join();
    return counted_;
  }

private:
  void run() {
    bool faulting = true;
    if (clauses_ > 0)
      faulting = fault_in(clause_lit, uint64_t(clauses_) * sizeof(clause_live)) &&
                 (!problem_weighted ||
                  fault_in(clause_weight, uint64_t(clauses_) * sizeof(int64_t)));
    for (;;) {
      const uint32_t *codes;
      uint64_t from, to, capacity;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock,
                   [this] { return !held_ && (published_ > counted_ || finishing_); });
        if (published_ == counted_ && finishing_)
          return;
        busy_ = true;
        codes = clause_codes.data_;
        capacity = clause_codes.capacity_;
        from = counted_;
        to = published_;
      }
      if (faulting) {
        uint64_t ahead = std::min(capacity, to + fault_ahead);
        faulting = fault_in(const_cast<uint32_t *>(codes) + to,
                            (ahead - std::min(ahead, to)) * sizeof(uint32_t));
        if (faulting && occurrence_reserved >= to)
          fault_in(occurrence_reserve + from, (to - from) * sizeof(uint32_t));
      }
      count_codes(codes, from, to);
      std::lock_guard<std::mutex> lock(mutex_);
      counted_ = to;
      busy_ = false;
      idle_.notify_all();
    }
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_; // progress, finish or resume
  std::condition_variable idle_; // the follower left a chunk
  uint64_t published_ = 0;
  uint64_t counted_ = 0;
  bool busy_ = false;
  bool held_ = false;
  bool finishing_ = false;
  int64_t clauses_ = 0;
};

namespace {
occurrence_follower follower;
} // namespace

bool code_arena::reserve(uint64_t entries) {
  release();
  void *codes = map_zeroed(entries * sizeof(uint32_t));
  void *occurrences = codes ? map_zeroed(entries * sizeof(uint32_t)) : nullptr;
  if (!occurrences) {
    unmap(codes, entries * sizeof(uint32_t));
    return false;
  }
  data_ = static_cast<uint32_t *>(codes);
  capacity_ = limit_ = entries;
  occurrence_reserve = static_cast<uint32_t *>(occurrences);
  occurrence_reserved = entries;
  return true;
}

bool code_arena::grow() {
  uint64_t wanted = capacity_ ? capacity_ * 2 : (uint64_t(1) << 20);
  if (follower.active())
    follower.hold();
  void *p =
      data_ ? remap_grown(data_, capacity_ * sizeof(uint32_t), wanted * sizeof(uint32_t))
            : map_zeroed(wanted * sizeof(uint32_t));
  if (p) {
    data_ = static_cast<uint32_t *>(p);
    capacity_ = wanted;
  }
  if (follower.active())
    follower.resume();
  return p != nullptr;
}

bool code_arena::make_room() {
  if (size_ == capacity_ && !grow())
    return false;
  if (follower.active()) {
    follower.publish(size_);
    limit_ = std::min(capacity_, (size_ / publish_step + 1) * publish_step);
  } else {
    limit_ = capacity_;
  }
  return true;
}

void code_arena::release() {
  unmap(data_, capacity_ * sizeof(uint32_t));
  data_ = nullptr;
  size_ = capacity_ = limit_ = 0;
}

bool follower_counts() {
  return follower.active();
}

void start_occurrence_follower(uint64_t expected_literals, int64_t clauses) {
  if (expected_literals < threaded_literals || follower.active())
    return;
  // A stable reservation lets the follower read the codes while the reader
  // adds more; without one, everything still works with the arena growing.
  clause_codes.reserve(expected_literals);
  follower.start(clauses);
  clause_codes.limit_ = follower.active() ? std::min(clause_codes.capacity_, publish_step)
                                          : clause_codes.capacity_;
}

namespace {

// Appends the occurrences of variables [first, last] to their lists, in clause
// order, using var_lit_count as each list's fill count.
void scatter(uint32_t *arena, int32_t first, int32_t last) {
  const uint32_t *code = clause_codes.data();
  for (int32_t c = 0; c < num_clauses; c++) {
    for (int32_t k = clause_lit[c].count; k > 0; k--, code++) {
      const int32_t v = code_var(*code);
      if (v < first || v > last)
        continue;
      arena[var_lit_start[v] + static_cast<uint32_t>(var_lit_count[v]++)] =
          occurrence(c, code_sense(*code));
    }
  }
}

} // namespace

bool build_occurrence_lists(int32_t *overfull) {
  *overfull = 0;
  const uint64_t total = clause_codes.size();
  if (follower.active())
    count_codes(clause_codes.data(), follower.finish(total), total);

  uint32_t *arena;
  uint64_t mapped;
  if (occurrence_reserve && occurrence_reserved >= total) {
    arena = occurrence_reserve;
    mapped = occurrence_reserved;
  } else {
    arena = static_cast<uint32_t *>(map_zeroed(total * sizeof(uint32_t)));
    if (!arena)
      return false;
    mapped = total;
    unmap(occurrence_reserve, occurrence_reserved * sizeof(uint32_t));
  }
  occurrence_reserve = nullptr;
  occurrence_reserved = 0;
  unmap(occurrence_arena, occurrence_entries * sizeof(uint32_t));
  occurrence_arena = arena;
  occurrence_entries = mapped;

  // Each list gets exactly as many entries as its variable has occurrences;
  // the counts are then rebuilt as the lists fill, and end where they started.
  uint64_t next = 0;
  for (int32_t v = 1; v <= num_vars; v++) {
    const uint32_t n = static_cast<uint32_t>(var_lit_count[v]);
    if (n > uint32_t(INT32_MAX)) {
      *overfull = v;
      return false;
    }
    var_lit_start[v] = next;
    next += n;
    var_lit_count[v] = 0;
  }
  var_lit_start[num_vars + 1] = next;

  if (total >= threaded_literals && num_vars >= 2) {
    // Two threads, each with the variables of about half the occurrences.
    int32_t middle = 1;
    while (middle < num_vars && var_lit_start[middle + 1] < total / 2)
      middle++;
    std::thread upper;
    try {
      upper = std::thread([arena, middle] { scatter(arena, middle + 1, num_vars); });
    } catch (const std::system_error &) {
    }
    scatter(arena, 1, middle);
    if (upper.joinable())
      upper.join();
    else
      scatter(arena, middle + 1, num_vars);
  } else {
    scatter(arena, 1, num_vars);
  }
  clause_codes.release();
  return true;
}

void release_occurrence_building() {
  if (follower.active())
    follower.finish(clause_codes.size());
  clause_codes.release();
  unmap(occurrence_reserve, occurrence_reserved * sizeof(uint32_t));
  occurrence_reserve = nullptr;
  occurrence_reserved = 0;
  unmap(occurrence_arena, occurrence_entries * sizeof(uint32_t));
  occurrence_arena = nullptr;
  occurrence_entries = 0;
}
