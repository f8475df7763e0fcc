#include "state/occurrences.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "state/memory.h"
#include "state/state.h"

code_arena clause_codes;
code_arena tail_clause_codes;
int32_t tail_first_clause = INT32_MAX;
uint32_t *tail_counts = nullptr;
uint64_t absolute_positions_below = UINT32_MAX;
int64_t three_byte_clauses = int64_t(1) << 23;

namespace {

// Below this many literals threads cost more than they save.
constexpr uint64_t threaded_literals = uint64_t(1) << 22;
// The follower hears of the reader's progress every this many codes.
constexpr uint64_t publish_step = uint64_t(1) << 16;
// How far ahead of the reader the follower faults in code pages.
constexpr uint64_t fault_ahead = uint64_t(2) << 20; // codes

// The occurrence arena's reservation, made with the code arena's, and the
// bytes of each.
unsigned char *occurrence_reserve = nullptr;
uint64_t occurrence_reserved = 0;
uint64_t occurrence_mapped = 0; // of occurrence_arena

// The bytes per entry of the lists of an instance of clauses clauses.
unsigned occurrence_width(int64_t clauses) {
  return clauses <= three_byte_clauses ? 3 : 4;
}
// The bytes of an arena of entries entries, with room for the last entry's
// four-byte load.
uint64_t occurrence_arena_bytes(uint64_t entries, unsigned width) {
  return entries * width + sizeof(uint32_t);
}

// Counts codes [from, to). The reader may be storing code to meanwhile, so
// the last code is read by its own bytes only.
void count_codes(const unsigned char *codes, uint64_t from, uint64_t to) {
  if (from >= to)
    return;
  for (uint64_t k = from; k + 1 < to; k++)
    count_occurrence(code_var(load_code(codes + k * code_bytes)));
  uint32_t last = 0;
  std::memcpy(&last, codes + (to - 1) * code_bytes, code_bytes);
  count_occurrence(code_var(last));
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
      const unsigned char *codes;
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
        faulting = fault_in(const_cast<unsigned char *>(codes) + to * code_bytes,
                            (ahead - std::min(ahead, to)) * code_bytes);
        const unsigned width = occurrence_width(clauses_);
        if (faulting && occurrence_reserved >= to * width)
          fault_in(occurrence_reserve + from * width, (to - from) * width);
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

bool code_arena::reserve(uint64_t entries, bool with_occurrences) {
  release();
  // entries is a bound of several times the real count: expect a quarter.
  void *codes = map_zeroed(bytes_for(entries), bytes_for(entries) / 4);
  if (!codes)
    return false;
  if (with_occurrences) {
    const uint64_t bytes = occurrence_arena_bytes(entries, 4);
    void *occurrences = map_zeroed(bytes, bytes / 4);
    if (!occurrences) {
      unmap(codes, bytes_for(entries));
      return false;
    }
    unmap(occurrence_reserve, occurrence_reserved);
    occurrence_reserve = static_cast<unsigned char *>(occurrences);
    occurrence_reserved = bytes;
  }
  data_ = static_cast<unsigned char *>(codes);
  capacity_ = limit_ = entries;
  return true;
}

bool code_arena::grow() {
  uint64_t wanted = capacity_ ? capacity_ * 2 : (uint64_t(1) << 20);
  if (follower.active())
    follower.hold();
  // A growing arena is one that fills: huge pages from its start, and one
  // area to the kernel, which mremap can move.
  void *p = data_ ? remap_grown(data_, bytes_for(capacity_), bytes_for(wanted))
                  : map_zeroed(bytes_for(wanted), bytes_for(wanted));
  if (p) {
    data_ = static_cast<unsigned char *>(p);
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
  unmap(data_, bytes_for(capacity_));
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

// Appends the occurrences in clauses [first, end), whose codes start at code,
// to their lists: the next one of variable v goes to entry fill[v], plus
// var_lit_start[v] when the positions are relative. Absolute positions save
// a random load per occurrence; they fit in fill's 32 bits unless the arena
// holds more entries than that. The codes up to codes_end may be read ahead:
// the fill positions of the codes a few dozen ahead, and then the entries
// they will write, are asked for before they are needed, so that the misses
// of both overlap instead of each stalling its own store.
template <bool relative, unsigned width>
void scatter_part(unsigned char *arena, int32_t first, int32_t end,
                  const unsigned char *code, const unsigned char *codes_end,
                  uint32_t *fill) {
  constexpr ptrdiff_t far = 48 * code_bytes, near = 24 * code_bytes;
  for (int32_t c = first; c < end; c++) {
    for (int32_t k = clause_lit_count(c); k > 0; k--, code += code_bytes) {
      if (codes_end - code > far) {
        __builtin_prefetch(&fill[code_var(load_code(code + far))], 1);
        const int32_t ahead = code_var(load_code(code + near));
        __builtin_prefetch(
            arena + (relative ? var_lit_start[ahead] + fill[ahead] : fill[ahead]) * width,
            1);
      }
      const uint32_t literal = load_code(code);
      const int32_t v = code_var(literal);
      const uint64_t at = relative ? var_lit_start[v] + fill[v]++ : fill[v]++;
      store_occurrence(arena + at * width, occurrence(c, code_sense(literal)), width);
    }
  }
}

void scatter_part(bool relative, unsigned char *arena, int32_t first, int32_t end,
                  const unsigned char *code, const code_arena &codes, uint32_t *fill) {
  const unsigned char *const codes_end = codes.data() + codes.size() * code_bytes;
  if (relative)
    occurrence_bytes == 3
        ? scatter_part<true, 3>(arena, first, end, code, codes_end, fill)
        : scatter_part<true, 4>(arena, first, end, code, codes_end, fill);
  else
    occurrence_bytes == 3
        ? scatter_part<false, 3>(arena, first, end, code, codes_end, fill)
        : scatter_part<false, 4>(arena, first, end, code, codes_end, fill);
}

// Runs work() on a second thread and again_here() on this one, or both here
// when no thread can be had.
template <class A, class B> void on_two_threads(A work, B again_here) {
  std::thread other;
  try {
    other = std::thread(work);
  } catch (const std::system_error &) {
  }
  again_here();
  if (other.joinable())
    other.join();
  else
    work();
}

} // namespace

bool build_occurrence_lists(int32_t *overfull) {
  *overfull = 0;
  if (follower.active())
    count_codes(clause_codes.data(), follower.finish(clause_codes.size()),
                clause_codes.size());
  const uint64_t total = clause_codes.size() + tail_clause_codes.size();

  const unsigned width = occurrence_width(num_clauses);
  const uint64_t bytes = occurrence_arena_bytes(total, width);
  unsigned char *arena;
  uint64_t mapped;
  if (occurrence_reserve && occurrence_reserved >= bytes) {
    arena = occurrence_reserve;
    mapped = occurrence_reserved;
  } else {
    arena = static_cast<unsigned char *>(map_zeroed(bytes, bytes));
    if (!arena)
      return false;
    mapped = bytes;
    unmap(occurrence_reserve, occurrence_reserved);
  }
  occurrence_reserve = nullptr;
  occurrence_reserved = 0;
  unmap(occurrence_arena, occurrence_mapped);
  occurrence_arena = arena;
  occurrence_mapped = mapped;
  occurrence_bytes = width;

  // Each list gets exactly as many entries as its variable has occurrences.
  // The count tables then become the positions where each list fills next,
  // and the counts are taken from the list bounds once the lists are full.
  // An input read in two parts is scattered a part per thread: the second
  // part's entries of a list follow the first part's.
  uint32_t *const first_counts = reinterpret_cast<uint32_t *>(var_lit_count);
  const size_t count_bytes = (size_t(num_vars) + 1) * sizeof(uint32_t);
  const bool relative = total > absolute_positions_below;
  uint64_t next = 0;
  for (int32_t v = 1; v <= num_vars; v++) {
    const uint64_t n = uint64_t(first_counts[v]) + (tail_counts ? tail_counts[v] : 0);
    if (n > uint64_t(INT32_MAX)) {
      *overfull = v;
      return false;
    }
    var_lit_start[v] = next;
    const uint32_t start = relative ? 0 : uint32_t(next);
    if (tail_counts)
      tail_counts[v] = start + first_counts[v];
    first_counts[v] = start;
    next += n;
  }
  var_lit_start[num_vars + 1] = next;

  if (tail_counts) {
    const int32_t split = std::min(tail_first_clause, num_clauses);
    on_two_threads(
        [arena, split, relative] {
          scatter_part(relative, arena, split, num_clauses, tail_clause_codes.data(),
                       tail_clause_codes, tail_counts);
        },
        [arena, split, first_counts, relative] {
          scatter_part(relative, arena, 0, split, clause_codes.data(), clause_codes,
                       first_counts);
        });
  } else if (uint32_t *second =
                 total >= threaded_literals
                     ? static_cast<uint32_t *>(map_zeroed(count_bytes, count_bytes))
                     : nullptr) {
    // Two threads, a part of the clauses each. The second first counts its
    // part, to learn where in each list its entries start, so it is given
    // fewer clauses: counting costs somewhat less than half as much as
    // scattering.
    const uint64_t wanted = total * 58 / 100;
    int32_t split = 0;
    uint64_t before = 0;
    while (split < num_clauses && before < wanted)
      before += uint64_t(clause_lit_count(split++));
    const unsigned char *codes = clause_codes.data();
    on_two_threads(
        [arena, split, second, codes, before, total, relative] {
          for (uint64_t k = before; k < total; k++)
            count_occurrence(second, code_var(load_code(codes + k * code_bytes)));
          // The second part's entries of a list end where the list does.
          for (int32_t v = 1; v <= num_vars; v++) {
            const uint64_t end =
                relative ? var_lit_start[v + 1] - var_lit_start[v] : var_lit_start[v + 1];
            second[v] = uint32_t(end - second[v]);
          }
          scatter_part(relative, arena, split, num_clauses, codes + before * code_bytes,
                       clause_codes, second);
        },
        [arena, split, codes, first_counts, relative] {
          scatter_part(relative, arena, 0, split, codes, clause_codes, first_counts);
        });
    unmap(second, count_bytes);
  } else {
    scatter_part(relative, arena, 0, num_clauses, clause_codes.data(), clause_codes,
                 first_counts);
  }
  for (int32_t v = 1; v <= num_vars; v++)
    var_lit_count[v] = int32_t(var_lit_start[v + 1] - var_lit_start[v]);
  release_tail_counts();
  clause_codes.release();
  tail_clause_codes.release();
  tail_first_clause = INT32_MAX;
  return true;
}

void release_tail_counts() {
  unmap(tail_counts, (size_t(num_vars) + 1) * sizeof(uint32_t));
  tail_counts = nullptr;
}

bool fault_in_occurrence_arena(uint64_t from, uint64_t to) {
  const unsigned width = occurrence_width(num_clauses);
  to = std::min(to, occurrence_reserved / width);
  return from >= to || fault_in(occurrence_reserve + from * width, (to - from) * width);
}

void release_occurrence_building() {
  if (follower.active())
    follower.finish(clause_codes.size());
  clause_codes.release();
  tail_clause_codes.release();
  tail_first_clause = INT32_MAX;
  release_tail_counts();
  unmap(occurrence_reserve, occurrence_reserved);
  occurrence_reserve = nullptr;
  occurrence_reserved = 0;
  unmap(occurrence_arena, occurrence_mapped);
  occurrence_arena = nullptr;
  occurrence_mapped = 0;
}
