// Instance and propagation state.
//
// Everything the run knows lives here, in process-wide tables indexed directly
// by variable number [1, num_vars] or clause number [0, num_clauses): the
// clauses' live literals, each variable's occurrence list, the value and queue
// registers, and the unit queue ordered by clause weight. The reader fills the
// tables, propagation changes them and the writer reads cur_soln; nothing is
// reset between those phases. The state is not reentrant: one instance per
// process (tests call reset_state between cases).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#ifndef INITPRO_MAX_VARS
#define INITPRO_MAX_VARS 1000010
#endif
#ifndef INITPRO_MAX_CLAUSES
#define INITPRO_MAX_CLAUSES 20000000
#endif

// Table capacities. Slot 0 of the variable tables never holds a variable and
// the reader admits at most MAX_CLAUSES - 1 clauses.
constexpr int32_t MAX_VARS = INITPRO_MAX_VARS;
constexpr int32_t MAX_CLAUSES = INITPRO_MAX_CLAUSES;
static_assert(MAX_VARS >= 2 && MAX_VARS <= (1 << 29),
              "literal codes must fit in 30 bits");
static_assert(MAX_CLAUSES >= 2 && MAX_CLAUSES <= (1 << 30),
              "clause numbers must fit in an occurrence entry");

// One literal occurrence: the record that the queue and the functions pass by
// value. sense is true for a positive literal.
struct lit {
  int32_t clause_num;
  int32_t var_num;
  bool sense;
};

// A literal as one number: 2 * variable + sense. Codes of distinct literals
// differ, and code 0 and 1 never occur (variable 0 does not exist).
inline uint32_t lit_code(int32_t var, bool sense) {
  return (static_cast<uint32_t>(var) << 1) | static_cast<uint32_t>(sense);
}
inline int32_t code_var(uint32_t code) {
  return static_cast<int32_t>(code >> 1);
}
inline bool code_sense(uint32_t code) {
  return code & 1u;
}

// Instance-wide values, set by the reader from the header.
extern int32_t num_vars;          // variables, numbered 1 to num_vars
extern int32_t num_clauses;       // clauses, numbered 0 to num_clauses - 1
extern int64_t top_clause_weight; // -1 when the header gives none; read by nobody
extern int32_t problem_weighted;  // 1 (every clause starts with a weight) or 0

// The live part of a clause. Removing a false literal removes one live copy
// of exactly that literal (variable and sense), so the live literals are a
// multiset and only two facts about it are ever needed: how many remain, and
// which one is left once a single one remains. The exclusive-or of the codes
// of the live copies answers the second question exactly when count is 1,
// because removing a copy xors its code out again. So a clause costs one
// 32-bit word whatever its length, and its literals need not be kept after
// the occurrence lists are built.
//
// The low clause_code_bits bits of the word hold the xor, which every code
// fits in; the bits above hold the count. A count too large for them is kept
// in long_clause_counts instead, and the count bits then say only "long":
// that takes a clause of over 2046 literals with the default MAX_VARS.
constexpr unsigned bit_width(uint64_t x) {
  return x ? 1 + bit_width(x >> 1) : 0;
}
constexpr unsigned clause_code_bits = bit_width(2 * uint64_t(MAX_VARS) - 1);
constexpr uint32_t clause_code_mask = (uint32_t(1) << clause_code_bits) - 1;
constexpr int32_t clause_count_long = int32_t(UINT32_MAX >> clause_code_bits);
static_assert(clause_code_bits <= 30, "a clause's count needs two bits at least");

struct clause_live {
  uint32_t word;

  static clause_live make(int32_t count, uint32_t code_xor) {
    const uint32_t field =
        uint32_t(count < clause_count_long ? count : clause_count_long);
    return clause_live{field << clause_code_bits | code_xor};
  }
  // The count, or clause_count_long for a long clause.
  int32_t count_field() const { return int32_t(word >> clause_code_bits); }
  bool is_long() const { return count_field() == clause_count_long; }
  uint32_t code_xor() const { return word & clause_code_mask; }
};

// The count of each long clause, in increasing clause number.
struct long_clause {
  int32_t clause_num;
  int32_t count;
};
extern std::vector<long_clause> long_clause_counts;
// The entry of long clause c (which must be one).
int32_t &long_clause_count(int32_t c);

// Per-clause tables, index [0, num_clauses).
extern clause_live *clause_lit;
extern int64_t *clause_weight; // 0 for every clause of an unweighted instance
// clause_delete, one bit per clause: clause c is bit c % 64 of word c / 64,
// set when the clause is satisfied and never cleared. Propagation meets most
// clauses again after they are satisfied; a bit each keeps the whole table in
// cache, so those visits cost no miss on clause_lit.
extern uint64_t *clause_deleted;

// clause_lit_count: the live literals of clause c. It starts at the clause's
// length and only decreases.
inline int32_t clause_lit_count(int32_t c) {
  const clause_live cl = clause_lit[c];
  return cl.is_long() ? long_clause_count(c) : cl.count_field();
}
inline uint32_t clause_code_xor(int32_t c) {
  return clause_lit[c].code_xor();
}
inline bool clause_delete(int32_t c) {
  return (clause_deleted[c >> 6] >> (c & 63)) & 1u;
}

// An occurrence of variable v in its list: the clause number and the sense,
// as (clause_num << 1) | sense. The variable is the list's own.
//
// The arena stores each entry in occurrence_bytes bytes: three when every
// entry fits in 24 bits, as with up to 2^23 clauses, else four. Three bytes
// cut the arena by a quarter: it is mostly memory touched for the first time,
// and propagation reads it at random starts.
inline uint32_t occurrence(int32_t clause_num, bool sense) {
  return (static_cast<uint32_t>(clause_num) << 1) | static_cast<uint32_t>(sense);
}
inline int32_t occurrence_clause(uint32_t o) {
  return static_cast<int32_t>(o >> 1);
}
inline bool occurrence_sense(uint32_t o) {
  return o & 1u;
}
extern unsigned occurrence_bytes; // 3 or 4, set when the lists are built

// The number stored at p in width bytes, 3 or 4, as the code and occurrence
// arenas store them. It is loaded as four bytes, of which a three-byte number
// keeps the low three; each arena has room for the byte past its end.
inline uint32_t load_packed(const unsigned char *p, unsigned width) {
  uint32_t x;
  std::memcpy(&x, p, sizeof x);
  return width == 4 ? x : x & 0xffffffu;
}
// Stores exactly width bytes: the byte after a three-byte entry may belong
// to a list that another thread is filling.
inline void store_occurrence(unsigned char *p, uint32_t o, unsigned width) {
  if (width == 4) {
    std::memcpy(p, &o, sizeof o);
  } else {
    const uint16_t low = uint16_t(o);
    std::memcpy(p, &low, sizeof low);
    p[2] = static_cast<unsigned char>(o >> 16);
  }
}

// Per-variable tables, index [1, num_vars]; slot 0 is unused.
extern uint64_t *var_lit_start; // var_lit(v) starts at this entry of the
                                // occurrence arena; index [1, num_vars + 1]
extern int32_t *var_lit_count;  // entries in var_lit(v)
// cur_soln and sense_in_queue take one byte per variable, not four: they are
// read at random during propagation, and a quarter of the size keeps far more
// of them in cache.
extern int8_t *cur_soln;                // -1 open, 0 false, 1 true, -2 conflicting
extern int8_t *sense_in_queue;          // -1 never queued, else the queued sense
extern unsigned char *occurrence_arena; // every variable's occurrences, list
                                        // after list; entry index [0, total
                                        // literals), occurrence_bytes each

// The occurrences of variable v in increasing clause number and, within one
// clause, in the clause's order: var_lit_count[v] entries, the first at
// var_lit(v).
inline const unsigned char *var_lit(int32_t v) {
  return occurrence_arena + var_lit_start[v] * occurrence_bytes;
}
// Entry k of var_lit(v), k in [0, var_lit_count[v]).
inline uint32_t var_lit_entry(int32_t v, int32_t k) {
  return load_packed(var_lit(v) + uint64_t(k) * occurrence_bytes, occurrence_bytes);
}

// Reserves the fixed tables (address space only; pages stay untouched until
// used). Idempotent. False when the memory cannot be had.
bool reserve_state();

// Tells the tables how many variables and clauses the instance declares,
// before any of them is written, so that their pages suit it.
void expect_instance(int32_t vars, int32_t clauses);

// Marks variables [first, last] open and never queued, with no occurrences.
void prepare_vars(int32_t first, int32_t last);

// Orders queue entries by the weight of the clause each one came from.
struct cmp {
  bool operator()(const lit &a, const lit &b) const {
    return clause_weight[a.clause_num] < clause_weight[b.clause_num];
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

  // Adds x. The new entry rises past every parent strictly lighter than it,
  // so among equal weights an earlier entry stays above a later one.
  void push(const lit &x);

  // Removes and returns the heaviest entry (the queue must not be empty). The
  // hole left at the top descends to the heavier child, the right one on a
  // tie, and the last entry is then sifted up from where the hole stopped.
  // These exact steps fix the order in which entries of equal weight leave:
  // four tied entries pushed a, b, c, d leave a, c, b, d.
  lit pop();

  // Reserves room for at least entries entries; false when out of memory.
  bool reserve(size_t entries);
  // Tells the reserved room that about entries entries will be used.
  void expect(size_t entries);

  // The variable and sense of the top entry (the queue must not be empty).
  int32_t top_var() const { return code_var(entries_[0].code); }
  bool top_sense() const { return code_sense(entries_[0].code); }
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

  // For tests: the weight of entry i, and whether no entry outweighs its
  // parent.
  int64_t weight_at(size_t i) const { return entries_[i].weight; }
  bool heap_ordered() const;
  void clear() { size_ = 0; }

private:
  struct entry {
    int64_t weight;
    int32_t clause_num;
    uint32_t code;
  };
  void sift_up(size_t hole, const entry &x);

  entry *entries_ = nullptr;
  void *mapping_ = nullptr; // where entries_ lives, from its start
  size_t size_ = 0;
  size_t capacity_ = 0;
};
extern unit_queue unit_clause_priority_queue;

// Reports that u is the only live literal of clause u.clause_num. The first
// report for a variable queues u and records its sense; a later report of
// the other sense marks the variable conflicting (cur_soln -2) and leaves the
// queue alone; a later report of the same sense changes nothing. So each
// variable enters the queue at most once per run.
void queue_unit_lit(const lit &u);

// Returns every table to its program-start state: zero counts, all entries
// that an instance touched cleared, problem_weighted 1, the queue empty.
void reset_state();
