#include "initPro/reader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "initPro/byte_reader.h"
#include "initPro/clock.h"
#include "input/read_ahead.h"
#include "state/memory.h"
#include "state/occurrences.h"
#include "state/state.h"

const char *const too_many_vars_message =
    "c the number of variables exceeds MAX_VARS, please enlarge MAX_VARS.";
const char *const too_many_clauses_message =
    "c the number of clauses exceeds MAX_CLAUSES, please enlarge MAX_CLAUSES.";

const char *instance_kind_name(instance_kind kind) {
  switch (kind) {
  case instance_kind::cnf:
    return "cnf";
  case instance_kind::wcnf:
    return "wcnf";
  case instance_kind::wcnf_2022:
    return "wcnf 2022";
  }
  return "?";
}

std::string display_name(const char *path) {
  return std::strcmp(path, "-") == 0 ? "<stdin>" : path;
}

namespace {

// White space as the C library's isspace sees it in the "C" locale: blank,
// tab, line feed, vertical tab, form feed and carriage return. A CR LF line
// end thus reads like LF.
inline bool is_space(int ch) {
  return ch == ' ' || (ch >= '\t' && ch <= '\r');
}
inline bool is_digit(int ch) {
  return ch >= '0' && ch <= '9';
}

// Quotes a token for a message, with bytes that are not printable ASCII shown
// as \xNN, so that a binary file gives a readable line.
std::string quoted(const std::string &token, bool cut) {
  std::string out = "'";
  for (unsigned char ch : token) {
    if (ch >= 0x20 && ch < 0x7f && ch != '\\') {
      out += static_cast<char>(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      out += hex;
    }
  }
  if (cut)
    out += "...";
  return out + "'";
}

// A decimal integer as read: its sign and magnitude, the magnitude capped at
// 2^63 + 1 (one past the largest magnitude any field admits), so that any
// number of digits is read without overflow.
struct integer {
  bool negative = false;
  uint64_t magnitude = 0;

  static constexpr uint64_t cap = (uint64_t(1) << 63) + 1;
  bool fits_int64() const {
    return negative ? magnitude <= (uint64_t(1) << 63) : magnitude < (uint64_t(1) << 63);
  }
  int64_t value() const { // only when fits_int64
    return negative ? static_cast<int64_t>(0 - magnitude)
                    : static_cast<int64_t>(magnitude);
  }
  bool fits_int32() const {
    return negative ? magnitude <= (uint64_t(1) << 31) : magnitude < (uint64_t(1) << 31);
  }
};

// The second part of an input that is read in two parts at once: what its
// reader gathers until the first part's reader has come to where it began,
// and whose tables the first part's reader then joins onto its own. Clause
// numbers here count from the part's first clause.
struct tail_part {
  clause_live *clauses = nullptr; // index [0, capacity)
  int64_t *weights = nullptr;     // index [0, capacity), for a weighted instance
  uint32_t *counts = nullptr;     // occurrences per variable, index [1, num_vars]
  int32_t capacity = 0;
  int32_t held = 0;               // clauses read
  std::vector<lit> units;         // the one-literal clauses, in file order
  std::vector<long_clause> longs; // as long_clause_counts, for the part's clauses
  read_report report;             // the part's outcome; its counters count the part only
  std::atomic<bool> abandon{false};    // set when the part will not be used
  std::atomic<bool> done{false};       // set by the part's thread once the part is read
  std::atomic<bool> first_done{false}; // set once the first part's reader stops

  bool allocate(int32_t clauses_at_most, bool weighted) {
    capacity = clauses_at_most;
    // The part holds about half the clauses.
    const size_t records = size_t(capacity);
    clauses = static_cast<clause_live *>(
        map_zeroed(records * sizeof(clause_live), records / 2 * sizeof(clause_live)));
    weights = weighted ? static_cast<int64_t *>(map_zeroed(records * sizeof(int64_t),
                                                           records / 2 * sizeof(int64_t)))
                       : nullptr;
    const size_t count_bytes = (size_t(num_vars) + 1) * sizeof(uint32_t);
    counts = static_cast<uint32_t *>(map_zeroed(count_bytes, count_bytes));
    return clauses && counts && (weights || !weighted);
  }
  ~tail_part() {
    unmap(clauses, size_t(capacity) * sizeof(clause_live));
    unmap(weights, size_t(capacity) * sizeof(int64_t));
    unmap(counts, (size_t(num_vars) + 1) * sizeof(uint32_t));
  }
};

class instance_reader {
public:
  instance_reader(byte_source &source, const std::string &name, uint64_t input_bytes,
                  read_report &report)
      : in_(source), name_(name), input_bytes_(input_bytes), report_(report) {}

  // A reader for the second part of a split input, from a line start on.
  instance_reader(byte_source &source, const std::string &name, tail_part &tail)
      : in_(source), name_(name), input_bytes_(0), report_(tail.report),
        clauses_(tail.clauses), weights_(tail.weights), codes_(tail_clause_codes),
        counts_(tail.counts), longs_(&tail.longs), units_(&tail.units),
        abandon_(&tail.abandon) {}

  void read(const input_split *split);
  // Reads the second part: its clauses up to the end of the input, with at most
  // as many as the header declares. Failure includes holding more.
  void read_tail(tail_part &tail);

private:
  // Each returns false once report_ holds the outcome.
  bool read_preamble(bool &headerless);
  bool read_header();
  // Reads clauses first to end - 1 or up to the end of the input, and sets
  // held to the number of the first clause not read. With stop_at set, also
  // stops between clauses once the next token starts at stop_at or later;
  // *stopped then says whether it did.
  bool read_clauses(int32_t first, int32_t end, int32_t &held,
                    uint64_t stop_at = UINT64_MAX, bool *stopped = nullptr);
  bool read_declared_clauses(const input_split *split);
  // Where the second part of a split input begins (a line start after the
  // header), or 0 when this input is not split.
  uint64_t split_point(const input_split &split);
  bool join_tail(tail_part &tail, int32_t held);
  void fault_in_while_waiting(const tail_part &tail, int32_t held, uint64_t begin);
  void fault_in_after_tail(const tail_part &tail, uint64_t begin);
  bool read_headerless_clauses();
  enum clause_end { closed, input_ended, faulty };
  clause_end read_literals(int32_t c, bool headerless, int64_t weight_line);

  // Skips white space and comments (a 'c' where a token would begin runs to
  // the end of its line) and returns the next byte without consuming it.
  int next_token_start();
  void skip_line();
  bool at_token_end() {
    int ch = in_.peek();
    return ch == byte_reader::end_of_input || is_space(ch);
  }
  // Reads an optional sign and then digits, as far as they go. False when no
  // digit comes.
  bool read_number(integer &n);
  // Reads a whole integer token. False when the token is something else.
  bool read_integer(integer &n);
  // Reads a clause weight token in the general way; expected starts the
  // message for a token that is not an integer.
  bool read_weight(const char *expected, int64_t &weight);
  std::string token_quote();

  bool fail(int64_t line, const std::string &what);
  bool fail_here(const std::string &what) { return fail(in_.line(), what); }
  bool fail_no_line(const std::string &what);
  bool fail_source();
  bool capacity(read_report::outcome_kind kind) {
    report_.outcome = kind;
    return false;
  }
  bool out_of_memory() {
    report_.outcome = read_report::out_of_memory;
    report_.message = "out of memory while storing the instance " + name_;
    return false;
  }

  byte_reader in_;
  const std::string &name_;
  const uint64_t input_bytes_;
  bool count_here_ = true; // the reader counts occurrences itself
  // Codes [0, counted_) of codes_ are counted, or left to the follower
  // without count_here_.
  uint64_t counted_ = 0;
  // Counts the codes stored since the last call. The lookups in the count
  // table mostly miss the cache: made a stretch at a time, behind the
  // parsing, they overlap, where one made as each literal is parsed stalls
  // the parsing of the next.
  void count_stored() {
    const uint64_t n = codes_.size();
    if (count_here_)
      for (const unsigned char *codes = codes_.data(); counted_ < n; counted_++)
        count_occurrence(counts_, code_var(load_code(codes + counted_ * code_bytes)));
    counted_ = n;
  }
  static constexpr uint64_t count_stretch = 1024; // codes that may wait
  read_report &report_;
  // Where the clauses go: the tables of state.h, or a tail_part's.
  clause_live *clauses_ = clause_lit;
  int64_t *weights_ = clause_weight;
  code_arena &codes_ = clause_codes;
  uint32_t *counts_ = reinterpret_cast<uint32_t *>(var_lit_count);
  std::vector<long_clause> *longs_ = &long_clause_counts;
  std::vector<lit> *units_ = nullptr; // else one-literal clauses are queued
  // One-literal clauses waiting to be queued, in file order. Queueing one
  // looks up its variable at random; they are queued a batch at a time, each
  // lookup asked for when the clause is read.
  static constexpr int unit_batch = 16;
  lit pending_units_[unit_batch];
  int pending_count_ = 0;
  void queue_pending_units() {
    for (int k = 0; k < pending_count_; k++)
      queue_unit_lit(pending_units_[k]);
    pending_count_ = 0;
  }
  const std::atomic<bool> *abandon_ = nullptr;
};

bool instance_reader::fail(int64_t line, const std::string &what) {
  report_.outcome = read_report::bad_input;
  report_.message = name_ + ":" + std::to_string(line) + ": " + what;
  return false;
}

bool instance_reader::fail_no_line(const std::string &what) {
  report_.outcome = read_report::bad_input;
  report_.message = name_ + ": " + what;
  return false;
}

bool instance_reader::fail_source() {
  return fail_no_line(in_.error());
}

void instance_reader::skip_line() {
  for (;;) {
    int ch = in_.peek();
    if (ch == byte_reader::end_of_input)
      return;
    in_.advance();
    if (ch == '\n')
      return;
  }
}

int instance_reader::next_token_start() {
  for (;;) {
    int ch = in_.peek();
    if (is_space(ch)) {
      in_.advance();
    } else if (ch == 'c') {
      skip_line();
    } else {
      return ch;
    }
  }
}

std::string instance_reader::token_quote() {
  // Take the rest of the token, as far as a quote shows it.
  while (!at_token_end() && in_.token_length() <= byte_reader::quote_limit)
    in_.advance_plain();
  const bool cut = !at_token_end() || in_.token_length() > byte_reader::quote_limit;
  return quoted(in_.token_text(), cut);
}

bool instance_reader::read_number(integer &n) {
  in_.begin_token();
  n = integer();
  int ch = in_.peek();
  if (ch == '-' || ch == '+') {
    n.negative = ch == '-';
    in_.advance_plain();
    ch = in_.peek();
  }
  if (!is_digit(ch))
    return false;
  uint64_t m = 0;
  do {
    m = m <= integer::cap / 10 ? m * 10 + static_cast<uint64_t>(ch - '0') : integer::cap;
    in_.advance_plain();
    ch = in_.peek();
  } while (is_digit(ch));
  n.magnitude = m < integer::cap ? m : integer::cap;
  return true;
}

bool instance_reader::read_integer(integer &n) {
  return read_number(n) && at_token_end();
}

bool instance_reader::read_weight(const char *expected, int64_t &weight) {
  integer n;
  if (!read_integer(n))
    return fail_here(expected + token_quote());
  if (!n.fits_int64())
    return fail_here("clause weight " + token_quote() +
                     " is outside the signed 64-bit range");
  weight = n.value();
  return true;
}

bool instance_reader::read_preamble(bool &headerless) {
  for (;;) {
    int ch = in_.peek();
    if (ch == byte_reader::end_of_input) {
      if (in_.failed())
        return fail_source();
      return fail_no_line("no header line: expected 'p cnf VARIABLES CLAUSES' or "
                          "'p wcnf VARIABLES CLAUSES [TOP]', or clauses that begin "
                          "with 'h' or a weight");
    }
    if (ch == 'p') {
      headerless = false;
      return true;
    }
    // A clause line before any header starts an instance without one.
    while (ch != '\n' && is_space(ch)) {
      in_.advance();
      ch = in_.peek();
    }
    if (ch == 'h' || ch == '-' || is_digit(ch)) {
      headerless = true;
      return true;
    }
    skip_line();
  }
}

bool instance_reader::read_header() {
  const int64_t line = in_.line();
  // The header is matched like sscanf(line, "%s %s %d %d %d"): two words, then
  // up to three integers; matching stops at the first item that does not fit,
  // and the number of items matched decides the kind of instance.
  auto skip_blanks = [&] {
    int ch = in_.peek();
    while (ch != '\n' && is_space(ch)) {
      in_.advance();
      ch = in_.peek();
    }
    return ch;
  };
  auto at_line_end = [&](int ch) {
    return ch == byte_reader::end_of_input || ch == '\n';
  };

  int items = 0;
  std::string format_word; // at most four bytes kept: enough to tell "cnf"
  size_t format_length = 0;
  integer numbers[3];
  std::string number_text[3];
  uint64_t number_length[3] = {0, 0, 0};

  while (!at_token_end())
    in_.advance_plain();
  items = 1;
  int ch = skip_blanks();
  if (!at_line_end(ch)) {
    while (!at_token_end()) {
      if (format_length < 4)
        format_word += static_cast<char>(in_.peek());
      format_length++;
      in_.advance_plain();
    }
    items = 2;
    for (int k = 0; k < 3; k++) {
      ch = skip_blanks();
      if (at_line_end(ch))
        break;
      if (!read_number(numbers[k]))
        break;
      number_text[k] = in_.token_text();
      number_length[k] = in_.token_length();
      items++;
    }
  }
  skip_line();
  if (in_.failed())
    return fail_source();

  auto shown = [&](int k) {
    return quoted(number_text[k], number_length[k] > byte_reader::quote_limit);
  };
  // Counts: above the signed 32-bit range they exceed any capacity; below it
  // they are no count at all; a negative count in range counts as 0.
  // A count is stored only once it fits its tables.
  auto count = [&](int k, int32_t &out, int32_t capacity_limit,
                   read_report::outcome_kind too_many, const char *what) {
    if (items < k + 3)
      return true;
    const integer &n = numbers[k];
    if (!n.fits_int32()) {
      if (!n.negative)
        return capacity(too_many);
      return fail(line, std::string("the number of ") + what + " " + shown(k) +
                            " is below the signed 32-bit range");
    }
    const int64_t v = n.value();
    if (v > capacity_limit)
      return capacity(too_many);
    out = v < 0 ? 0 : static_cast<int32_t>(v);
    return true;
  };
  if (!count(0, num_vars, MAX_VARS - 1, read_report::too_many_vars, "variables") ||
      !count(1, num_clauses, MAX_CLAUSES - 1, read_report::too_many_clauses, "clauses"))
    return false;

  if (items == 5) {
    if (!numbers[2].fits_int64())
      return fail(line,
                  "the top weight " + shown(2) + " is outside the signed 64-bit range");
    top_clause_weight = numbers[2].value();
    problem_weighted = 1;
    report_.kind = instance_kind::wcnf;
  } else if (format_length == 3 && format_word == "cnf") {
    top_clause_weight = -1;
    problem_weighted = 0;
    report_.kind = instance_kind::cnf;
  } else {
    top_clause_weight = -1;
    problem_weighted = 1;
    report_.kind = instance_kind::wcnf;
  }
  return true;
}

// Reads the literals of clause c up to its 0 and stores the clause. The input
// may end only before the first literal, and then only in a file that declares
// its clause count; weight_line is the line of the clause's weight, or 0.
instance_reader::clause_end instance_reader::read_literals(int32_t c, bool headerless,
                                                           int64_t weight_line) {
  int32_t count = 0;
  uint32_t code_xor = 0;
  int32_t first_var = 0;
  bool first_sense = false;
  int64_t last_line = weight_line;
  for (;;) {
    // The plain literals come in one loop that keeps what it needs in
    // registers; it leaves to the code below the first token that needs
    // more: the closing 0, a variable beyond the declared ones, a full code
    // arena, or anything but a short integer.
    const int64_t vars = num_vars;
    unsigned char *const codes = codes_.end();
    const uint64_t room = codes_.room();
    uint64_t stored = 0;
    int64_t value;
    const bool taken = in_.next_short_integers(value, [&](int64_t v, int64_t line) {
      // The signs come at random: a branch on one would be mispredicted for
      // every other literal, so the magnitude is taken without one, and one
      // unsigned comparison rules out both 0 and a variable beyond vars.
      const uint64_t negative = uint64_t(v >> 63); // all ones or zero
      const uint64_t var = (uint64_t(v) ^ negative) - negative;
      if (var - 1 >= uint64_t(vars) || stored == room || count == MAX_VARS)
        return false;
      const bool sense = negative == 0;
      const uint32_t code = lit_code(static_cast<int32_t>(var), sense);
      std::memcpy(codes + stored * code_bytes, &code, sizeof code);
      stored++;
      code_xor ^= code;
      if (count == 0) {
        first_var = static_cast<int32_t>(var);
        first_sense = sense;
      }
      count++;
      last_line = line;
      return true;
    });
    codes_.added(stored);
    if (codes_.size() - counted_ >= count_stretch)
      count_stored();
    if (!taken) {
      int ch = next_token_start();
      if (ch == byte_reader::end_of_input) {
        if (in_.failed())
          return fail_source(), faulty;
        if (count > 0)
          return fail(last_line, "the input ends inside a clause: expected another "
                                 "literal or the closing 0"),
                 faulty;
        if (headerless)
          return fail(last_line, "the input ends after a clause weight: expected the "
                                 "clause's literals and its 0"),
                 faulty;
        return input_ended;
      }
      integer n;
      if (!read_integer(n))
        return fail_here("expected a literal, found " + token_quote()), faulty;
      // Anything beyond 32 bits is out of range; the cap keeps it so.
      value = n.fits_int64() ? n.value() : INT64_MAX;
    }
    const int64_t line = in_.line();
    if (value == 0)
      break;
    // The variable number is the magnitude, so -2147483648 is out of range too.
    if (value > INT32_MAX || value < -INT32_MAX)
      return fail(line,
                  "literal " + token_quote() + " is outside the signed 32-bit range"),
             faulty;
    const bool sense = value > 0;
    const int32_t var = static_cast<int32_t>(sense ? value : -value);
    if (headerless) {
      if (var > MAX_VARS - 1)
        return capacity(read_report::too_many_vars), faulty;
      if (var > num_vars) {
        prepare_vars(num_vars + 1, var);
        num_vars = var;
      }
    } else if (var > num_vars) {
      return fail(line, "literal " + token_quote() + " names variable " +
                            std::to_string(var) + ", but the header declares " +
                            std::to_string(num_vars) + " variables"),
             faulty;
    }
    if (count == MAX_VARS)
      return fail(line,
                  "a clause holds more than " + std::to_string(MAX_VARS) + " literals"),
             faulty;

    const uint32_t code = lit_code(var, sense);
    if (!codes_.push(code))
      return out_of_memory(), faulty;
    code_xor ^= code;
    if (count == 0) {
      first_var = var;
      first_sense = sense;
    }
    count++;
    last_line = line;
  }
  clauses_[c] = clause_live::make(count, code_xor);
  if (count >= clause_count_long)
    longs_->push_back(long_clause{c, count});

  if (count == 0)
    report_.empty_clauses++;
  if (count == 1) {
    report_.unit_clauses++;
    if (units_) {
      units_->push_back(lit{c, first_var, first_sense});
    } else {
      __builtin_prefetch(&sense_in_queue[first_var]);
      pending_units_[pending_count_++] = lit{c, first_var, first_sense};
      if (pending_count_ == unit_batch)
        queue_pending_units();
    }
  }
  return closed;
}

bool instance_reader::read_clauses(int32_t first, int32_t end, int32_t &held,
                                   uint64_t stop_at, bool *stopped) {
  // Near stop_at every clause start is checked; the window is wide enough that
  // only a clause or comment longer than it can hide the stop.
  constexpr uint64_t window = uint64_t(1) << 20;
  uint64_t check_from = stop_at == UINT64_MAX ? UINT64_MAX
                        : stop_at > window    ? stop_at - window
                                              : 0;
  if (stopped)
    *stopped = false;
  int32_t c = first;
  for (; c < end; c++) {
    if (in_.offset() >= check_from) {
      // The previous clause ended before stop_at; if it ended after it, the
      // stop would fall inside a clause and is given up.
      if (in_.offset() >= stop_at) {
        check_from = UINT64_MAX;
      } else {
        next_token_start();
        if (in_.offset() >= stop_at && !in_.failed()) {
          *stopped = true;
          break;
        }
      }
    }
    if (abandon_ && (c & 1023) == 0 && abandon_->load(std::memory_order_relaxed))
      return fail_no_line("abandoned");
    int64_t weight_line = 0;
    if (problem_weighted) {
      int64_t weight;
      if (!in_.next_short_integer(weight)) {
        if (next_token_start() == byte_reader::end_of_input)
          break;
        if (!read_weight("expected a clause weight, found ", weight))
          return false;
      }
      weight_line = in_.line();
      weights_[c] = weight;
    }
    clause_end ended = read_literals(c, false, weight_line);
    if (ended == faulty)
      return false;
    if (ended == input_ended)
      break;
  }
  held = c;
  count_stored();
  queue_pending_units();
  if (in_.failed())
    return fail_source();
  return true;
}

void instance_reader::read_tail(tail_part &tail) {
  count_here_ = true;
  int32_t held = 0;
  if (!read_clauses(0, tail.capacity, held))
    return;
  tail.held = held;
  // A clause beyond the declared count is one the whole file's reader would
  // never read; the part cannot stand in for it.
  if (held == tail.capacity && next_token_start() != byte_reader::end_of_input)
    fail_here("more clauses than the header declares");
}

uint64_t instance_reader::split_point(const input_split &split) {
  const uint64_t here = in_.offset();
  const uint64_t middle = split.near ? split.near : input_bytes_ / 2;
  if (input_bytes_ < split.min_bytes || input_bytes_ > split.max_bytes ||
      middle <= here || middle >= input_bytes_)
    return 0;
  // The part begins after the first line break at or after middle.
  std::unique_ptr<byte_source> probe = split.open_at(middle);
  if (!probe)
    return 0;
  unsigned char block[1 << 12];
  uint64_t at = middle;
  for (uint64_t scanned = 0; scanned < (uint64_t(1) << 20);) {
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

namespace {
// Faults in, a stretch at a time until stop is set, the pages that joining
// the second part and then building the lists will write first: the records
// of clauses [join_at, join_at + clauses) and the first entries of the
// occurrence arena. Whichever part's reader is done first runs this until
// the other is done too; it changes no byte, so the other may be writing
// the same pages meanwhile.
void fault_in_for_join(const std::atomic<bool> &stop, int32_t join_at, size_t clauses,
                       uint64_t entries) {
  struct stretch {
    char *start;
    size_t bytes;
  } const stretches[] = {
      {reinterpret_cast<char *>(clause_lit + join_at), clauses * sizeof(clause_live)},
      {reinterpret_cast<char *>(clause_weight + join_at),
       problem_weighted ? clauses * sizeof(int64_t) : 0},
  };
  constexpr size_t step = size_t(2) << 20;
  for (const stretch &s : stretches)
    for (size_t at = 0; at < s.bytes; at += step)
      if (stop.load(std::memory_order_acquire) ||
          !fault_in(s.start + at, std::min(step, s.bytes - at)))
        return;
  for (uint64_t at = 0; at < entries; at += step / sizeof(uint32_t))
    if (stop.load(std::memory_order_acquire) ||
        !fault_in_occurrence_arena(at, at + step / sizeof(uint32_t)))
      return;
}
} // namespace

void instance_reader::fault_in_while_waiting(const tail_part &tail, int32_t held,
                                             uint64_t begin) {
  // The part is sized by assuming that it holds as many clauses and literals
  // per byte as the first.
  const double scale = double(input_bytes_ - begin) / double(begin);
  const int64_t expected =
      std::min<int64_t>(num_clauses, held + int64_t(double(held) * scale * 1.02) + 1024);
  fault_in_for_join(tail.done, held, size_t(std::max<int64_t>(expected - held, 0)),
                    uint64_t(double(codes_.size()) * (1 + scale)));
}

void instance_reader::fault_in_after_tail(const tail_part &tail, uint64_t begin) {
  // Runs on the part's thread but belongs to the whole file's reader, which
  // knows the input's size. The part's clauses are the file's last declared
  // ones, unless the file holds fewer than the header declares, so its
  // records will go to the last tail.held clause slots; the first part is
  // assumed to hold as many literals per byte as the second. A part that
  // begins at the input's end holds nothing to scale by.
  const uint64_t part_bytes = input_bytes_ > begin ? input_bytes_ - begin : 0;
  const uint64_t entries = part_bytes
                               ? uint64_t(double(tail_clause_codes.size()) *
                                          (double(input_bytes_) / double(part_bytes)))
                               : 0;
  fault_in_for_join(tail.first_done, num_clauses - tail.held, size_t(tail.held), entries);
}

bool instance_reader::join_tail(tail_part &tail, int32_t held) {
  if (tail.report.outcome != read_report::ok || tail.held > num_clauses - held)
    return false;
  const int32_t n = tail.held;
  std::memcpy(clause_lit + held, tail.clauses, size_t(n) * sizeof(clause_live));
  // A weight read just before the input ended belongs to no clause, but it
  // is stored all the same, as it would be by one reader.
  if (problem_weighted)
    std::memcpy(clause_weight + held, tail.weights,
                size_t(std::min(n + 1, std::min(tail.capacity, num_clauses - held))) *
                    sizeof(int64_t));
  // The part's counts stay apart: the lists are then built a part per thread.
  release_tail_counts();
  tail_counts = tail.counts;
  tail.counts = nullptr;
  for (const long_clause &l : tail.longs)
    long_clause_counts.push_back(long_clause{held + l.clause_num, l.count});
  for (const lit &u : tail.units)
    queue_unit_lit(lit{held + u.clause_num, u.var_num, u.sense});
  report_.unit_clauses += tail.report.unit_clauses;
  report_.empty_clauses += tail.report.empty_clauses;
  tail_first_clause = held;
  return true;
}

bool instance_reader::read_declared_clauses(const input_split *split) {
  // A file of known size that split admits is read in two parts at once: a
  // second thread reads from a line start near the middle into a tail_part
  // while this one reads up to there. The part is joined on only if this reader, reading
  // on its own, would have begun a clause exactly where the part begins and the part read
  // to the end without a fault; otherwise this reader goes on as if there were no part,
  // so every message and value is that of one reader.
  std::unique_ptr<tail_part> tail;
  std::unique_ptr<byte_source> tail_source;
  std::thread tail_thread;
  // The part's thread uses this reader's name and the tables; it must be done
  // before this function returns, whichever way.
  struct joiner {
    std::thread &thread;
    std::unique_ptr<tail_part> &tail;
    ~joiner() {
      if (thread.joinable()) {
        tail->abandon = true;
        tail->first_done = true;
        thread.join();
      }
    }
  } join_guard{tail_thread, tail};
  const uint64_t begin = split ? split_point(*split) : 0;
  if (begin) {
    // Room for the codes of the whole file, so that the occurrence arena
    // reserved with it holds both parts; reserved before the part's thread
    // starts, which may fault the arena in. The part's thread reserves its
    // own codes.
    clause_codes.reserve(input_bytes_ / 2 + 16);
    try {
      tail = std::make_unique<tail_part>();
      tail_source = split->open_at(begin);
      if (tail_source && tail->allocate(num_clauses, problem_weighted != 0)) {
        // begin is taken by value: the guard above outlives the other
        // names here, not begin.
        tail_thread = std::thread([this, begin, &tail, &tail_source] {
          try {
            tail_clause_codes.reserve((input_bytes_ - begin) / 2 + 16, false);
            instance_reader part(*tail_source, name_, *tail);
            part.read_tail(*tail);
            tail->done.store(true, std::memory_order_release);
            if (tail->report.outcome == read_report::ok)
              fault_in_after_tail(*tail, begin);
          } catch (const std::bad_alloc &) {
            tail->report.outcome = read_report::out_of_memory;
          }
          tail->done.store(true, std::memory_order_release);
        });
      }
    } catch (const std::exception &) {
      // No second thread: this one reads everything.
    }
  }
  const bool parted = tail_thread.joinable();
  // The second part's reader keeps its counts and units apart, so the
  // variables are prepared while it reads; the follower counts into them.
  prepare_vars(1, num_vars);
  if (!parted) {
    // Every literal takes at least two bytes ("1 "), which bounds how many a
    // file of known size can hold. Of an input of unknown size (compressed,
    // or a pipe) only the header speaks: guess four literals a clause, and
    // let the arena grow past that if need be. Such input mostly waits for
    // its decoder, which leaves time on this core for the follower.
    if (input_bytes_ > 0)
      start_occurrence_follower(input_bytes_ / 2 + 16, num_clauses);
    else
      start_occurrence_follower(uint64_t(num_clauses) * 4, num_clauses);
    count_here_ = !follower_counts();
  }
  int32_t held = 0;
  bool stopped = false;
  if (!read_clauses(0, num_clauses, held, parted ? begin : UINT64_MAX, &stopped))
    return false;
  if (parted) {
    tail->first_done.store(true, std::memory_order_release);
    if (!stopped)
      tail->abandon = true;
    else
      fault_in_while_waiting(*tail, held, begin);
    tail_thread.join();
    if (stopped && join_tail(*tail, held)) {
      held += tail->held;
    } else {
      tail_clause_codes.release();
      if (!read_clauses(held, num_clauses, held))
        return false;
    }
  }
  // The clauses the file does not hold stay empty, as they were prepared.
  if (held < num_clauses)
    report_.warnings.push_back("c warning: " + name_ + ": the header declares " +
                               std::to_string(num_clauses) + " clauses, the file holds " +
                               std::to_string(held));
  return true;
}

bool instance_reader::read_headerless_clauses() {
  report_.kind = instance_kind::wcnf_2022;
  problem_weighted = 1;
  top_clause_weight = INT64_MAX;
  num_vars = 0;
  num_clauses = 0;
  for (;;) {
    int ch = next_token_start();
    if (ch == byte_reader::end_of_input)
      break;
    const int64_t weight_line = in_.line();
    int64_t weight;
    if (ch == 'h') {
      in_.begin_token();
      in_.advance_plain();
      if (!at_token_end())
        return fail(weight_line,
                    "expected 'h' or a clause weight, found " + token_quote());
      weight = INT64_MAX;
    } else if (!read_weight("expected 'h' or a clause weight, found ", weight)) {
      return false;
    }
    if (num_clauses == MAX_CLAUSES - 1)
      return capacity(read_report::too_many_clauses);
    const int32_t c = num_clauses++;
    clause_weight[c] = weight;
    if (read_literals(c, true, weight_line) != closed)
      return false;
  }
  count_stored();
  queue_pending_units();
  if (in_.failed())
    return fail_source();
  return true;
}

void instance_reader::read(const input_split *split) {
  const phase_timer reading;
  bool headerless = false;
  if (!read_preamble(headerless))
    return;
  if (headerless) {
    if (!read_headerless_clauses())
      return;
  } else {
    if (!read_header())
      return;
    expect_instance(num_vars, num_clauses);
    if (!read_declared_clauses(split))
      return;
  }
  report_.read_seconds = reading.seconds();
  report_.literals = clause_codes.size() + tail_clause_codes.size();
  const phase_timer building;
  int32_t overfull;
  if (!build_occurrence_lists(&overfull)) {
    if (overfull)
      fail_no_line("variable " + std::to_string(overfull) + " occurs more than " +
                   std::to_string(INT32_MAX) + " times");
    else
      out_of_memory();
    return;
  }
  report_.occurrence_seconds = building.seconds();
}

} // namespace

read_report read_instance(byte_source &source, const std::string &name,
                          uint64_t input_bytes, const input_split *split) {
  read_report report;
  if (!reserve_state()) {
    report.outcome = read_report::out_of_memory;
    report.message = "out of memory: cannot reserve the tables for " + name;
    return report;
  }
  instance_reader reader(source, name, input_bytes, report);
  reader.read(split);
  if (report.outcome != read_report::ok)
    release_occurrence_building();
  return report;
}

int build_instance(const char *path, read_report &report, FILE *messages) {
  const bool standard_input = std::strcmp(path, "-") == 0;
  int fd = standard_input ? 0 : open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  const std::string name = display_name(path);
  std::unique_ptr<byte_source> source =
      open_decoded(std::make_unique<fd_source>(fd), &report.packing);
  // Decoding costs about as much as parsing, so compressed input is decoded
  // on a second thread while this one parses.
  if (report.packing != compression::none)
    source = std::make_unique<read_ahead_source>(std::move(source));
  report = [&] {
    compression packing = report.packing;
    struct stat st;
    const uint64_t bytes =
        packing == compression::none && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
            ? static_cast<uint64_t>(st.st_size)
            : 0;
    input_split split;
    split.open_at = [fd](uint64_t offset) -> std::unique_ptr<byte_source> {
      return std::make_unique<fd_source>(fd, offset);
    };
    read_report r = read_instance(*source, name, bytes, bytes ? &split : nullptr);
    r.packing = packing;
    return r;
  }();
  // A compressed input is decoded to its end even when the instance text
  // stops earlier, so that a damaged tail is reported, not passed over.
  if (report.outcome == read_report::ok && report.packing != compression::none &&
      !source->drain()) {
    report.outcome = read_report::bad_input;
    report.message = name + ": " + source->error();
  }
  source.reset();
  if (!standard_input)
    close(fd);
  if (report.outcome == read_report::too_many_vars ||
      report.outcome == read_report::too_many_clauses) {
    std::fprintf(messages, "%s\n",
                 report.outcome == read_report::too_many_vars ? too_many_vars_message
                                                              : too_many_clauses_message);
    std::fflush(messages);
    std::exit(255);
  }
  return report.outcome == read_report::ok;
}
