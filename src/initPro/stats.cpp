#include "initPro/stats.h"

#include "state/state.h"

namespace {
// The lowest n bits of a word, none for n <= 0 and all for n >= 64.
uint64_t low_bits(int64_t n) {
  return n <= 0 ? 0 : n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
}
} // namespace

run_stats gather_stats(const read_report &report, double propagate_seconds,
                       double write_seconds) {
  run_stats s;
  s.kind = instance_kind_name(report.kind);
  if (report.packing != compression::none)
    s.kind += std::string(", ") + compression_name(report.packing) + " compressed";
  s.variables = num_vars;
  s.clauses = num_clauses;
  s.missing_clauses = report.missing_clauses;
  s.clauses_read = num_clauses - report.missing_clauses;
  s.literals = report.literals;
  s.unit_clauses = report.unit_clauses;
  s.empty_clauses = report.empty_clauses;
  for (int32_t v = 1; v <= num_vars; v++) {
    switch (cur_soln[v]) {
    case value_true:
      s.set_true++;
      break;
    case value_false:
      s.set_false++;
      break;
    case value_conflicting:
      s.first_conflicting = s.conflicting++ == 0 ? v : s.first_conflicting;
      break;
    default:
      s.open++;
    }
  }
  // A missing clause is stored empty, but it was never in the file to be
  // falsified; the missing ones are the last.
  const int32_t held = num_clauses - report.missing_clauses;
  // A word of clause_deleted at a time: its set bits are satisfied clauses,
  // and only the others have a count to look at. Plainly:
  //   for each clause c: if deleted, satisfied++; else if its count is 0 and
  //   c < held, it has no live literal.
  for (int64_t first = 0; first < num_clauses; first += 64) {
    const uint64_t word = clause_deleted[first >> 6] & low_bits(num_clauses - first);
    s.satisfied += __builtin_popcountll(word);
    for (uint64_t open = ~word & low_bits(held - first); open != 0; open &= open - 1) {
      const int32_t c = int32_t(first + __builtin_ctzll(open));
      if (clause_lit_count(c) == 0)
        s.first_no_live = s.no_live++ == 0 ? c : s.first_no_live;
    }
  }
  s.read_seconds = report.read_seconds;
  s.occurrence_seconds = report.occurrence_seconds;
  s.propagate_seconds = propagate_seconds;
  s.write_seconds = write_seconds;
  return s;
}

void count_reduced(run_stats &s, const reduced_header &header) {
  s.reduced_clauses = header.clauses;
  s.reduced_literals = int64_t(header.literals);
}

std::string refutation_warning(const read_report &report, const run_stats &s) {
  if (report.kind != instance_kind::cnf)
    return "";
  // Clauses are named by their place in the file, counting from 1.
  const auto clause = [&](int32_t c) {
    return "clause " + std::to_string(int64_t(c) + 1) + " of " +
           std::to_string(s.clauses);
  };
  const auto in_all = [](int64_t n, const char *what) {
    return n > 1 ? " (" + std::to_string(n) + " " + what + " in all)" : std::string();
  };
  const std::string head = ": the instance is unsatisfiable: ";
  if (report.empty_clauses > 0)
    return report.name + ":" + std::to_string(report.first_empty_line) + head +
           clause(report.first_empty_clause) + " is empty" +
           in_all(report.empty_clauses, "empty clauses");
  if (s.conflicting > 0)
    return report.name + head + "unit propagation implies variable " +
           std::to_string(s.first_conflicting) + " both true and false" +
           in_all(s.conflicting, "such variables");
  if (s.no_live > 0)
    return report.name + head + "unit propagation falsifies every literal of " +
           clause(s.first_no_live) + in_all(s.no_live, "such clauses");
  return "";
}

namespace {

// "c LINE: VALUE\n", with VALUE as --stats has always written it: integers
// in full, seconds to the millisecond.
void put_line(std::string &text, const char *line, const std::string &value) {
  text += std::string("c ") + line + ": " + value + "\n";
}
void put_line(std::string &text, const char *line, int32_t value) {
  put_line(text, line, std::to_string(value));
}
void put_line(std::string &text, const char *line, int64_t value) {
  put_line(text, line, std::to_string(value));
}
void put_line(std::string &text, const char *line, uint64_t value) {
  put_line(text, line, std::to_string(value));
}
void put_line(std::string &text, const char *line, double value) {
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.3f", value);
  put_line(text, line, std::string(seconds));
}

} // namespace

void print_stats(FILE *out, const run_stats &s) {
  std::string text;
#define INITPRO_PRINT_FIGURE(type, name, line, reach)                                    \
  if (figure_shown(s.name, stats_reach::reach))                                          \
    put_line(text, line, s.name);
  INITPRO_STATS(INITPRO_PRINT_FIGURE)
#undef INITPRO_PRINT_FIGURE
  std::fputs(text.c_str(), out);
}
