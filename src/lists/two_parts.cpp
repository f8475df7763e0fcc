#include "lists/two_parts.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "state/memory.h"
#include "state/unit_queue.h"

namespace {

// How far past the middle the line start is looked for.
constexpr uint64_t line_start_search = uint64_t(1) << 20;

// Faults in, a stretch at a time until stop is set, the first entries of the
// occurrence arena, which the list build writes. Whichever part's reader is
// done first runs this until the other is done too; it changes no byte, so
// the other may be writing the same pages meanwhile. The clause records and
// weights of the part are not faulted in where they will go: the join moves
// them there, giving back their old pages as it goes, which the moved ones
// then take.
void fault_in_for_join(const std::atomic<bool> &stop, uint64_t entries,
                       const list_options &lists) {
  constexpr uint64_t step = (uint64_t(2) << 20) / sizeof(uint32_t);
  for (uint64_t at = 0; at < entries; at += step)
    if (stop.load(std::memory_order_acquire) ||
        !fault_in_occurrence_arena(at, at + step, num_clauses, lists))
      return;
}

// Copies bytes bytes from from to to, giving back the pages of from as they
// are copied (give_back_pages), a huge page's worth at a time.
void move_giving_back(void *to, void *from, size_t bytes) {
  constexpr size_t step = size_t(2) << 20;
  for (size_t at = 0; at < bytes; at += step) {
    const size_t n = std::min(step, bytes - at);
    std::memcpy(static_cast<char *>(to) + at, static_cast<char *>(from) + at, n);
    give_back_pages(static_cast<char *>(from) + at, n);
  }
}

} // namespace

uint64_t split_point(const input_split &split, uint64_t here, uint64_t input_bytes) {
  const uint64_t middle = split.near ? split.near : input_bytes / 2;
  if (input_bytes < split.min_bytes || middle <= here || middle >= input_bytes)
    return 0;
  // The part begins after the first line break at or after middle.
  std::unique_ptr<byte_source> probe = split.open_at(middle);
  if (!probe)
    return 0;
  unsigned char block[1 << 12];
  uint64_t at = middle;
  for (uint64_t scanned = 0; scanned < line_start_search;) {
    long n = probe->read(block, sizeof block);
    if (n <= 0)
      return 0;
    const void *line_break = std::memchr(block, '\n', size_t(n));
    if (line_break)
      return at + uint64_t(static_cast<const unsigned char *>(line_break) - block) + 1;
    at += uint64_t(n);
    scanned += uint64_t(n);
  }
  return 0;
}

second_part::second_part(const std::string &name, uint64_t input_bytes,
                         const list_options &lists, part_reader read_part)
    : name_(name), input_bytes_(input_bytes), lists_(lists), read_part_(read_part) {}

second_part::~second_part() {
  if (thread_.joinable()) {
    abandon_ = true;
    first_done_ = true;
    thread_.join();
  }
  unmap(clauses_, size_t(capacity_) * sizeof(clause_live));
  unmap(weights_, size_t(capacity_) * sizeof(int32_t));
  unmap(counts_, count_bytes_);
}

bool second_part::allocate(int32_t clauses_at_most, bool weighted) {
  capacity_ = clauses_at_most;
  // The part holds about half the clauses.
  const size_t records = size_t(capacity_);
  clauses_ = static_cast<clause_live *>(
      map_zeroed(records * sizeof(clause_live), records / 2 * sizeof(clause_live)));
  weights_ = weighted ? static_cast<int32_t *>(map_zeroed(records * sizeof(int32_t),
                                                          records / 2 * sizeof(int32_t)))
                      : nullptr;
  count_bytes_ = (size_t(num_vars) + 1) * sizeof(uint32_t);
  counts_ = static_cast<uint32_t *>(map_zeroed(count_bytes_, count_bytes_));
  return clauses_ && counts_ && (weights_ || !weighted);
}

bool second_part::start(const input_split &split, uint64_t begin) {
  begin_ = begin;
  // Room for the codes of the whole file, so that the occurrence arena
  // reserved with it holds both parts; reserved before the part's thread
  // starts, which may fault the arena in.
  const uint64_t literals = literals_at_most(input_bytes_);
  if (!clause_codes.reserve(literals) || !reserve_occurrence_arena(literals))
    return false;
  try {
    source_ = split.open_at(begin);
    if (!source_ || !allocate(num_clauses, problem_weighted != 0) ||
        !thread_.start(reader_stack_bytes, [this] { read_on_thread(); }))
      return false;
  } catch (const std::exception &) {
    return false; // no memory or no thread: the first reader reads everything
  }
  return true;
}

void second_part::read_on_thread() {
  try {
    if (codes_.reserve(literals_at_most(input_bytes_ - begin_))) {
      clause_store store;
      store.clauses = clauses_;
      store.weights = weights_;
      store.heavy_weights = &heavy_weights_;
      store.codes = &codes_;
      store.counts = counts_;
      store.longs = &longs_;
      store.queue_units = false;
      store.abandon = &abandon_;
      read_part_(*source_, name_, input_bytes_ - begin_, lists_, store, capacity_, held_,
                 report_);
    } else {
      report_.outcome = read_report::out_of_memory;
    }
    done_.store(true, std::memory_order_release);
    if (report_.outcome == read_report::ok)
      fault_in_after_reading();
  } catch (const std::bad_alloc &) {
    report_.outcome = read_report::out_of_memory;
  }
  done_.store(true, std::memory_order_release);
}

void second_part::fault_in_while_waiting(uint64_t first_codes) {
  // The part is assumed to hold as many literals per byte as the first.
  const double scale = double(input_bytes_ - begin_) / double(begin_);
  fault_in_for_join(done_, uint64_t(double(first_codes) * (1 + scale)), lists_);
}

void second_part::fault_in_after_reading() {
  // Runs on the part's thread while the first reader reads on; the first
  // part is assumed to hold as many literals per byte as the second. A part
  // that begins at the input's end holds nothing to scale by.
  const uint64_t part_bytes = input_bytes_ > begin_ ? input_bytes_ - begin_ : 0;
  const uint64_t entries =
      part_bytes
          ? uint64_t(double(codes_.size()) * (double(input_bytes_) / double(part_bytes)))
          : 0;
  fault_in_for_join(first_done_, entries, lists_);
}

bool second_part::join(bool stopped, int32_t held, uint64_t first_codes,
                       read_report &report) {
  first_done_.store(true, std::memory_order_release);
  if (!stopped)
    abandon_ = true;
  else
    fault_in_while_waiting(first_codes);
  thread_.join();
  // The lines the part counts start at its own first line: where the file's
  // first empty clause or "-0" lies in the part, one reader reads on, which
  // knows its line.
  const bool needs_its_line = (report_.empty_clauses > 0 && report.empty_clauses == 0) ||
                              (report_.minus_zeros > 0 && report.minus_zeros == 0);
  if (!stopped || report_.outcome != read_report::ok || held_ > num_clauses - held ||
      needs_its_line) {
    codes_.release();
    return false;
  }
  const int32_t n = held_;
  move_giving_back(clause_lit + held, clauses_, size_t(n) * sizeof(clause_live));
  // A weight read just before the input ended belongs to no clause, but it
  // is stored all the same, as it would be by one reader.
  if (problem_weighted)
    move_giving_back(clause_weight_word + held, weights_,
                     size_t(std::min(n + 1, std::min(capacity_, num_clauses - held))) *
                         sizeof(int32_t));
  for (const heavy_weight &h : heavy_weights_)
    heavy_clause_weights.push_back(heavy_weight{held + h.clause_num, h.weight});
  for (const long_clause &l : longs_)
    long_clause_counts.push_back(long_clause{held + l.clause_num, l.count});
  queue_units(held, n);
  report.unit_clauses += report_.unit_clauses;
  report.empty_clauses += report_.empty_clauses;
  report.minus_zeros += report_.minus_zeros;
  first_clause_ = held;
  codes_.trim();
  // Only the codes and the counts are wanted from here on: the records are
  // given back before the lists take their memory.
  unmap(clauses_, size_t(capacity_) * sizeof(clause_live));
  unmap(weights_, size_t(capacity_) * sizeof(int32_t));
  clauses_ = nullptr;
  weights_ = nullptr;
  std::vector<long_clause>().swap(longs_);
  std::vector<heavy_weight>().swap(heavy_weights_);
  return true;
}

void second_part::queue_units(int32_t first, int32_t n) {
  // The part's reader left its one-literal clauses in the records, which
  // are now clauses [first, first + n): queued in file order, as one reader
  // queues them.
  for (int32_t c = first; c < first + n; c++) {
    const clause_live cl = clause_lit[c];
    if (cl.count_field() == 1)
      queue_unit_lit(lit{c, code_var(cl.code_xor()), code_sense(cl.code_xor())});
  }
}

code_parts second_part::parts() const {
  code_parts parts;
  parts.split = first_clause_;
  parts.second = &codes_;
  parts.second_counts = counts_;
  return parts;
}
