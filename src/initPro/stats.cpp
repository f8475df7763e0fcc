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
      s.conflicting++;
      break;
    default:
      s.open++;
    }
  }
  for (int32_t c = 0; c < num_clauses; c++) {
    if (clause_delete(c))
      s.satisfied++;
    else if (clause_lit_count(c) == 0)
      s.no_live++;
  }
  // A missing clause is stored empty, but it was never in the file to be
  // falsified.
  s.no_live -= s.missing_clauses;
  s.read_seconds = report.read_seconds;
  s.occurrence_seconds = report.occurrence_seconds;
  s.propagate_seconds = propagate_seconds;
  s.write_seconds = write_seconds;
  return s;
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
