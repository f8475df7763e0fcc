#include "lists/code_arena.h"

#include <algorithm>

#include "state/memory.h"

code_arena clause_codes;
kept_clauses clauses_as_read;

namespace {
// The first mapping of an arena that was not reserved: small, so that a
// small instance read from a pipe touches little; the mapping doubles as it
// fills.
constexpr uint64_t first_codes = uint64_t(1) << 14;
} // namespace

bool code_arena::reserve(uint64_t entries) {
  release();
  // entries is a bound of several times the real count: expect a quarter.
  void *codes = map_zeroed(bytes_for(entries), bytes_for(entries) / 4);
  if (!codes)
    return false;
  data_ = static_cast<unsigned char *>(codes);
  capacity_ = limit_ = entries;
  return true;
}

bool code_arena::grow() {
  const uint64_t wanted = capacity_ ? capacity_ * 2 : first_codes;
  if (watcher_)
    watcher_->hold();
  // A growing arena is one that fills: huge pages from its start, and one
  // area to the kernel, which mremap can move.
  void *p = data_ ? remap_grown(data_, bytes_for(capacity_), bytes_for(wanted))
                  : map_zeroed(bytes_for(wanted), bytes_for(wanted));
  if (p) {
    data_ = static_cast<unsigned char *>(p);
    capacity_ = wanted;
  }
  if (watcher_)
    watcher_->resume();
  return p != nullptr;
}

bool code_arena::make_room() {
  if (size_ == capacity_ && !grow())
    return false;
  if (watcher_) {
    watcher_->stored(size_);
    limit_ = std::min(capacity_, (size_ / step_ + 1) * step_);
  } else {
    limit_ = capacity_;
  }
  return true;
}

void code_arena::watch(arena_watcher *watcher, uint64_t step) {
  watcher_ = watcher;
  step_ = step;
  limit_ = watcher ? std::min(capacity_, (size_ / step + 1) * step) : capacity_;
}

void code_arena::trim() {
  if (!data_)
    return;
  shrink_mapping(data_, bytes_for(capacity_), bytes_for(size_));
  capacity_ = limit_ = size_;
}

void code_arena::release() {
  unmap(data_, bytes_for(capacity_));
  data_ = nullptr;
  size_ = capacity_ = limit_ = 0;
  watcher_ = nullptr;
}

void code_arena::take(code_arena &other) {
  release();
  data_ = other.data_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  limit_ = other.capacity_;
  other.data_ = nullptr;
  other.size_ = other.capacity_ = other.limit_ = 0;
  other.watcher_ = nullptr;
}

void kept_clauses::keep(int32_t held_clauses, int32_t first_in_second,
                        code_arena *second_codes) {
  release();
  held = held_clauses;
  split = second_codes ? first_in_second : held_clauses;
  if (second_codes)
    second.take(*second_codes);
  lengths.reserve(size_t(held));
  for (int32_t c = 0; c < held; c++) {
    const int32_t n = clause_lit_count(c);
    lengths.push_back(uint8_t(n < long_length ? n : long_length));
    if (n >= long_length)
      long_lengths.push_back(long_clause{c, n});
  }
  kept = true;
}

void kept_clauses::release() {
  kept = false;
  held = split = 0;
  second.release();
  std::vector<uint8_t>().swap(lengths);
  std::vector<long_clause>().swap(long_lengths);
}
