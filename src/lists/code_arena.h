// The code arena: the literal codes of every clause as the reader stores
// them, clause after clause in file order, from the first clause read until
// the occurrence lists are built from them (occurrence_lists.h). The clause
// table keeps only each clause's count and xor (state.h); the arena is what
// the lists are made of. clause_codes is the process-wide arena of the
// instance being read; reading in two parts fills a second one. On request
// the codes outlive the list build, with each clause's length as read
// (clauses_as_read), for writing what propagation leaves of the clauses.
// Nothing here prints or exits.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

#include "state/state.h"

// Bytes per stored code. With fewer than 2^23 variables every code fits in
// three bytes, which cuts the arena, most of it memory touched for the first
// time, by a quarter.
constexpr unsigned code_bytes = MAX_VARS <= (1 << 23) ? 3 : 4;

// The code stored at p.
inline uint32_t load_code(const unsigned char *p) {
  return load_packed(p, code_bytes);
}
// Stores code at p as four bytes: with three-byte codes the last byte is the
// next code's first, which that code's own store writes again. Plainly:
// memcpy(p, &code, code_bytes), which would cost a second, narrower store.
inline void store_code(unsigned char *p, uint32_t code) {
  std::memcpy(p, &code, sizeof code);
}

// Every literal takes at least two bytes of text ("1 "), which bounds how
// many codes an input of bytes bytes can hold.
inline uint64_t literals_at_most(uint64_t bytes) {
  return bytes / 2 + 16;
}

// Another thread that reads an arena while the reader fills it: it hears of
// the codes stored every so many codes, and is kept away while the arena
// moves to a larger mapping.
class arena_watcher {
public:
  virtual void stored(uint64_t codes) = 0; // codes [0, codes) may be read
  virtual void hold() = 0;                 // returns once the arena may move
  virtual void resume() = 0;               // the arena has moved, or stayed

protected:
  ~arena_watcher() = default;
};

// Codes, code k at byte k * code_bytes. Two arenas may be filled at once by
// two threads, so each has a cache line of its own.
class alignas(64) code_arena {
public:
  code_arena() = default;
  // An arena owns its mapping: it is given back when the arena goes.
  ~code_arena() { release(); }
  code_arena(const code_arena &) = delete;
  code_arena &operator=(const code_arena &) = delete;

  // Adds a code; false when no memory is left for it.
  bool push(uint32_t code) {
    if (size_ == limit_ && !make_room())
      return false;
    store_code(data_ + size_ * code_bytes, code);
    size_++;
    return true;
  }
  uint64_t size() const { return size_; }
  const unsigned char *data() const { return data_; }
  // Codes the present mapping holds; it grows when they are used up.
  uint64_t capacity() const { return capacity_; }

  // For a loop that stores codes itself: room() codes may be stored, with
  // store_code, from end() on; added(n) then takes the first n in. When room()
  // is 0, make_room() makes more (false when out of memory).
  uint64_t room() const { return limit_ - size_; }
  unsigned char *end() { return data_ + size_ * code_bytes; }
  void added(uint64_t n) {
    assert(n <= room());
    size_ += n;
  }
  bool make_room();

  // Reserves address space for entries codes (pages are touched only when
  // used). Optional: without it the arena grows as it fills. False when the
  // space cannot be had.
  bool reserve(uint64_t entries);
  void release();
  // Gives back the pages past the codes stored, once no more will be: a
  // reservation is a bound of several times what a file holds. The arena
  // grows again if more are added.
  void trim();

  // Tells watcher of the codes stored every step codes and before each move,
  // until release; nullptr stops that.
  void watch(arena_watcher *watcher, uint64_t step);

  // Takes over other's codes and mapping, releasing its own; other is left
  // empty. No watcher may be watching either.
  void take(code_arena &other);

private:
  bool grow();
  // The bytes a mapping for entries codes takes, with room for the last
  // code's four-byte store and load.
  static uint64_t bytes_for(uint64_t entries) {
    return entries * code_bytes + sizeof(uint32_t);
  }

  unsigned char *data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
  uint64_t limit_ = 0; // where make_room is next called: capacity_, or the
                       // next point at which the watcher hears of progress
  arena_watcher *watcher_ = nullptr;
  uint64_t step_ = 0;
};
extern code_arena clause_codes;

// The clauses as read, kept past the list build when list_options asks for
// it: clauses [0, held), each with its length as read, its codes in file
// order, clause after clause, in clause_codes for clauses [0, split) and in
// second from clause split on. The lengths are copied before propagation,
// which lowers the counts in clause_lit: one byte each, and the lengths of
// long_length or more in long_lengths, in increasing clause number, so that
// the copy costs a quarter of the clause table. Empty (held 0) unless kept;
// reset_state releases it.
struct kept_clauses {
  static constexpr int32_t long_length = 255; // a byte that says "look it up"

  bool kept = false;
  int32_t held = 0;  // the clauses the file held
  int32_t split = 0; // the first clause in second; held when there is none
  code_arena second;
  std::vector<uint8_t> lengths;          // index [0, held)
  std::vector<long_clause> long_lengths; // where lengths says long_length

  // Keeps clause_codes and the codes in second_codes (clauses [split, held),
  // nullptr when read in one part) and copies the lengths from clause_lit.
  void keep(int32_t held_clauses, int32_t first_in_second, code_arena *second_codes);
  void release();
};
extern kept_clauses clauses_as_read;

// Hands each clause of clauses_as_read, which must be kept, to
// visit(c, codes, length), in file order: its number, where its first code
// is and how many codes it has (code k at codes + k * code_bytes).
template <class Visit> void for_each_clause_as_read(Visit visit) {
  const kept_clauses &k = clauses_as_read;
  assert(k.kept);
  const unsigned char *code = clause_codes.data();
  const long_clause *next_long = k.long_lengths.data();
  for (int32_t c = 0; c < k.held; c++) {
    if (c == k.split)
      code = k.second.data();
    int32_t length = k.lengths[size_t(c)];
    if (length == kept_clauses::long_length)
      length = (next_long++)->count;
    visit(c, code, length);
    code += size_t(length) * code_bytes;
  }
}
