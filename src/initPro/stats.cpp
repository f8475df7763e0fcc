#include "initPro/stats.h"

#include "state/state.h"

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
  for (int32_t c = 0; c < num_clauses; c++) {
    if (clause_delete(c)) {
      s.satisfied++;
    } else if (clause_lit_count(c) == 0 && c < held) {
      s.first_no_live = s.no_live++ == 0 ? c : s.first_no_live;
    }
  }
  s.read_seconds = report.read_seconds;
  s.occurrence_seconds = report.occurrence_seconds;
  s.propagate_seconds = propagate_seconds;
  s.write_seconds = write_seconds;
  return s;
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

void print_stats(FILE *out, const run_stats &s) {
  std::fprintf(
      out,
      "c kind: %s\n"
      "c variables: %d\n"
      "c clauses: %d\n"
      "c clauses read: %d\n"
      "c clauses missing from the file: %d\n"
      "c literals: %llu\n"
      "c one-literal clauses: %lld\n"
      "c empty clauses read: %lld\n"
      "c variables set true: %lld\n"
      "c variables set false: %lld\n"
      "c variables conflicting: %lld\n"
      "c variables open: %lld\n"
      "c clauses deleted as satisfied: %lld\n"
      "c clauses left with no live literal: %lld\n"
      "c read seconds: %.3f\n"
      "c occurrences seconds: %.3f\n"
      "c propagate seconds: %.3f\n"
      "c write seconds: %.3f\n",
      s.kind.c_str(), s.variables, s.clauses, s.clauses_read, s.missing_clauses,
      static_cast<unsigned long long>(s.literals), static_cast<long long>(s.unit_clauses),
      static_cast<long long>(s.empty_clauses), static_cast<long long>(s.set_true),
      static_cast<long long>(s.set_false), static_cast<long long>(s.conflicting),
      static_cast<long long>(s.open), static_cast<long long>(s.satisfied),
      static_cast<long long>(s.no_live), s.read_seconds, s.occurrence_seconds,
      s.propagate_seconds, s.write_seconds);
  if (s.reduced_clauses >= 0)
    std::fprintf(out,
                 "c reduced instance clauses: %lld\n"
                 "c reduced instance literals: %lld\n",
                 static_cast<long long>(s.reduced_clauses),
                 static_cast<long long>(s.reduced_literals));
}
