#include "initPro/reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "initPro/byte_reader.h"
#include "initPro/clock.h"
#include "input/read_ahead.h"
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

class instance_reader {
public:
  instance_reader(byte_source &source, const std::string &name, uint64_t input_bytes,
                  read_report &report)
      : in_(source), name_(name), input_bytes_(input_bytes), report_(report) {}

  void read();

private:
  // Each returns false once report_ holds the outcome.
  bool read_preamble(bool &headerless);
  bool read_header();
  bool read_declared_clauses();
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
  read_report &report_;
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
    int64_t value;
    if (!in_.next_short_integer(value)) {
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
    if (!clause_codes.push(code))
      return out_of_memory(), faulty;
    code_xor ^= code;
    if (count_here_)
      count_occurrence(var);
    if (count == 0) {
      first_var = var;
      first_sense = sense;
    }
    count++;
    last_line = line;
  }
  clause_lit[c].count = count;
  clause_lit[c].code_xor = code_xor;

  if (count == 0)
    report_.empty_clauses++;
  if (count == 1) {
    report_.unit_clauses++;
    queue_unit_lit(lit{c, first_var, first_sense});
  }
  return closed;
}

bool instance_reader::read_declared_clauses() {
  int32_t held = 0;
  for (int32_t c = 0; c < num_clauses; c++) {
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
      clause_weight[c] = weight;
    }
    clause_end end = read_literals(c, false, weight_line);
    if (end == faulty)
      return false;
    if (end == input_ended)
      break;
    held++;
  }
  if (in_.failed())
    return fail_source();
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
  if (in_.failed())
    return fail_source();
  return true;
}

void instance_reader::read() {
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
    prepare_vars(1, num_vars);
    // Every literal takes at least two bytes ("1 "), which bounds how many a
    // file of known size can hold.
    if (input_bytes_ > 0)
      start_occurrence_follower(input_bytes_ / 2 + 16, num_clauses);
    count_here_ = !follower_counts();
    if (!read_declared_clauses())
      return;
  }
  report_.read_seconds = reading.seconds();
  report_.literals = clause_codes.size();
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
                          uint64_t input_bytes) {
  read_report report;
  if (!reserve_state()) {
    report.outcome = read_report::out_of_memory;
    report.message = "out of memory: cannot reserve the tables for " + name;
    return report;
  }
  instance_reader reader(source, name, input_bytes, report);
  reader.read();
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
    read_report r = read_instance(*source, name, bytes);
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
