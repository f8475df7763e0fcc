// The tests' own checkers of clausal traces, written apart from the tool's
// proof writer: DRAT in text (each lemma must be reverse-unit-propagation
// true: its negation, propagated with the clauses held, gives a conflict;
// or, for a solver's lemmas, a resolution asymmetric tautology on its first
// literal; deletions drop a clause held), binary DRAT turned into text, and LRAT
// (each lemma's hints, in order, must each be unit under the lemma's
// negation and the last one falsified). Each gives the clauses held at the
// end, so a test can compare them with the units and the reduced instance.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace proof_check {

using clause = std::vector<int>;

struct outcome {
  bool ok = true;
  std::string why; // the first line that failed, and how
  bool refuted = false;
  std::vector<clause> held; // sorted, without repeated literals, at the end
};

// A clause as a set: sorted, each literal once.
inline clause normal(clause c) {
  std::sort(c.begin(), c.end());
  c.erase(std::unique(c.begin(), c.end()), c.end());
  return c;
}

// Unit propagation over clauses with two watched literals; units are facts
// for good (a trace never deletes one).
class rup_checker {
public:
  explicit rup_checker(int vars)
      : value_(size_t(vars) + 1, 0), watches_(2 * (vars + 1)) {}

  void add(const clause &c) {
    const size_t id = clauses_.size();
    clauses_.push_back(normal(c));
    alive_.push_back(true);
    by_key_[clauses_.back()].push_back(id);
    attach(id);
  }

  // Whether the clause's negation propagates to a conflict.
  bool rup(const clause &c) {
    if (conflict_)
      return true;
    const size_t mark = trail_.size();
    bool found = false;
    for (int l : c) {
      if (val(l) > 0) {
        found = true;
        break;
      }
      if (val(l) == 0)
        assign(-l);
    }
    if (!found)
      found = !propagate();
    undo(mark);
    return found;
  }

  // Drops one copy of c; false when none is held, or c is a unit.
  bool erase(const clause &c) {
    const clause key = normal(c);
    auto it = by_key_.find(key);
    if (it == by_key_.end() || it->second.empty() || key.size() < 2)
      return false;
    alive_[it->second.back()] = false;
    it->second.pop_back();
    return true;
  }

  bool refuted() const { return conflict_; }

  // Whether c is a resolution asymmetric tautology on its first literal:
  // every resolvent with a clause held that holds its negation is RUP.
  bool rat(const clause &c) {
    if (c.empty())
      return false;
    const int pivot = c[0];
    for (size_t i = 0; i < clauses_.size(); i++) {
      if (!alive_[i] ||
          std::find(clauses_[i].begin(), clauses_[i].end(), -pivot) == clauses_[i].end())
        continue;
      clause resolvent = c;
      for (int l : clauses_[i])
        if (l != -pivot)
          resolvent.push_back(l);
      if (!rup(resolvent))
        return false;
    }
    return true;
  }

  std::vector<clause> held() const {
    std::vector<clause> out;
    for (size_t i = 0; i < clauses_.size(); i++)
      if (alive_[i])
        out.push_back(normal(clauses_[i]));
    std::sort(out.begin(), out.end());
    return out;
  }

private:
  int val(int l) const {
    const int v = value_[size_t(std::abs(l))];
    return l > 0 ? v : -v;
  }
  size_t index(int l) const { return 2 * size_t(std::abs(l)) + (l < 0); }
  void assign(int l) {
    value_[size_t(std::abs(l))] = l > 0 ? 1 : -1;
    trail_.push_back(l);
  }
  void undo(size_t mark) {
    while (trail_.size() > mark) {
      value_[size_t(std::abs(trail_.back()))] = 0;
      trail_.pop_back();
    }
    head_ = std::min(head_, mark);
  }

  // Watches two literals that are not false, if it can; else the clause is
  // unit or falsified now, and becomes a fact or the conflict.
  void attach(size_t id) {
    clause &c = clauses_[id];
    std::stable_partition(c.begin(), c.end(), [this](int l) { return val(l) >= 0; });
    if (c.empty() || val(c[0]) < 0) {
      conflict_ = true;
      return;
    }
    if (c.size() == 1 || val(c[1]) < 0) {
      if (val(c[0]) == 0) {
        assign(c[0]);
        if (!propagate())
          conflict_ = true;
      }
      if (c.size() == 1)
        return;
    }
    watches_[index(c[0])].push_back(id);
    watches_[index(c[1])].push_back(id);
  }

  // False on a conflict.
  bool propagate() {
    while (head_ < trail_.size()) {
      const int false_lit = -trail_[head_++];
      std::vector<size_t> &list = watches_[index(false_lit)];
      for (size_t k = 0; k < list.size();) {
        const size_t id = list[k];
        clause &c = clauses_[id];
        if (!alive_[id]) {
          k++;
          continue;
        }
        if (c[0] == false_lit)
          std::swap(c[0], c[1]);
        if (val(c[0]) > 0) {
          k++;
          continue;
        }
        size_t other = 2;
        while (other < c.size() && val(c[other]) < 0)
          other++;
        if (other < c.size()) {
          std::swap(c[1], c[other]);
          watches_[index(c[1])].push_back(id);
          list[k] = list.back();
          list.pop_back();
          continue;
        }
        if (val(c[0]) < 0) {
          head_ = trail_.size();
          return false;
        }
        assign(c[0]);
        k++;
      }
    }
    return true;
  }

  std::vector<int8_t> value_;
  std::vector<std::vector<size_t>> watches_;
  std::vector<clause> clauses_;
  std::vector<bool> alive_;
  std::map<clause, std::vector<size_t>> by_key_;
  std::vector<int> trail_;
  size_t head_ = 0;
  bool conflict_ = false;
};

// The integers of a text line.
inline std::vector<long long> numbers_of(const std::string &line, bool *deletion) {
  std::istringstream in(line);
  std::vector<long long> out;
  std::string word;
  *deletion = false;
  while (in >> word) {
    if (word == "d") {
      *deletion = true;
      continue;
    }
    out.push_back(std::stoll(word));
  }
  return out;
}

// out, failed at line number of a trace, which reads line, for why.
inline outcome failed(outcome out, int number, const std::string &line,
                      const std::string &why) {
  out.ok = false;
  out.why = "line " + std::to_string(number) + " '" + line + "': " + why;
  return out;
}

// Checks a text DRAT trace against formula over vars variables. Lenient,
// as checkers are with solvers' proofs, it passes over a deletion of a unit
// or of a clause not held instead of refusing it.
inline outcome check_drat(int vars, const std::vector<clause> &formula,
                          const std::string &trace, bool lenient = false) {
  rup_checker db(vars);
  for (const clause &c : formula)
    db.add(c);
  outcome out;
  std::istringstream lines(trace);
  std::string line;
  for (int number = 1; std::getline(lines, line); number++) {
    bool deletion = false;
    std::vector<long long> n = numbers_of(line, &deletion);
    const auto fail = [&](const std::string &why) {
      return failed(out, number, line, why);
    };
    if (n.empty() || n.back() != 0)
      return fail("not ended by 0");
    n.pop_back();
    const clause c(n.begin(), n.end());
    for (int l : c)
      if (l == 0 || std::abs(l) > vars)
        return fail("a literal outside the variables");
    if (deletion) {
      if (!db.erase(c) && !lenient)
        return fail("deletes a clause not held, or a unit");
      continue;
    }
    if (!db.rup(c) && !db.rat(c))
      return fail("neither RUP nor RAT");
    if (c.empty()) {
      out.refuted = true;
      return out;
    }
    db.add(c);
  }
  out.refuted = db.refuted();
  out.held = db.held();
  return out;
}

// Binary DRAT as text DRAT; "" with *ok false when it does not decode.
inline std::string binary_as_text(const std::string &binary, bool *ok) {
  std::string text;
  *ok = true;
  size_t i = 0;
  while (i < binary.size()) {
    const char kind = binary[i++];
    if (kind != 'a' && kind != 'd') {
      *ok = false;
      return "";
    }
    if (kind == 'd')
      text += "d ";
    for (;;) {
      uint64_t u = 0;
      int shift = 0;
      for (;;) {
        if (i >= binary.size() || shift > 35) {
          *ok = false;
          return "";
        }
        const unsigned char b = static_cast<unsigned char>(binary[i++]);
        u |= uint64_t(b & 0x7f) << shift;
        shift += 7;
        if (!(b & 0x80))
          break;
      }
      if (u == 0)
        break;
      const long long var = (long long)(u >> 1);
      text += std::to_string(u & 1 ? -var : var) + " ";
    }
    text += "0\n";
  }
  return text;
}

// Checks an LRAT trace against formula, whose clauses are 1 to its size.
inline outcome check_lrat(const std::vector<clause> &formula, const std::string &trace) {
  std::map<long long, clause> held;
  for (size_t i = 0; i < formula.size(); i++)
    held[(long long)i + 1] = formula[i];
  outcome out;
  for (const clause &c : formula)
    out.refuted |= c.empty();
  long long last = (long long)formula.size();
  std::istringstream lines(trace);
  std::string line;
  for (int number = 1; std::getline(lines, line); number++) {
    bool deletion = false;
    std::vector<long long> n = numbers_of(line, &deletion);
    const auto fail = [&](const std::string &why) {
      return failed(out, number, line, why);
    };
    if (n.size() < 2 || n.back() != 0)
      return fail("not ended by 0");
    const long long id = n[0];
    if (deletion) {
      for (size_t k = 1; k + 1 < n.size(); k++)
        if (held.erase(n[k]) != 1)
          return fail("deletes a clause not held");
      continue;
    }
    if (id <= last)
      return fail("an id not above the last");
    size_t k = 1;
    clause lemma;
    for (; k < n.size() && n[k] != 0; k++)
      lemma.push_back(int(n[k]));
    if (k == n.size())
      return fail("no hints");
    std::map<int, int> value; // variable: 1 or -1
    const auto val = [&value](int l) {
      auto it = value.find(std::abs(l));
      return it == value.end() ? 0 : (l > 0 ? it->second : -it->second);
    };
    for (int l : lemma)
      value[std::abs(l)] = l > 0 ? -1 : 1;
    bool conflict = false;
    for (k++; k + 1 < n.size() && !conflict; k++) {
      auto it = held.find(n[k]);
      if (it == held.end())
        return fail("a hint not held: " + std::to_string(n[k]));
      std::set<int> open;
      for (int l : it->second) {
        if (val(l) > 0)
          return fail("a hint satisfied: " + std::to_string(n[k]));
        if (val(l) == 0)
          open.insert(l);
      }
      if (open.empty())
        conflict = true;
      else if (open.size() == 1)
        value[std::abs(*open.begin())] = *open.begin() > 0 ? 1 : -1;
      else
        return fail("a hint not unit: " + std::to_string(n[k]));
    }
    if (!conflict)
      return fail("the hints end without a conflict");
    if (k + 1 != n.size())
      return fail("hints after the conflict");
    last = id;
    if (lemma.empty()) {
      out.refuted = true;
      return out;
    }
    held[id] = lemma;
  }
  for (const auto &entry : held)
    out.held.push_back(normal(entry.second));
  std::sort(out.held.begin(), out.held.end());
  return out;
}

} // namespace proof_check
