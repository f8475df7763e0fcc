#include "initPro/dimacs_grammar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "initPro/clock.h"
#include "lists/instance_memory.h"
#include "output/quoted.h"
#include "state/prefetch.h"
#include "state/unit_queue.h"

const char *const too_many_vars_message =
    "c the number of variables exceeds MAX_VARS, please enlarge MAX_VARS.";
const char *const too_many_clauses_message =
    "c the number of clauses exceeds MAX_CLAUSES, please enlarge MAX_CLAUSES.";

namespace {

// The faults in the text that stop the input.
const char *const lone_cr_fault =
    "this line ends with a lone CR (carriage return), which is no line end here: end "
    "lines with LF or CR LF (convert them, e.g. with tr '\\r' '\\n' < OLD > NEW)";
const char *const nul_fault =
    "a NUL byte before the header: this is not DIMACS text (a binary file, or a "
    "compression format that is not recognised?)";

} // namespace

namespace {

std::string tables_out_of_memory(const std::string &name) {
  return "out of memory: cannot reserve the tables for " + name;
}

// How often the second part's reader asks whether it is still wanted, in
// clauses read.
constexpr int32_t abandon_poll_clauses = 1024;

// The reader's buffer for an input of bytes bytes (0: not known): no larger
// than the input, so that a small file costs no large allocation.
size_t buffer_for(uint64_t bytes) {
  const size_t full = INITPRO_READ_BUFFER;
  return bytes > 0 && bytes < full ? size_t(bytes) + 1 : full;
}

} // namespace

instance_reader::instance_reader(byte_source &source, const std::string &name,
                                 uint64_t input_bytes, const list_options &lists,
                                 read_report &report, const clause_store &store)
    : in_(source, buffer_for(input_bytes)), name_(name), input_bytes_(input_bytes),
      lists_(lists), report_(report), store_(store) {}

instance_reader::~instance_reader() = default;

void instance_reader::warn(int64_t line, const std::string &what) {
  report_.warnings.push_back(name_ + ":" + std::to_string(line) + ": " + what);
}

void instance_reader::note_minus_zero(int64_t line) {
  if (report_.minus_zeros++ == 0)
    report_.first_minus_zero_line = line;
}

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

bool instance_reader::capacity(read_report::outcome_kind kind) {
  report_.outcome = kind;
  return false;
}

bool instance_reader::out_of_memory() {
  report_.outcome = read_report::out_of_memory;
  report_.message = "out of memory while storing the instance " + name_;
  return false;
}

bool instance_reader::fit_state(int32_t vars, int32_t clauses) {
  if (!expect_instance(vars, clauses))
    return out_of_tables();
  follow_tables();
  return true;
}

bool instance_reader::grow_state_to(int32_t vars, int32_t clauses) {
  if (!grow_state(vars, clauses))
    return out_of_tables();
  follow_tables();
  return true;
}

void instance_reader::follow_tables() {
  store_.clauses = clause_lit;
  store_.weights = clause_weight_word;
  store_.counts = occurrence_counts();
}

bool instance_reader::out_of_tables() {
  report_.outcome = read_report::out_of_memory;
  report_.message = tables_out_of_memory(name_);
  return false;
}

bool instance_reader::abandoned() {
  report_.outcome = read_report::abandoned;
  return false;
}

void instance_reader::stop_input(const char *what) {
  fault_line_ = in_.line();
  fault_ = what;
  in_.end_here();
}

bool instance_reader::fail_input() {
  return fault_line_ ? fail(fault_line_, fault_) : fail_source();
}

bool instance_reader::skip_cr() {
  in_.advance_plain();
  if (in_.peek() == '\n')
    return true;
  stop_input(lone_cr_fault);
  return false;
}

void instance_reader::skip_line(bool before_header) {
  for (;;) {
    const int ch = in_.peek();
    if (ch == byte_reader::end_of_input)
      return;
    // One comparison passes over the bytes of a line that need no look.
    if (unsigned(ch) > '\r') {
      in_.advance_plain();
      continue;
    }
    if (ch == '\r') {
      if (!skip_cr())
        return;
      continue;
    }
    if (ch == 0 && before_header)
      return stop_input(nul_fault);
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

bool instance_reader::looks_like_header() {
  in_.advance_plain();
  int ch = in_.peek();
  while (ch == ' ' || ch == '\t') {
    in_.advance_plain();
    ch = in_.peek();
  }
  // Letters compare in any case once bit 5 is set; no other byte that can
  // come here matches a lower-case letter then.
  if ((ch | 0x20) == 'w') {
    in_.advance_plain();
    ch = in_.peek();
  }
  for (const char *word = "cnf"; *word; word++) {
    if ((ch | 0x20) != *word)
      return false;
    in_.advance_plain();
    ch = in_.peek();
  }
  return true;
}

std::string instance_reader::quoted_line() {
  // A NUL byte ends the quote too, so that skip_line meets it.
  auto line_goes_on = [](int ch) {
    return ch != '\n' && ch != '\r' && ch != 0 && ch != byte_reader::end_of_input;
  };
  while (line_goes_on(in_.peek()) && in_.token_length() <= byte_reader::quote_limit)
    in_.advance_plain();
  return quoted(in_.token_text(), line_goes_on(in_.peek()));
}

bool instance_reader::read_preamble(bool &headerless) {
  // The first line before the header that looks like one but does not begin
  // with 'p', and why it is none.
  int64_t lookalike_line = 0;
  std::string lookalike;
  const char *lookalike_fault = "";
  auto lookalike_message = [&] {
    return lookalike + " looks like a header, but a header must begin its line with 'p'" +
           lookalike_fault;
  };
  for (;;) {
    int ch = in_.peek();
    if (ch == byte_reader::end_of_input) {
      if (input_failed())
        return fail_input();
      std::string what = "no header line: expected 'p cnf VARIABLES CLAUSES' or "
                         "'p wcnf VARIABLES CLAUSES [TOP]', or clauses that begin "
                         "with 'h' or a weight";
      if (lookalike_line)
        what += "; line " + std::to_string(lookalike_line) + ", " + lookalike_message();
      return fail_no_line(what);
    }
    if (ch == 'p') {
      headerless = false;
      return true;
    }
    const int64_t line = in_.line();
    in_.begin_token();
    // A line that starts with a byte-order mark is preamble, as any line that
    // starts with a byte that is not a blank, unless what follows the mark
    // would begin a clause or a header: then the mark is an error.
    bool marked = false;
    if (ch == 0xef) {
      for (const int mark : {0xef, 0xbb, 0xbf}) {
        if (in_.peek() != mark)
          break;
        in_.advance_plain();
        marked = mark == 0xbf;
      }
      if (!marked) {
        skip_line(true);
        continue;
      }
      ch = in_.peek();
    }
    // A clause line before any header starts an instance without one.
    bool indented = false;
    while (ch != '\n' && is_space(ch)) {
      if (ch != '\r')
        in_.advance_plain();
      else if (!skip_cr())
        return fail_input();
      ch = in_.peek();
      indented = true;
    }
    if (marked && (ch == 'h' || ch == '-' || is_digit(ch)))
      // Skipped as preamble, the line would lose the clause it begins.
      return fail(line, "a UTF-8 byte-order mark begins a clause line, " + quoted_line() +
                            ": remove the mark");
    if (!marked && (ch == 'h' || ch == '-' || is_digit(ch))) {
      // Unless a header was meant: read as weighted clauses, the literals of
      // a plain instance would turn into weights.
      if (lookalike_line)
        return fail(lookalike_line, lookalike_message());
      headerless = true;
      return true;
    }
    if ((ch == 'p' || ch == 'P') && !lookalike_line && looks_like_header()) {
      lookalike_line = line;
      lookalike_fault = marked     ? ", and here a UTF-8 byte-order mark comes first"
                        : indented ? ", and here blanks come first"
                                   : ", not 'P'";
      lookalike = quoted_line();
    }
    skip_line(true);
  }
}

bool instance_reader::read_header() {
  const int64_t line = in_.line();
  // The header is matched like sscanf(line, "%s %s %d %d %d"): two words, then
  // up to three integers; matching stops at the first item that does not fit,
  // and the number of items matched decides the kind of instance.
  // Blanks up to the line end; a lone CR stops the input (skip_cr).
  auto skip_blanks = [&] {
    int ch = in_.peek();
    while (ch != '\n' && is_space(ch)) {
      if (ch != '\r')
        in_.advance_plain();
      else if (!skip_cr())
        break;
      ch = in_.peek();
    }
    return ch;
  };
  auto at_line_end = [&](int ch) {
    return ch == byte_reader::end_of_input || ch == '\n';
  };

  int items = 0;
  // The words as far as a quote shows them; their lengths tell "cnf" apart.
  std::string first_word, format_word;
  uint64_t first_length = 0, format_length = 0;
  auto take_word = [&](std::string &word, uint64_t &length) {
    in_.begin_token();
    while (!at_token_end())
      in_.advance_plain();
    word = in_.token_text();
    length = in_.token_length();
  };
  integer numbers[3];
  std::string number_text[3];
  uint64_t number_length[3] = {0, 0, 0};
  bool blank_before[3] = {false, false, false}; // the number follows a blank
  std::string not_a_count; // the token where a count should be, quoted
  // What is left of the line where the matching stops after the clause
  // count or the top weight, quoted (empty: nothing), and whether a blank
  // comes before it.
  std::string rest;
  bool blank_before_rest = false;
  auto take_rest = [&] {
    in_.begin_token();
    while (!at_line_end(in_.peek()) && in_.peek() != '\r' && in_.peek() != 0 &&
           in_.token_length() <= byte_reader::quote_limit)
      in_.advance_plain();
    const bool cut = !at_line_end(in_.peek()) && in_.peek() != '\r';
    std::string text = in_.token_text();
    while (!cut && !text.empty() && is_space(static_cast<unsigned char>(text.back())))
      text.pop_back();
    rest = quoted(text, cut);
  };

  take_word(first_word, first_length);
  items = 1;
  int ch = skip_blanks();
  if (!at_line_end(ch)) {
    take_word(format_word, format_length);
    items = 2;
    for (int k = 0; k < 3; k++) {
      const uint64_t before = in_.offset();
      ch = skip_blanks();
      if (at_line_end(ch))
        break;
      blank_before[k] = in_.offset() != before;
      if (!read_number(numbers[k])) {
        if (k < 2) {
          not_a_count = token_quote();
        } else {
          blank_before_rest = blank_before[k];
          take_rest();
        }
        break;
      }
      number_text[k] = in_.token_text();
      number_length[k] = in_.token_length();
      items++;
    }
    if (items == 5) {
      const uint64_t before = in_.offset();
      if (!at_line_end(skip_blanks())) {
        blank_before_rest = in_.offset() != before;
        take_rest();
      }
    }
  }
  skip_line();
  if (input_failed())
    return fail_input();
  const bool cnf = format_length == 3 && format_word == "cnf";
  const bool wcnf = format_length == 4 && format_word == "wcnf";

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
    report_.top_declared = true;
    problem_weighted = 1;
    report_.kind = instance_kind::wcnf;
  } else if (cnf) {
    top_clause_weight = -1;
    problem_weighted = 0;
    report_.kind = instance_kind::cnf;
  } else {
    top_clause_weight = -1;
    problem_weighted = 1;
    report_.kind = instance_kind::wcnf;
  }

  // The header rule reads whatever it is given; these say where it had to
  // guess, so that a misread file does not go unnoticed: one warning for each
  // fault.
  const std::string header =
      first_length == 1
          ? "the header"
          : "the header (the line that begins with " +
                quoted(first_word, first_length > byte_reader::quote_limit) + ")";
  if (items < 4)
    warn(line, header +
                   (items < 3 ? " gives no variable count and no clause count"
                              : " gives no clause count") +
                   (not_a_count.empty() ? "" : " (" + not_a_count + " is not a number)") +
                   ", so " + counted(num_clauses, "clause") + " will be read");
  if (items >= 2 && !cnf && !wcnf)
    warn(line, "the format word " +
                   quoted(format_word, format_length > byte_reader::quote_limit) +
                   " is neither 'cnf' nor 'wcnf', so the file is read as weighted");
  static const char *const number_names[3] = {"variable count", "clause count",
                                              "top weight"};
  // A number that runs into the next with no blank between ("3-1").
  for (int k = 1; k + 2 < items; k++)
    if (!blank_before[k])
      warn(line, "in " + header + ", the " + number_names[k - 1] + " " + shown(k - 1) +
                     " and the " + number_names[k] + " " + shown(k) +
                     " have no blank between them");
  if (items == 5 && cnf)
    warn(line, header + " has a third number, " + shown(2) +
                   ", so the file is read as weighted, with top weight " +
                   std::to_string(top_clause_weight) +
                   ", and each clause begins with its weight: a plain CNF header has "
                   "two numbers (a weighted one says 'p wcnf')");
  if (!rest.empty()) {
    const char *const last = number_names[items - 3];
    warn(line, blank_before_rest
                   ? header + " goes on after its " + last + ": " + rest + " is not read"
                   : "in " + header + ", the " + last + " is read as " +
                         number_text[items - 3] + ": " + rest +
                         " right after it is not read");
  }
  return true;
}

void instance_reader::count_stored() {
  const uint64_t n = store_.codes->size();
  if (count_here_)
    count_codes(store_.counts, store_.codes->data(), counted_, n);
  counted_ = n;
}

void instance_reader::queue_pending_units() {
  for (int k = 0; k < pending_count_; k++)
    queue_unit_lit(pending_units_[k]);
  pending_count_ = 0;
}

void instance_reader::store_short_clause(int32_t c, const clause_being_read &clause) {
  if (clause.count == 0) {
    if (report_.empty_clauses++ == 0) {
      report_.first_empty_clause = c;
      report_.first_empty_line = clause.last_line;
    }
    return;
  }
  report_.unit_clauses++;
  const lit unit{c, code_var(clause.first_code), code_sense(clause.first_code)};
  if (!store_.queue_units)
    return;
  prefetch(&sense_in_queue[unit.var_num]);
  pending_units_[pending_count_++] = unit;
  if (pending_count_ == unit_batch)
    queue_pending_units();
}

namespace {

// How many more literals a clause of count literals may take as it stands:
// as many as the code arena has room for, and fewer than MAX_VARS in all.
inline uint64_t literals_fitting(int32_t count, uint64_t room) {
  return std::min<uint64_t>(room, uint64_t(MAX_VARS - count));
}

// The one admission check of a literal, for the fast loop and the general
// path alike: whether a literal of variable var may join a clause that
// fitting more literals fit (literals_fitting). var must be a declared
// variable, 1 to vars (var - 1 wraps around for 0, so one unsigned
// comparison rules out both). Where it says no, the general path finds which
// rule failed and either says so or makes it right.
inline bool admitted(uint64_t var, uint64_t vars, uint64_t fitting) {
  return !(var - 1 >= vars || fitting == 0);
}

} // namespace

// The fast loop and the general path are read_literals's two halves: apart
// for the reader, one function for the compiler, which then keeps the
// clause's state in registers across both (as two calls, reading a plain
// instance took 7% more instructions).
template <bool weighted>
[[gnu::always_inline]] inline bool
instance_reader::read_fast_literals(clause_being_read &clause, int64_t &value, int32_t &c,
                                    int32_t run_end, bool &weight_due) {
  // The plain literals come in one loop that keeps what it needs in
  // registers; it leaves to the general path the first token that needs
  // more: a literal that is not admitted, anything but a short integer, or a
  // closing 0 other than a plain one before the run's last clause.
  code_arena &codes = *store_.codes;
  const uint64_t vars = uint64_t(num_vars);
  unsigned char *const end = codes.end();
  const uint64_t room = codes.room();
  // The clause's count grows with stored, so the literals that fit end at a
  // fixed count of stored ones, until the clause closes.
  uint64_t fitting_end = literals_fitting(clause.count, room);
  uint64_t stored = 0;
  const bool taken =
      in_.next_short_integers(value, [&](uint64_t var, bool negative, int64_t line) {
        if (weighted && weight_due) {
          // The weight of the clause the loop moved on to, taken as a short
          // one is between clauses.
          const int64_t weight = short_integer{var, negative}.value();
          note_weight(weight, line);
          store_.store_weight(c, weight);
          clause.last_line = line;
          weight_due = false;
          return true;
        }
        // The sign comes apart from the magnitude: signs come at random, and a
        // branch on one would be mispredicted for every other literal.
        if (!admitted(var, vars, fitting_end - stored)) {
          // A plain closing 0 ("0" or "+0", which the general path would
          // close the same way) closes the clause here, as long as the run
          // goes on after it and the codes to count stay few.
          if (var != 0 || negative || c + 1 >= run_end || stored >= count_stretch)
            return false;
          clause.last_line = line;
          store_clause(c, clause);
          clause = clause_being_read();
          c++;
          fitting_end = stored + literals_fitting(0, room - stored);
          weight_due = weighted;
          return true;
        }
        assert(var >= 1 && var <= uint64_t(num_vars) && stored < codes.room());
        clause.add(end + stored * code_bytes,
                   lit_code(static_cast<int32_t>(var), !negative), line);
        stored++;
        return true;
      });
  codes.added(stored);
  if (codes.size() - counted_ >= count_stretch)
    count_stored();
  return taken;
}

[[gnu::always_inline]] inline instance_reader::clause_end
instance_reader::read_general_literal(clause_being_read &clause, bool headerless,
                                      const int64_t *scanned) {
  int64_t value;
  if (scanned) {
    value = *scanned;
  } else {
    const int ch = next_token_start();
    if (ch == byte_reader::end_of_input) {
      if (input_failed()) {
        fail_input();
        return faulty;
      }
      if (clause.count > 0) {
        fail(clause.last_line, "the input ends inside a clause: expected another "
                               "literal or the closing 0");
        return faulty;
      }
      if (headerless) {
        fail(clause.last_line, "the input ends after a clause weight: expected the "
                               "clause's literals and its 0");
        return faulty;
      }
      return input_ended;
    }
    integer n;
    if (!read_integer(n)) {
      fail_here("expected a literal, found " + token_quote());
      return faulty;
    }
    // Anything beyond 32 bits is out of range; the cap keeps it so.
    value = n.fits_int64() ? n.value() : INT64_MAX;
  }
  const int64_t line = in_.line();
  if (value == 0) {
    // The closing 0; written "-0" it may stand for a literal whose variable
    // number was lost.
    if (in_.token_first() == '-')
      note_minus_zero(line);
    clause.last_line = line;
    return closed;
  }
  // The variable number is the magnitude, so -2147483648 is out of range too.
  if (value > INT32_MAX || value < -INT32_MAX) {
    fail(line, "literal " + token_quote() + " is outside the signed 32-bit range");
    return faulty;
  }
  const bool sense = value > 0;
  const int32_t var = static_cast<int32_t>(sense ? value : -value);
  code_arena &codes = *store_.codes;
  for (;;) {
    if (admitted(uint64_t(var), uint64_t(num_vars),
                 literals_fitting(clause.count, codes.room()))) {
      clause.add(codes.end(), lit_code(var, sense), line);
      codes.added(1);
      return goes_on;
    }
    if (var > num_vars) {
      // Without a header the variables are those the clauses name.
      if (!headerless) {
        fail(line, "literal " + token_quote() + " names variable " + std::to_string(var) +
                       ", but the header declares " + counted(num_vars, "variable"));
        return faulty;
      }
      if (var > MAX_VARS - 1) {
        capacity(read_report::too_many_vars);
        return faulty;
      }
      if (!state_holds(var, num_clauses) && !grow_state_to(var, num_clauses))
        return faulty;
      prepare_vars(num_vars + 1, var);
      num_vars = var;
    } else if (clause.count == MAX_VARS) {
      fail(line, "a clause holds more than " + std::to_string(MAX_VARS) + " literals");
      return faulty;
    } else if (!codes.make_room()) {
      out_of_memory();
      return faulty;
    }
  }
}

// Reads the literals of clause c up to its 0 and stores the clause: the fast
// loop takes the plain literals, and the general path each token it leaves.
// The fast loop may go on to the clauses after c that run allows.
template <bool weighted>
instance_reader::clause_end instance_reader::read_literals(int32_t &c, clause_run run,
                                                           bool headerless,
                                                           int64_t weight_line) {
  clause_being_read clause;
  clause.last_line = weight_line;
  clause_end ended;
  do {
    // The general path may have refilled the buffer: a run goes on only in
    // a buffer that run allows.
    const int32_t run_end = in_.buffered_end() <= run.bound ? run.end : c + 1;
    int64_t value = 0;
    bool weight_due = false;
    const bool scanned =
        read_fast_literals<weighted>(clause, value, c, run_end, weight_due);
    if (weight_due)
      return needs_weight;
    ended = read_general_literal(clause, headerless, scanned ? &value : nullptr);
  } while (ended == goes_on);
  if (ended == closed)
    store_clause(c, clause);
  return ended;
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
        if (in_.offset() >= stop_at && !input_failed()) {
          *stopped = true;
          break;
        }
      }
    }
    if (store_.abandon && c % abandon_poll_clauses == 0 &&
        store_.abandon->load(std::memory_order_relaxed))
      return abandoned();
    // Clauses follow one another without anything between them, so the fast
    // loop may read on into the next ones: up to the next poll of the abandon
    // flag, and only where no clause start in the buffer can be one to check
    // for the stop.
    const clause_run run{store_.abandon ? std::min(end, (c / abandon_poll_clauses + 1) *
                                                            abandon_poll_clauses)
                                        : end,
                         check_from};
    clause_end ended = needs_weight;
    while (ended == needs_weight) {
      int64_t weight_line = 0;
      if (problem_weighted) {
        int64_t weight;
        if (!in_.next_short_integer(weight)) {
          if (next_token_start() == byte_reader::end_of_input) {
            ended = input_ended;
            break;
          }
          if (!read_weight("expected a clause weight, found ", weight))
            return false;
        }
        weight_line = in_.line();
        store_.store_weight(c, weight);
      }
      ended = problem_weighted ? read_literals<true>(c, run, false, weight_line)
                               : read_literals<false>(c, run, false, weight_line);
    }
    if (ended == faulty)
      return false;
    if (ended == input_ended)
      break;
  }
  held = c;
  return end_clauses();
}

void instance_reader::read_part(int32_t capacity, int32_t &held) {
  count_here_ = true;
  if (!read_clauses(0, capacity, held))
    return;
  // A clause beyond the declared count is one the whole file's reader would
  // never read; the part cannot stand in for it.
  if (held != capacity)
    return;
  if (next_token_start() != byte_reader::end_of_input)
    fail_here("more clauses than the header declares");
  else if (input_failed())
    fail_input();
}

namespace {
// The second part's reader, which read_plan hands to the part (two_parts.h).
void read_second_part(byte_source &source, const std::string &name, uint64_t part_bytes,
                      const list_options &lists, const clause_store &store,
                      int32_t capacity, int32_t &held, read_report &report) {
  instance_reader part(source, name, part_bytes, lists, report, store);
  part.read_part(capacity, held);
}
} // namespace

bool instance_reader::read_declared_clauses(const input_split *split, bool read_tail) {
  // The hash takes the text of one reader, from the first line after the
  // header to the last declared clause's 0.
  if (hash_)
    in_.tap_from_here(hash_.get());
  plan_.start(hash_ ? nullptr : split, in_.offset(), input_bytes_, name_, lists_,
              read_second_part);
  count_here_ = plan_.counts_here();
  int32_t held = 0;
  bool stopped = false;
  if (!read_clauses(0, num_clauses, held, plan_.stop_at(), &stopped))
    return false;
  // Where the second part cannot be joined on, this reader reads on alone.
  if (plan_.in_two_parts() && !plan_.join(stopped, held, report_) &&
      !read_clauses(held, num_clauses, held))
    return false;
  if (hash_) {
    in_.end_tap();
    report_.hash = hash_->finish();
    hash_.reset();
  }
  warn_minus_zeros();
  // The clauses the file does not hold stay empty, as they were prepared.
  held_ = held;
  report_.missing_clauses = num_clauses - held;
  if (held < num_clauses)
    report_.warnings.push_back(name_ + ": the header declares " +
                               counted(num_clauses, "clause") + ", the file holds " +
                               std::to_string(held));
  // A joined second part has read to the end of the input already.
  else if (read_tail && !plan_.joined())
    return check_tail();
  return true;
}

bool instance_reader::check_tail() {
  const int ch = next_token_start();
  if (ch == byte_reader::end_of_input)
    return !input_failed() || fail_input();
  in_.begin_token();
  const int64_t line = in_.line();
  const char *const after = num_clauses == 0   ? ""
                            : num_clauses == 1 ? " after it"
                                               : " after the last of them";
  warn(line, "the header declares " + counted(num_clauses, "clause") +
                 ", but the file goes on" + after + ": " + token_quote() +
                 " and what follows are not read");
  return true;
}

bool instance_reader::read_headerless_clauses() {
  report_.kind = instance_kind::wcnf_2022;
  problem_weighted = 1;
  top_clause_weight = INT64_MAX;
  report_.top_declared = true;
  num_vars = 0;
  num_clauses = 0;
  // What tells a file in this format from one that lost its header: the
  // line of the first clause, whether a clause is hard, and the first weight
  // below 1 (note_weight).
  int64_t first_line = 0;
  bool hard = false;
  for (;;) {
    int ch = next_token_start();
    if (ch == byte_reader::end_of_input)
      break;
    const int64_t weight_line = in_.line();
    first_line = first_line ? first_line : weight_line;
    int64_t weight;
    if (ch == 'h') {
      in_.begin_token();
      in_.advance_plain();
      if (!at_token_end())
        return fail(weight_line,
                    "expected 'h' or a clause weight, found " + token_quote());
      weight = INT64_MAX;
      hard = true;
    } else if (!read_weight("expected 'h' or a clause weight, found ", weight)) {
      return false;
    } else {
      note_weight(weight, weight_line);
    }
    if (num_clauses == MAX_CLAUSES - 1)
      return capacity(read_report::too_many_clauses);
    if (!state_holds(num_vars, num_clauses + 1) &&
        !grow_state_to(num_vars, num_clauses + 1))
      return false;
    int32_t c = num_clauses;
    store_.store_weight(c, weight);
    // The fast loop reads on into the clauses after c that begin with a
    // short weight, as far as the tables hold clauses: it stops at an 'h',
    // a comment, a long weight or a clause the tables cannot hold, which
    // this loop then takes. Meanwhile num_clauses stands at the run's end,
    // so that every clause stored lies below it, and a new variable grows
    // only the variables' tables.
    const int32_t run_end = std::min(table_clauses, MAX_CLAUSES - 1);
    num_clauses = run_end;
    const clause_end ended =
        read_literals<true>(c, clause_run{run_end, UINT64_MAX}, true, weight_line);
    // The fast loop has moved c on to the clause whose weight it left.
    num_clauses = ended == needs_weight ? c : c + 1;
    if (ended != closed && ended != needs_weight)
      return false;
  }
  held_ = num_clauses;
  if (!end_clauses())
    return false;
  if (!headerless_meant_ && !hard)
    warn(first_line,
         "there is no header line, so the clauses are read as weighted ones without a "
         "header, where each begins with 'h' (hard) or its weight, but no clause "
         "begins with 'h'" +
             (low_weight_line_
                  ? ", and the weight " + std::to_string(low_weight_) + " on line " +
                        std::to_string(low_weight_line_) + " is below 1"
                  : std::string()) +
             ": a plain CNF needs its header line, 'p cnf VARIABLES CLAUSES'");
  else if (!headerless_meant_ && low_weight_line_)
    warn(low_weight_line_,
         "the clause weight " + std::to_string(low_weight_) +
             " is below 1, which a weighted file without a header does not "
             "allow: its soft clauses weigh 1 or more");
  warn_minus_zeros();
  return true;
}

void instance_reader::warn_minus_zeros() {
  if (report_.minus_zeros == 0)
    return;
  warn(report_.first_minus_zero_line,
       "a literal written '-0' is read as 0 and ends its clause: is a variable number "
       "missing?" +
           (report_.minus_zeros > 1
                ? " (" + std::to_string(report_.minus_zeros) + " literals '-0' in all)"
                : std::string()));
}

bool instance_reader::end_clauses() {
  count_stored();
  queue_pending_units();
  return !input_failed() || fail_input();
}

bool instance_reader::build_lists() {
  int32_t overfull;
  if (plan_.build_lists(held_, lists_, report_, &overfull))
    return true;
  if (overfull)
    return fail_no_line("variable " + std::to_string(overfull) + " occurs more than " +
                        std::to_string(INT32_MAX) + " times");
  return out_of_memory();
}

void instance_reader::read(const input_split *split, bool read_tail,
                           bool headerless_meant, bool hash) {
  headerless_meant_ = headerless_meant;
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
    if (hash && report_.kind == instance_kind::cnf)
      hash_ = std::make_unique<clause_text_hash>();
    if (!fit_state(num_vars, num_clauses) || !read_declared_clauses(split, read_tail))
      return;
  }
  report_.read_seconds = reading.seconds();
  const phase_timer building;
  if (build_lists())
    report_.occurrence_seconds = building.seconds();
}

read_report read_instance(byte_source &source, const std::string &name,
                          uint64_t input_bytes, const input_split *split,
                          const list_options &lists, bool read_tail,
                          bool headerless_meant, bool hash) {
  read_report report;
  report.name = name;
  if (!reserve_state()) {
    report.outcome = read_report::out_of_memory;
    report.message = tables_out_of_memory(name);
    return report;
  }
  {
    instance_reader reader(source, name, input_bytes, lists, report);
    reader.read(split, read_tail, headerless_meant, hash);
  }
  if (report.outcome != read_report::ok) {
    // What a failed read leaves is never used: give it back now.
    release_lists();
  }
  return report;
}
