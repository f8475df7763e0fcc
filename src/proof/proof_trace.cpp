#include "proof/proof_trace.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "lists/code_arena.h"
#include "state/state.h"

bool proof_format_of(const std::string &name, proof_format *format) {
  if (name == "drat")
    *format = proof_format::drat;
  else if (name == "binary")
    *format = proof_format::binary;
  else if (name == "lrat")
    *format = proof_format::lrat;
  else
    return false;
  return true;
}

namespace {

// The text goes to the sink in blocks of about this size.
constexpr size_t block = size_t(1) << 18;
// The most bytes one number takes with its separator: a sign, 19 digits and
// a blank; or ten bytes of base 128 for a binary literal.
constexpr size_t number_bytes = 21;

int32_t signed_literal(uint32_t code) {
  return code_sense(code) ? code_var(code) : -code_var(code);
}

// The lines of a trace in one of the formats, formed in a buffer of its own.
class trace_writer {
public:
  trace_writer(byte_sink &sink, proof_format format)
      : sink_(sink), format_(format), buffer_(block + 4 * number_bytes) {}

  // A lemma of lits[0, count) with LRAT hints[0, hints_count), under id.
  void lemma(int64_t id, const int32_t *lits, size_t count, const int64_t *hints,
             size_t hints_count) {
    begin_line(id, false);
    for (size_t k = 0; k < count; k++)
      literal(lits[k]);
    const bool hinted = format_ == proof_format::lrat;
    end_literals(hinted);
    if (hinted) {
      for (size_t k = 0; k < hints_count; k++)
        number(hints[k]);
      end_literals(false);
    }
  }

  // The deletion of a clause: by its literals (DRAT), or by its id after the
  // step last (LRAT).
  void deletion(int64_t last, int64_t id, const int32_t *lits, size_t count) {
    begin_line(last, true);
    if (format_ == proof_format::lrat)
      number(id);
    else
      for (size_t k = 0; k < count; k++)
        literal(lits[k]);
    end_literals(false);
  }

  bool finish(std::string *error) {
    flush();
    if (!failed_ && !sink_.finish(&error_))
      failed_ = true;
    if (failed_)
      *error = error_;
    return !failed_;
  }

private:
  void begin_line(int64_t id, bool deletion) {
    if (used_ >= block)
      flush();
    switch (format_) {
    case proof_format::binary:
      put(deletion ? 'd' : 'a');
      break;
    case proof_format::lrat:
      number(id);
      if (deletion) {
        put('d');
        put(' ');
      }
      break;
    case proof_format::drat:
      if (deletion) {
        put('d');
        put(' ');
      }
      break;
    }
  }

  void literal(int32_t l) {
    if (format_ != proof_format::binary) {
      number(l);
      return;
    }
    // 2 * var + 1 for a negative literal, seven bits a byte, low first.
    uint64_t u = 2 * uint64_t(l < 0 ? -int64_t(l) : int64_t(l)) + (l < 0);
    room();
    while (u >= 0x80) {
      buffer_[used_++] = char(0x80 | (u & 0x7f));
      u >>= 7;
    }
    buffer_[used_++] = char(u);
  }

  // The 0 that ends a list: the line's end, unless the hints follow.
  void end_literals(bool hints_follow) {
    if (format_ == proof_format::binary) {
      put('\0');
      return;
    }
    put('0');
    put(hints_follow ? ' ' : '\n');
  }

  void number(int64_t x) {
    room();
    char *const at = buffer_.data() + used_;
    const std::to_chars_result r = std::to_chars(at, at + number_bytes, x);
    *r.ptr = ' ';
    used_ = size_t(r.ptr + 1 - buffer_.data());
  }

  void put(char ch) {
    room();
    buffer_[used_++] = ch;
  }

  void room() {
    if (used_ + number_bytes > buffer_.size())
      flush();
  }

  void flush() {
    if (!failed_ && used_ > 0 && !sink_.write(buffer_.data(), used_, &error_))
      failed_ = true;
    used_ = 0;
  }

  byte_sink &sink_;
  const proof_format format_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  bool failed_ = false;
  std::string error_;
};

// The clauses whose literals the lemmas need, by clause number: the reasons
// (LRAT) and the clauses of reports against a queued sense (every format).
class needed_clauses {
public:
  void want(int32_t c) { numbers_.push_back(c); }

  // Copies the literals of every wanted clause from the clauses as read.
  void gather() {
    std::sort(numbers_.begin(), numbers_.end());
    numbers_.erase(std::unique(numbers_.begin(), numbers_.end()), numbers_.end());
    starts_.assign(1, 0);
    if (numbers_.empty())
      return;
    size_t next = 0;
    for_each_clause_as_read([&](int32_t c, const unsigned char *codes, int32_t length) {
      if (next == numbers_.size() || c != numbers_[next])
        return;
      for (int32_t k = 0; k < length; k++)
        literals_.push_back(signed_literal(load_code(codes + size_t(k) * code_bytes)));
      starts_.push_back(literals_.size());
      next++;
    });
    // A clause the file did not hold has no literals.
    while (starts_.size() <= numbers_.size())
      starts_.push_back(literals_.size());
  }

  // The literals of wanted clause c: [*begin, *end).
  void literals_of(int32_t c, const int32_t **begin, const int32_t **end) const {
    const size_t i =
        size_t(std::lower_bound(numbers_.begin(), numbers_.end(), c) - numbers_.begin());
    assert(i < numbers_.size() && numbers_[i] == c);
    *begin = literals_.data() + starts_[i];
    *end = literals_.data() + starts_[i + 1];
  }

private:
  std::vector<int32_t> numbers_;
  std::vector<int32_t> literals_;
  std::vector<size_t> starts_; // index [0, numbers_.size()]
};

// The trace's own values: the lemmas written so far.
class proof_maker {
public:
  proof_maker(trace_writer &out, proof_format format, proof_summary &summary)
      : out_(out), lrat_(format == proof_format::lrat), summary_(summary),
        value_(size_t(num_vars) + 1, 0), stamp_(size_t(num_vars) + 1, 0),
        next_id_(int64_t(clauses_as_read.held) + 1) {
    if (lrat_)
      unit_id_.assign(size_t(num_vars) + 1, 0);
  }

  // 1 true, -1 false, 0 no lemma yet, for literal l.
  int value_of(int32_t l) const {
    const int v = value_[size_t(std::abs(l))];
    return l > 0 ? v : -v;
  }

  // Writes the unit lemma u, whose reason is [begin, end) (LRAT only), unless
  // its variable has one already. False when the reason does not make u a
  // unit of the lemmas so far.
  bool unit(int32_t u, const int32_t *begin, const int32_t *end) {
    const size_t v = size_t(std::abs(u));
    if (value_[v] != 0)
      return true;
    hints_.clear();
    if (lrat_) {
      if (!falsified_but(u, begin, end))
        return false;
      hints_.push_back(reason_id_);
    }
    const int64_t id = next_id_++;
    out_.lemma(id, &u, 1, hints_.data(), hints_.size());
    value_[v] = u > 0 ? 1 : -1;
    if (lrat_)
      unit_id_[v] = id;
    summary_.lemmas++;
    return true;
  }

  // Whether the clause [begin, end) of clause id c_id, which reported r
  // against the lemma of -r, proves the conflict: all its literals but r are
  // false. Then writes the empty clause.
  bool conflict(int32_t r, int64_t c_id, const int32_t *begin, const int32_t *end) {
    if (value_of(r) != -1)
      return false;
    hints_.clear();
    if (!falsified_but(r, begin, end))
      return false;
    if (lrat_) {
      hints_.push_back(unit_id_[size_t(std::abs(r))]);
      hints_.push_back(c_id);
    }
    out_.lemma(next_id_++, nullptr, 0, hints_.data(), hints_.size());
    summary_.refuted = true;
    return true;
  }

  // The reduced clause of clause c (codes [codes, codes + length)) under the
  // final values: added when it lost false literals, its original then
  // deleted; a satisfied clause deleted, but a unit's own.
  bool reduce(int32_t c, const unsigned char *codes, int32_t length) {
    clause_.clear();
    kept_.clear();
    bool satisfied = false;
    for (int32_t k = 0; k < length; k++) {
      const int32_t l = signed_literal(load_code(codes + size_t(k) * code_bytes));
      clause_.push_back(l);
      const int8_t value = cur_soln[std::abs(l)];
      if (value == value_true || value == value_false)
        satisfied |= (value == value_true) == (l > 0);
      else
        kept_.push_back(l);
    }
    const int64_t c_id = int64_t(c) + 1;
    if (satisfied) {
      // A clause of one literal, however often it is written, is a unit, which
      // no checker may lose: it stays beside its lemma.
      const bool unit = std::all_of(clause_.begin(), clause_.end(),
                                    [this](int32_t l) { return l == clause_[0]; });
      if (!unit)
        erase(c_id);
      return true;
    }
    // A clause that keeps a variable in both senses is satisfied whatever the
    // values, and a checker may refuse it as a lemma: its original stays.
    if (kept_.size() == clause_.size() || holds_both_senses(kept_))
      return true;
    hints_.clear();
    stamp_round_++;
    if (lrat_) {
      for (const int32_t l : clause_)
        if (cur_soln[std::abs(l)] == value_true || cur_soln[std::abs(l)] == value_false)
          hint_unit(l);
      hints_.push_back(c_id);
    }
    out_.lemma(next_id_++, kept_.data(), kept_.size(), hints_.data(), hints_.size());
    summary_.added++;
    if (kept_.empty()) {
      summary_.refuted = true;
      return false;
    }
    erase(c_id);
    return true;
  }

  void set_reason(int64_t id) { reason_id_ = id; }

private:
  // Whether lits holds some variable in both senses.
  bool holds_both_senses(const std::vector<int32_t> &lits) {
    by_variable_ = lits;
    std::sort(by_variable_.begin(), by_variable_.end(), [](int32_t a, int32_t b) {
      return std::abs(a) < std::abs(b) || (std::abs(a) == std::abs(b) && a < b);
    });
    for (size_t k = 1; k < by_variable_.size(); k++)
      if (by_variable_[k] == -by_variable_[k - 1])
        return true;
    return false;
  }

  // Whether every literal of [begin, end) but copies of l is false under the
  // lemmas; in LRAT, puts the units that make them false in the hints.
  bool falsified_but(int32_t l, const int32_t *begin, const int32_t *end) {
    stamp_round_++;
    for (const int32_t *m = begin; m != end; m++) {
      if (*m == l)
        continue;
      if (value_of(*m) != -1)
        return false;
      if (lrat_)
        hint_unit(*m);
    }
    return true;
  }

  // The unit of l's variable as a hint, once per round.
  void hint_unit(int32_t l) {
    const size_t v = size_t(std::abs(l));
    if (stamp_[v] == stamp_round_)
      return;
    stamp_[v] = stamp_round_;
    hints_.push_back(unit_id_[v]);
  }

  void erase(int64_t c_id) {
    out_.deletion(next_id_ - 1, c_id, clause_.data(), clause_.size());
    summary_.deleted++;
  }

  trace_writer &out_;
  const bool lrat_;
  proof_summary &summary_;
  std::vector<int8_t> value_;    // index [0, num_vars]: 1, -1 or 0
  std::vector<int64_t> unit_id_; // index [0, num_vars]: the unit lemma's id (LRAT)
  std::vector<uint32_t> stamp_;  // index [0, num_vars]: hinted in this round
  uint32_t stamp_round_ = 0;
  int64_t next_id_;
  int64_t reason_id_ = 0;
  std::vector<int64_t> hints_;
  std::vector<int32_t> clause_, kept_, by_variable_;
};

} // namespace

bool write_proof(const std::vector<propagation_event> &log, proof_format format,
                 bool reduced, byte_sink &sink, proof_summary *summary,
                 std::string *error) {
  *summary = proof_summary{};
  const bool lrat = format == proof_format::lrat;
  needed_clauses needed;
  for (const propagation_event &e : log)
    if (lrat || e.kind == propagation_event::against)
      needed.want(e.unit.clause_num);
  needed.gather();

  trace_writer out(sink, format);
  proof_maker proof(out, format, *summary);
  const auto broken = [error](const char *what) {
    *error = std::string("the trace cannot be made: ") + what;
    return false;
  };
  for (const propagation_event &e : log) {
    const int32_t l = e.unit.sense ? e.unit.var_num : -e.unit.var_num;
    if (e.unit.var_num < 1 || e.unit.var_num > num_vars)
      return broken("a logged literal is outside the variables");
    const int32_t *begin = nullptr, *end = nullptr;
    if (lrat || e.kind == propagation_event::against)
      needed.literals_of(e.unit.clause_num, &begin, &end);
    if (e.kind == propagation_event::against) {
      if (proof.conflict(l, int64_t(e.unit.clause_num) + 1, begin, end))
        return out.finish(error);
      continue;
    }
    proof.set_reason(int64_t(e.unit.clause_num) + 1);
    if (!proof.unit(l, begin, end))
      return broken("a unit's clause does not make it a unit");
  }
  if (reduced) {
    bool going = true;
    for_each_clause_as_read([&](int32_t c, const unsigned char *codes, int32_t length) {
      if (going)
        going = proof.reduce(c, codes, length);
    });
  }
  return out.finish(error);
}
