#include "lists/occurrence_lists.h"

#include <algorithm>
#include <mutex>

#include "state/memory.h"
#include "state/prefetch.h"
#include "system/stack_thread.h"

namespace {

// Below this many literals a second scatter thread costs more than it saves.
constexpr uint64_t threaded_scatter_literals = uint64_t(1) << 22;
// Below this many, four threads scatter no faster than two (lists of a dozen
// entries, as on 12 million literals over a million variables), and their
// two more fill tables are memory for nothing.
constexpr uint64_t four_way_scatter_literals = uint64_t(1) << 25;

// How far ahead of the code being scattered its misses are prefetched: the
// fill position of the code this many codes ahead, and the entry that the
// code this many ahead will write. The first must arrive before the second
// is prefetched.
constexpr ptrdiff_t fill_prefetch_distance = 48;
constexpr ptrdiff_t entry_prefetch_distance = 24;

// How far ahead of the code being counted its count's slot is prefetched.
constexpr uint64_t count_prefetch_distance = 32;

// The two scatter threads take the clauses from both ends, this many at a
// time, until they meet: the one whose memory is slower takes fewer, so
// neither waits for the other at the end.
constexpr int32_t scatter_chunk = 8192;

// The occurrence arena's reservation, and the bytes of it and of the arena.
unsigned char *occurrence_reserve = nullptr;
uint64_t occurrence_reserved = 0;
uint64_t occurrence_mapped = 0; // of occurrence_arena

// The bytes of an arena of entries entries, with room for the last entry's
// four-byte load.
uint64_t occurrence_arena_bytes(uint64_t entries, unsigned width) {
  return entries * width + sizeof(uint32_t);
}

// Appends the occurrences in clauses [first, end), whose codes start at code,
// to their lists: the next one of variable v goes to entry fill[v], plus
// var_lit_start[v] when the positions are relative. Absolute positions save
// a random load per occurrence; they fit in fill's 32 bits unless the arena
// holds more entries than that. The codes up to codes_end may be read ahead.
//
// Backwards, the same clauses are taken from end - 1 down to first, and
// their codes from the last: code is then where clause end - 1's codes end,
// each occurrence of v goes to the entry before fill[v], and the codes from
// codes_end (now the arena's first) on may be read ahead. Taken in reverse
// and stored in reverse, the entries come out in clause order. Returns where
// the next clause's codes begin (backwards: where clause first - 1's end).
//
// Plainly, for each code: v = code_var(code); store the entry at fill[v]++
// (backwards: at --fill[v]). Both the load of fill[v] and the store miss the
// cache on a large instance; prefetching them a few dozen codes ahead
// overlaps the misses.
template <bool relative, unsigned width, bool backwards>
const unsigned char *scatter_part(unsigned char *arena, int32_t first, int32_t end,
                                  const unsigned char *code,
                                  const unsigned char *codes_end, uint32_t *fill) {
  constexpr ptrdiff_t step = backwards ? -ptrdiff_t(code_bytes) : ptrdiff_t(code_bytes);
  constexpr ptrdiff_t far = fill_prefetch_distance * step;
  constexpr ptrdiff_t near = entry_prefetch_distance * step;
  const auto entry_of = [fill](int32_t v) {
    const uint64_t next = backwards ? uint64_t(fill[v]) - 1 : uint64_t(fill[v]);
    return relative ? var_lit_start[v] + next : next;
  };
  const auto far_ahead = [codes_end](const unsigned char *at) {
    return backwards ? at - codes_end >= -far : codes_end - at > far;
  };
  for (int32_t i = 0; i < end - first; i++) {
    const int32_t c = backwards ? end - 1 - i : first + i;
    for (int32_t k = clause_lit_count(c); k > 0; k--, code += step) {
      const unsigned char *const at = backwards ? code + step : code;
      if (far_ahead(at)) {
        prefetch_for_write(&fill[code_var(load_code(at + far))]);
        prefetch_for_write(arena + entry_of(code_var(load_code(at + near))) * width);
      }
      const uint32_t literal = load_code(at);
      const int32_t v = code_var(literal);
      const uint64_t entry = entry_of(v);
      // Each entry lands inside its own list, which the layout sized.
      assert(v >= 1 && v <= num_vars && entry >= var_lit_start[v] &&
             entry < var_lit_start[v + 1]);
      fill[v] += backwards ? -1 : 1;
      store_occurrence(arena + entry * width, occurrence(c, code_sense(literal)), width);
    }
  }
  return code;
}

// scatter_part for the instance's entry width and the way positions are kept.
template <bool backwards>
const unsigned char *scatter_part(bool relative, unsigned char *arena, int32_t first,
                                  int32_t end, const unsigned char *code,
                                  const code_arena &codes, uint32_t *fill) {
  const unsigned char *const codes_end =
      backwards ? codes.data() : codes.data() + codes.size() * code_bytes;
  if (relative)
    return occurrence_bytes == 3 ? scatter_part<true, 3, backwards>(arena, first, end,
                                                                    code, codes_end, fill)
                                 : scatter_part<true, 4, backwards>(
                                       arena, first, end, code, codes_end, fill);
  return occurrence_bytes == 3
             ? scatter_part<false, 3, backwards>(arena, first, end, code, codes_end, fill)
             : scatter_part<false, 4, backwards>(arena, first, end, code, codes_end,
                                                 fill);
}

// The clauses not yet scattered, [front, back), which the two threads take
// from both ends. A chunk never straddles split, where the codes go on in the
// second arena.
class unscattered {
public:
  unscattered(int32_t first, int32_t end, int32_t split)
      : front_(first), back_(end), split_(split) {}
  // The next chunk from the front (backwards: from the back), [*first, *end);
  // false once none is left.
  template <bool backwards> bool take(int32_t *first, int32_t *end) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (front_ == back_)
      return false;
    *first = backwards ? std::max(front_, back_ - scatter_chunk) : front_;
    *end = backwards ? back_ : std::min(back_, front_ + scatter_chunk);
    if (*first < split_ && split_ < *end)
      (backwards ? *first : *end) = split_;
    (backwards ? back_ : front_) = backwards ? *first : *end;
    return true;
  }

private:
  std::mutex mutex_;
  int32_t front_, back_;
  const int32_t split_;
};

// Scatters clauses [0, held) as the front or the back of unscattered takes
// them, until none is left: clauses [0, split) have their codes in
// clause_codes, the others in second. The front fills each list from
// fill[v], its start, on; the back fills it from fill[v], its end, down.
template <bool backwards>
void scatter_taking(unscattered &clauses, bool relative, unsigned char *arena,
                    int32_t split, const code_arena *second, uint32_t *fill) {
  const auto codes_of = [split, second](int32_t first) -> const code_arena & {
    return first < split ? clause_codes : *second;
  };
  const code_arena &last = second ? *second : clause_codes;
  const unsigned char *code =
      backwards ? last.data() + last.size() * code_bytes : clause_codes.data();
  int32_t first, end;
  while (clauses.take<backwards>(&first, &end)) {
    // Crossing split: the codes go on at the start (backwards: the end) of
    // the other arena.
    if (!backwards && first == split && second)
      code = second->data();
    if (backwards && end == split && second)
      code = clause_codes.data() + clause_codes.size() * code_bytes;
    code =
        scatter_part<backwards>(relative, arena, first, end, code, codes_of(first), fill);
  }
}

// Runs work() on a second thread and again_here() on this one, or both here
// when no thread can be had.
template <class A, class B> void on_two_threads(A work, B again_here) {
  stack_thread other;
  other.start(loop_stack_bytes, work);
  again_here();
  if (other.joinable())
    other.join();
  else
    work();
}

// Scatters the clauses as two threads take them from both ends: the front
// one fills each list from front_fill[v] on, the back one from back_fill[v]
// down (scatter_taking).
void scatter_from_both_ends(unscattered &clauses, bool relative, unsigned char *arena,
                            int32_t split, const code_arena *second, uint32_t *front_fill,
                            uint32_t *back_fill) {
  on_two_threads(
      [&] { scatter_taking<true>(clauses, relative, arena, split, second, back_fill); },
      [&] {
        scatter_taking<false>(clauses, relative, arena, split, second, front_fill);
      });
}

// Whether an input of total literals read in two parts is scattered by four
// threads, which map two more fill tables: only a large one, and only with
// four CPUs or more to run on.
bool four_way_scatter(uint64_t total, const list_options &options) {
  if (options.scatter_threads != 0)
    return options.scatter_threads == 4;
  return total >= four_way_scatter_literals && usable_cpus() >= 4;
}

// Makes the occurrence arena for total entries of width bytes, from the
// reservation if it is large enough. False when out of memory.
bool take_arena(uint64_t total, unsigned width) {
  const uint64_t bytes = occurrence_arena_bytes(total, width);
  unsigned char *arena;
  uint64_t mapped;
  if (occurrence_reserve && occurrence_reserved >= bytes) {
    // The reservation was for a bound on the entries: keep what they fill.
    arena = occurrence_reserve;
    shrink_mapping(arena, occurrence_reserved, bytes);
    mapped = bytes;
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
  return true;
}

// Gives each list its place in the arena, as many entries as first_fill and
// second_counts (when not null) count for its variable, and turns the counts
// into the positions where each list fills: first_fill[v] its start and, when
// end_fill is not null, end_fill[v] its end (end_fill may be second_counts),
// absolute or relative to the list's start. When part_fill is not null, its
// two tables get where the first part's region of each list ends, which is
// where the second's begins. Returns 0, or the first variable that occurs
// more than INT32_MAX times.
int32_t lay_out_lists(uint32_t *first_fill, uint32_t *second_counts, uint32_t *end_fill,
                      uint32_t *const *part_fill, bool relative) {
  uint64_t next = 0;
  for (int32_t v = 1; v <= num_vars; v++) {
    const uint32_t first = first_fill[v];
    const uint64_t n = uint64_t(first) + (second_counts ? second_counts[v] : 0);
    if (n > uint64_t(INT32_MAX))
      return v;
    var_lit_start[v] = next;
    const uint32_t start = relative ? 0 : uint32_t(next);
    first_fill[v] = start;
    if (end_fill)
      end_fill[v] = start + uint32_t(n);
    if (part_fill)
      part_fill[0][v] = part_fill[1][v] = start + first;
    next += n;
  }
  var_lit_start[num_vars + 1] = next;
  return 0;
}

// Once the lists are full: var_lit_count holds the counts again.
void counts_from_bounds() {
  for (int32_t v = 1; v <= num_vars; v++)
    var_lit_count[v] = int32_t(var_lit_start[v + 1] - var_lit_start[v]);
}

} // namespace

void count_codes(uint32_t *counts, const unsigned char *codes, uint64_t from,
                 uint64_t to) {
  if (from >= to)
    return;
  // Plainly, for each code: counts[code_var(code)]++. The count table is
  // larger than the cache, so the slot count_prefetch_distance codes ahead
  // is prefetched, overlapping the misses.
  uint64_t k = from;
  for (; k + 1 + count_prefetch_distance < to; k++) {
    prefetch_for_write(
        &counts[code_var(load_code(codes + (k + count_prefetch_distance) * code_bytes))]);
    count_occurrence(counts, code_var(load_code(codes + k * code_bytes)));
  }
  for (; k + 1 < to; k++)
    count_occurrence(counts, code_var(load_code(codes + k * code_bytes)));
  uint32_t last = 0;
  std::memcpy(&last, codes + (to - 1) * code_bytes, code_bytes);
  count_occurrence(counts, code_var(last));
}

bool build_occurrence_lists(const code_parts &parts, const list_options &options,
                            int32_t *overfull) {
  *overfull = 0;
  const uint64_t total = clause_codes.size() + (parts.second ? parts.second->size() : 0);
  if (!take_arena(total, occurrence_width(num_clauses, options)))
    return false;
  unsigned char *const arena = occurrence_arena;

  // Each list gets exactly as many entries as its variable has occurrences.
  // The count tables then become the positions where each list fills:
  // var_lit_count (occurrence_counts) its start, for the thread that takes
  // the clauses from the front, and an end table its end, for the one that
  // takes them from the back (of two parts, the second's count table). Once
  // the lists are full, the counts are taken from the list bounds.
  const size_t count_bytes = (size_t(num_vars) + 1) * sizeof(uint32_t);
  uint32_t *const start_fill = occurrence_counts();
  uint32_t *const second_counts = parts.second_counts;
  uint32_t *end_fill = second_counts;
  if (!end_fill && total >= threaded_scatter_literals)
    end_fill = static_cast<uint32_t *>(map_zeroed(count_bytes, count_bytes));
  // Four threads, two a part, where four CPUs are free: each list has a
  // region per part, which the part's two threads fill from both ends, so
  // the first part's back thread and the second part's front one each need
  // a table of their own, starting where the first part's region ends.
  uint32_t *part_fill[2] = {nullptr, nullptr};
  if (second_counts && four_way_scatter(total, options)) {
    for (uint32_t *&fill : part_fill)
      fill = static_cast<uint32_t *>(map_zeroed(count_bytes, count_bytes));
    if (!part_fill[0] || !part_fill[1]) {
      for (uint32_t *&fill : part_fill) {
        unmap(fill, count_bytes);
        fill = nullptr;
      }
    }
  }
  const auto give_back_fills = [&] {
    if (end_fill != second_counts)
      unmap(end_fill, count_bytes);
    for (uint32_t *fill : part_fill)
      unmap(fill, count_bytes);
  };
  const bool relative = total > options.absolute_positions_below;
  *overfull = lay_out_lists(start_fill, second_counts, end_fill,
                            part_fill[0] ? part_fill : nullptr, relative);
  if (*overfull) {
    give_back_fills();
    return false;
  }

  const int32_t held = std::min(parts.held, num_clauses);
  const code_arena *const second = parts.second;
  const int32_t split = second ? std::min(parts.split, held) : held;
  if (part_fill[0]) {
    // The first part's threads take their codes from clause_codes alone.
    unscattered first_clauses(0, split, split), second_clauses(split, held, split);
    on_two_threads(
        [&] {
          scatter_from_both_ends(second_clauses, relative, arena, split, second,
                                 part_fill[1], end_fill);
        },
        [&] {
          scatter_from_both_ends(first_clauses, relative, arena, split, nullptr,
                                 start_fill, part_fill[0]);
        });
  } else {
    unscattered clauses(0, held, split);
    if (end_fill)
      scatter_from_both_ends(clauses, relative, arena, split, second, start_fill,
                             end_fill);
    else
      scatter_taking<false>(clauses, relative, arena, split, second, start_fill);
  }
  give_back_fills();
  counts_from_bounds();
  return true;
}

bool check_lists(int32_t held, uint64_t literals) {
  if (var_lit_start[1] != 0 || var_lit_start[num_vars + 1] != literals)
    return false;
  uint64_t lengths = 0;
  for (int32_t c = 0; c < held; c++)
    lengths += uint64_t(clause_lit_count(c));
  if (lengths != literals)
    return false;
  for (int32_t v = 1; v <= num_vars; v++) {
    if (var_lit_start[v + 1] < var_lit_start[v] ||
        uint64_t(var_lit_count[v]) != var_lit_start[v + 1] - var_lit_start[v])
      return false;
    int32_t last = 0;
    for (int32_t k = 0; k < var_lit_count[v]; k++) {
      const int32_t c = occurrence_clause(var_lit_entry(v, k));
      if (c < last || c >= held)
        return false;
      last = c;
    }
  }
  return true;
}

bool reserve_occurrence_arena(uint64_t entries) {
  const uint64_t bytes = occurrence_arena_bytes(entries, 4);
  void *reserved = map_zeroed(bytes, bytes / 4);
  if (!reserved)
    return false;
  unmap(occurrence_reserve, occurrence_reserved);
  occurrence_reserve = static_cast<unsigned char *>(reserved);
  occurrence_reserved = bytes;
  return true;
}

bool fault_in_occurrence_arena(uint64_t from, uint64_t to, int64_t clauses,
                               const list_options &options) {
  const unsigned width = occurrence_width(clauses, options);
  to = std::min(to, occurrence_reserved / width);
  return from >= to || fault_in(occurrence_reserve + from * width, (to - from) * width);
}

void release_occurrence_lists() {
  unmap(occurrence_reserve, occurrence_reserved);
  occurrence_reserve = nullptr;
  occurrence_reserved = 0;
  unmap(occurrence_arena, occurrence_mapped);
  occurrence_arena = nullptr;
  occurrence_mapped = 0;
}
