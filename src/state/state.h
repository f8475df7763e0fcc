// Instance and propagation state.
//
// Everything the run knows lives in process-wide tables indexed directly by
// variable number [1, num_vars] or clause number [0, num_clauses): the
// clauses' live literals, each variable's occurrence list, and the value and
// queue registers. The reader fills the tables, propagation changes them and
// the writer reads cur_soln; nothing is reset between those phases. The state
// is not reentrant: one instance per process (tests call reset_state,
// lists/instance_memory.h, between cases).
//
// Where each part lives:
//   state/state.h             this file: capacities, lit, value codes, the
//                             clause and variable tables, their memory
//   state/unit_queue.h        the unit queue and queue_unit_lit, the one way
//                             into it
//   state/memory.h            page-level memory for the large tables
//   state/prefetch.h          the named prefetches of the hot loops
// Building the tables from the text has a folder of its own, lists/: the code
// arena, the follower, the occurrence lists, reading in two parts, the plan
// of a read, and instance_memory.h, which sizes the tables, the queue and
// the arenas together and resets them all (reset_state).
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

// Value codes, as held in cur_soln.
constexpr int8_t value_open = -1;
constexpr int8_t value_false = 0;
constexpr int8_t value_true = 1;
constexpr int8_t value_conflicting = -2; // unit literals of both senses were met
// sense_in_queue of a variable no unit literal has reached; otherwise it
// holds the queued sense, 0 or 1.
constexpr int8_t never_queued = -1;

// Instance-wide values, set by the reader from the header.
extern int32_t num_vars;          // variables, numbered 1 to num_vars
extern int32_t num_clauses;       // clauses, numbered 0 to num_clauses - 1
extern int64_t top_clause_weight; // -1 when the header gives none (or -1: see
                                  // read_report::top_declared)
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
// clause_weight_word: the weight of clause c where it fits in 32 bits, else
// heavy_weight_mark, the weight being then in heavy_clause_weights. Weights
// read from real instances nearly always fit, so a weighted instance takes
// four bytes a clause for them, not eight. 0 for every clause of an
// unweighted instance.
extern int32_t *clause_weight_word;
// The weights that do not fit in clause_weight_word, in increasing clause
// number.
struct heavy_weight {
  int32_t clause_num;
  int64_t weight;
};
extern std::vector<heavy_weight> heavy_clause_weights;
constexpr int32_t heavy_weight_mark = INT32_MIN;
// The entry of heavy clause c (which must be one).
int64_t heavy_clause_weight(int32_t c);

// The weight of clause c.
inline int64_t clause_weight(int32_t c) {
  assert(c >= 0);
  const int32_t w = clause_weight_word[c];
  return w != heavy_weight_mark ? w : heavy_clause_weight(c);
}
// Whether weight w is kept in clause_weight_word itself.
inline bool weight_fits_word(int64_t w) {
  return w > INT32_MIN && w <= INT32_MAX;
}
// Sets clause c's weight to w in the process-wide tables, in any order.
void set_clause_weight(int32_t c, int64_t w);

// clause_delete, one bit per clause: clause c is bit c % 64 of word c / 64,
// set when the clause is satisfied and never cleared. Propagation meets most
// clauses again after they are satisfied; a bit each keeps the whole table in
// cache, so those visits cost no miss on clause_lit. Index [0, num_clauses / 64].
extern uint64_t *clause_deleted;

// clause_lit_count: the live literals of clause c. It starts at the clause's
// length and only decreases.
inline int32_t clause_lit_count(int32_t c) {
  assert(c >= 0 && c < num_clauses);
  const clause_live cl = clause_lit[c];
  return cl.is_long() ? long_clause_count(c) : cl.count_field();
}
inline uint32_t clause_code_xor(int32_t c) {
  assert(c >= 0 && c < num_clauses);
  return clause_lit[c].code_xor();
}
// The word of clause_deleted that holds clause c's bit, and the bit's place
// in it; for loops that test and set the bit without a branch.
inline uint64_t &deletion_word(int32_t c) {
  assert(c >= 0 && c < num_clauses);
  return clause_deleted[c >> 6];
}
inline unsigned deletion_bit(int32_t c) {
  return unsigned(c) & 63u;
}
inline bool clause_delete(int32_t c) {
  return (deletion_word(c) >> deletion_bit(c)) & 1u;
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
//
// var_lit_start: var_lit(v) starts at this entry of the occurrence arena;
// index [1, num_vars + 1], the last slot being where the lists end.
extern uint64_t *var_lit_start;
// var_lit_count: the entries in var_lit(v), once the lists are built. Before
// that it serves the list build, in two other meanings: while the instance
// is read, the occurrences of v counted so far (as uint32_t, saturating); and
// while the lists are filled, the entry where the next occurrence of v goes
// (occurrence_lists.cpp). The build leaves the counts again.
extern int32_t *var_lit_count;
// cur_soln and sense_in_queue take one byte per variable, not four: they are
// read at random during propagation, and a quarter of the size keeps far more
// of them in cache.
extern int8_t *cur_soln;       // value code: value_open, _false, _true, _conflicting
extern int8_t *sense_in_queue; // never_queued, else the sense queued, 0 or 1
// Every variable's occurrences, list after list; entry index [0, total
// literals), occurrence_bytes each.
extern unsigned char *occurrence_arena;

// The occurrences of variable v in increasing clause number and, within one
// clause, in the clause's order: var_lit_count[v] entries, the first at
// var_lit(v).
inline const unsigned char *var_lit(int32_t v) {
  assert(v >= 1 && v <= num_vars);
  return occurrence_arena + var_lit_start[v] * occurrence_bytes;
}
// Entry k of var_lit(v), k in [0, var_lit_count[v]).
inline uint32_t var_lit_entry(int32_t v, int32_t k) {
  assert(k >= 0 && k < var_lit_count[v]);
  return load_packed(var_lit(v) + uint64_t(k) * occurrence_bytes, occurrence_bytes);
}

// The tables are sized to the instance, not to the capacities: a run needs
// address space in proportion to what its input declares. They hold
// variables [1, table_vars] and clauses [0, table_clauses) (the unit queue
// one entry per variable); between instances, a few thousand of each.
extern int32_t table_vars;
extern int32_t table_clauses;

// The tables' own memory. Everything an instance keeps is sized and given
// back through lists/instance_memory.h (reserve_state, expect_instance,
// grow_state, reset_state), which sizes the unit queue and the list build's
// arenas with the tables; these are its parts for the tables.
//
// What the tables hold between instances: enough for small instances (and
// the tests that write the tables directly), in about 350 KiB of address
// space, of which an instance touches only what it uses. This, the bytes of
// long_clause_counts and heavy_clause_weights that the last instance needed
// (zero once reset), and the allocator's own caches are what a process keeps
// between instances.
constexpr int32_t kept_var_slots = (1 << 13) - 1;
constexpr int32_t kept_clause_slots = 1 << 13;

// Maps the tables at their size between instances, if they have none
// (address space only; pages stay untouched until used). Idempotent. False
// when the memory cannot be had.
bool reserve_tables();

// Sizes the tables for an instance of vars variables and clauses clauses, as
// its header declares them, before any of them is written: fresh mappings of
// just that size, so nothing is copied. False when the memory cannot be had.
bool expect_tables(int32_t vars, int32_t clauses);

// Grows the tables, keeping what they hold, so that they hold variables
// [1, vars] and clauses [0, clauses): for an instance whose counts grow as
// it is read. Each table at least doubles when it grows, so the copies cost
// a constant per entry. vars < MAX_VARS and clauses < MAX_CLAUSES. False
// when the memory cannot be had. The tables may move: pointers to them must
// be taken again.
bool grow_tables(int32_t vars, int32_t clauses);
inline bool state_holds(int32_t vars, int32_t clauses) {
  return vars <= table_vars && clauses <= table_clauses;
}

// Marks variables [first, last] open and never queued, with no occurrences.
void prepare_vars(int32_t first, int32_t last);

// Returns every table to its program-start state: zero counts, all entries
// that an instance touched cleared, problem_weighted 1. Tables grown past
// their size between instances are given back and mapped at that size
// again, so that what stays between instances is bounded.
void reset_tables();
