// The DIMACS grammar, for the reader's own parts (reader.h is the interface).
//
// instance_reader reads the preamble, the header and the clauses from a
// byte_reader and stores each clause as its live count and xor (state.h) and
// its codes (code_arena.h), counting the occurrences per variable as it goes
// unless the follower does. It stores into a clause_store (clause_store.h):
// the process-wide tables for the whole input, or the second part's own
// tables when a large input is read in two parts. How the declared clauses
// are read, and the list build that ends the read, are the read plan's
// (lists/read_plan.h): the grammar calls it and words what it reports. Every
// failure comes back in the read_report; nothing here prints or exits.
#pragma once

#include <cstdint>
#include <string>

#include "initPro/reader.h"
#include "input/byte_reader.h"
#include "input/clause_hash.h"
#include "lists/clause_store.h"
#include "lists/code_arena.h"
#include "lists/occurrence_lists.h"
#include "lists/read_plan.h"
#include "state/state.h"

class instance_reader {
public:
  instance_reader(byte_source &source, const std::string &name, uint64_t input_bytes,
                  const list_options &lists, read_report &report,
                  const clause_store &store = clause_store());
  ~instance_reader();

  // Reads the whole instance and builds the occurrence lists; with
  // read_tail, looks at what follows the last declared clause. With
  // headerless_meant, clauses without a header are what the input was made
  // to be (the clause builder's text), so their reading is no guess to warn
  // of. With hash, a plain CNF's instance hash (input/clause_hash.h) is
  // taken from the text as it is read, into report.hash, and the input is
  // read in one part.
  void read(const input_split *split, bool read_tail, bool headerless_meant = false,
            bool hash = false);

  // Reads the second part of a split input, from a line start on: its
  // clauses up to the end of the input, at most capacity of them (more is a
  // failure), and sets held to how many it read. Counts every code itself.
  void read_part(int32_t capacity, int32_t &held);

private:
  // Each returns false once report_ holds the outcome.
  bool read_preamble(bool &headerless);
  // At a line of the preamble that begins, after what came before it, with
  // 'p' or 'P': whether "p cnf" or "p wcnf" follows (in any case, blanks
  // between), as on a header that does not begin its line with 'p'.
  bool looks_like_header();
  bool read_header();
  bool read_declared_clauses(const input_split *split, bool read_tail);
  // Warns when anything but white space and comments follows the last
  // declared clause.
  bool check_tail();
  bool read_headerless_clauses();
  // Warns of the literals written "-0", once the clauses are read.
  void warn_minus_zeros();
  // Reads clauses first to end - 1 or up to the end of the input, and sets
  // held to the number of the first clause not read. With stop_at set, also
  // stops between clauses once the next token starts at stop_at or later;
  // *stopped then says whether it did.
  bool read_clauses(int32_t first, int32_t end, int32_t &held,
                    uint64_t stop_at = UINT64_MAX, bool *stopped = nullptr);
  // How a clause's reading ended; goes_on, between the fast loop and the
  // general path, is a literal stored with more to come; needs_weight, a
  // clause that the fast loop moved on to, whose weight is the caller's to
  // read (the fast loop could not).
  enum clause_end { closed, input_ended, faulty, goes_on, needs_weight };
  // How far the fast loop may read on past the clause it starts in: up to
  // clause end - 1, and only from a buffer that ends at or before the source
  // offset bound (clause_run{c + 1, 0} keeps it to clause c).
  struct clause_run {
    int32_t end;
    uint64_t bound;
  };
  // Reads the literals of clause c up to its 0 and stores the clause. The
  // input may end only before the first literal, and then only in a file
  // that declares its clause count; weight_line is the line of the clause's
  // weight, or 0. The clauses after c that run allows may be read and stored
  // in the same call, their weights too, as long as each is a plain one (a
  // short weight, short literals and a plain closing 0): c is moved on to the
  // clause the returned ending is for. The caller's work at a clause's start
  // must have nothing to do for those clauses.
  // weighted is whether the file is (problem_weighted), apart for the
  // compiler, so that the loop over a plain file looks for no weights.
  template <bool weighted>
  clause_end read_literals(int32_t &c, clause_run run, bool headerless,
                           int64_t weight_line);
  bool build_lists();

  // The clause being read: how many literals, the xor of their codes, the
  // first one's code and the line of the last one.
  struct clause_being_read {
    int32_t count = 0;
    uint32_t code_xor = 0;
    uint32_t first_code = 0;
    int64_t last_line = 0;

    // Stores code at at, in the code arena, and adds it to the clause. The
    // one place a literal is stored, for the fast loop and the general path.
    void add(unsigned char *at, uint32_t code, int64_t line) {
      store_code(at, code);
      code_xor ^= code;
      first_code = count == 0 ? code : first_code;
      count++;
      last_line = line;
    }
  };
  // The fast loop: stores the plain literals of the clause, one after the
  // other, as long as each is a short integer that is admitted. Returns
  // true with the short integer it stopped at, read but not taken, in value;
  // false where the next token needs reading the general way.
  // A plain closing 0 of a clause before run_end - 1 closes and stores it,
  // moving c on to the next one, whose weight, in a weighted file, comes
  // next: weight_due says whether the loop stopped before it.
  template <bool weighted>
  bool read_fast_literals(clause_being_read &clause, int64_t &value, int32_t &c,
                          int32_t run_end, bool &weight_due);
  // The general path: takes the token that the fast loop left, *scanned, or
  // else reads the next one, and adds it to the clause (goes_on), closes the
  // clause (closed), finds the input's end before it (input_ended), or says
  // what is wrong (faulty). A headerless file's new variables are made room
  // for here, and the code arena grows here.
  clause_end read_general_literal(clause_being_read &clause, bool headerless,
                                  const int64_t *scanned);
  // Stores clause c as its record, and notes an empty or one-literal one.
  void store_clause(int32_t c, const clause_being_read &clause) {
    store_.clauses[c] = clause_live::make(clause.count, clause.code_xor);
    if (clause.count >= clause_count_long)
      store_.longs->push_back(long_clause{c, clause.count});
    if (clause.count <= 1)
      store_short_clause(c, clause);
  }
  void store_short_clause(int32_t c, const clause_being_read &clause);

  // Skips white space and comments (a 'c' where a token would begin runs to
  // the end of its line) and returns the next byte without consuming it.
  int next_token_start();
  // Consumes the rest of the line and its line break. A lone CR, one that no
  // LF follows, would hide the lines it ends: it stops the input there
  // (stop_input). Before the header, so does a NUL byte, which no text
  // holds: it stops an endless input of NULs at once.
  void skip_line(bool before_header = false);
  // Consumes the CR at the reader; false, with the input stopped there, when
  // no LF follows it.
  bool skip_cr();
  bool at_token_end() {
    int ch = in_.peek();
    return ch == byte_reader::end_of_input || is_space(ch);
  }
  // A decimal integer as read: its sign and magnitude, the magnitude capped at
  // 2^63 + 1 (one past the largest magnitude any field admits), so that any
  // number of digits is read without overflow.
  struct integer {
    bool negative = false;
    uint64_t magnitude = 0;

    static constexpr uint64_t cap = (uint64_t(1) << 63) + 1;
    bool fits_int64() const {
      return negative ? magnitude <= (uint64_t(1) << 63)
                      : magnitude < (uint64_t(1) << 63);
    }
    int64_t value() const { // only when fits_int64
      return negative ? static_cast<int64_t>(0 - magnitude)
                      : static_cast<int64_t>(magnitude);
    }
    bool fits_int32() const {
      return negative ? magnitude <= (uint64_t(1) << 31)
                      : magnitude < (uint64_t(1) << 31);
    }
  };
  // Reads an optional sign and then digits, as far as they go. False when no
  // digit comes.
  bool read_number(integer &n);
  // Reads a whole integer token. False when the token is something else.
  bool read_integer(integer &n);
  // Reads a clause weight token in the general way; expected starts the
  // message for a token that is not an integer.
  bool read_weight(const char *expected, int64_t &weight);
  std::string token_quote();
  // The line from the token's start on, quoted as far as a quote shows it;
  // consumes it that far.
  std::string quoted_line();

  // Adds "NAME:LINE: what" to the report's warnings.
  void warn(int64_t line, const std::string &what);
  // Counts a literal written "-0" on line.
  void note_minus_zero(int64_t line);

  // Each records the outcome in report_ and returns false.
  bool fail(int64_t line, const std::string &what);
  // A fault in the token at the current line; where the input failed right
  // after it, the failure cut the token short and is what gets reported.
  bool fail_here(const std::string &what) {
    return input_failed() ? fail_input() : fail(in_.line(), what);
  }
  bool fail_no_line(const std::string &what);
  bool fail_source() { return fail_no_line(in_.error()); }
  // Ends the input at the reader because of a fault in the text on the
  // current line; every loop then meets the end of the input, and
  // fail_input says what ended it.
  void stop_input(const char *what);
  bool input_failed() const { return in_.failed() || fault_line_ != 0; }
  // Records why the input failed, the source or a fault in the text.
  bool fail_input();
  bool capacity(read_report::outcome_kind kind);
  bool out_of_memory();
  bool out_of_tables();
  bool abandoned();
  // Sizes or grows the tables (state.h) and takes them again; false, with
  // the outcome out_of_memory, when they cannot be had.
  bool fit_state(int32_t vars, int32_t clauses);
  bool grow_state_to(int32_t vars, int32_t clauses);
  void follow_tables();

  // Counts the codes stored since the last call. The lookups in the count
  // table mostly miss the cache: made a stretch at a time, behind the
  // parsing, they overlap, where one made as each literal is parsed stalls
  // the parsing of the next. Plainly: count each code as it is stored.
  void count_stored();
  static constexpr uint64_t count_stretch = 1024; // codes that may wait

  // One-literal clauses waiting to be queued, in file order. Queueing one
  // looks up its variable at random; they are queued a batch at a time, each
  // lookup prefetched when the clause is read. Plainly: queue_unit_lit(u) as
  // each one-literal clause is read, which gives the same queue.
  void queue_pending_units();
  // Once the last clause is read: counts and queues what still waits, and
  // fails when the source did.
  bool end_clauses();
  static constexpr int unit_batch = 16;

  byte_reader in_;
  const std::string &name_;
  const uint64_t input_bytes_;
  const list_options lists_;
  read_report &report_;
  // The process-wide tables, for the whole instance's reader, which takes
  // them again when they move (follow_tables); a part's own, for a part's.
  clause_store store_;
  bool count_here_ = true; // false while the follower counts
  // Codes [0, counted_) of the store's arena are counted, or left to the
  // follower without count_here_.
  uint64_t counted_ = 0;
  int32_t held_ = 0; // the clauses the file holds, once read
  bool headerless_meant_ = false;
  // The first clause weight below 1 and its line (0: none yet), which a file
  // without a header does not allow and a warning names; a file with one
  // leaves them unread.
  int64_t low_weight_line_ = 0;
  int64_t low_weight_ = 0;
  void note_weight(int64_t weight, int64_t line) {
    if (weight < 1 && !low_weight_line_) {
      low_weight_line_ = line;
      low_weight_ = weight;
    }
  }
  lit pending_units_[unit_batch];
  int pending_count_ = 0;
  // A fault in the text that stopped the input: its line (0: none) and what
  // it is.
  int64_t fault_line_ = 0;
  const char *fault_ = "";
  // How the declared clauses are read, with a second part or the follower,
  // and made into lists: a joined second part's codes stay in it until the
  // lists are built.
  read_plan plan_;
  // The instance hash, while the declared clauses of a plain CNF are read
  // with one asked for; else null.
  std::unique_ptr<clause_text_hash> hash_;
};
