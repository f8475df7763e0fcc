#include "initPro/run.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "initPro/clock.h"
#include "initPro/reader.h"
#include "initPro/writer.h"
#include "propagation/propagation.h"
#include "state/occurrences.h"
#include "state/state.h"

namespace {

const char *const usage_line = "usage: initPro [OPTIONS] INSTANCE SOLUTION";

// Where messages go: standard output, unless the solution goes there.
FILE *messages = stdout;

void print_help() {
  std::printf(
      "%s\n"
      "\n"
      "Reads a propositional instance, runs unit propagation from its one-literal\n"
      "clauses (heaviest clause first) and writes the partial assignment it implies.\n"
      "\n"
      "Options (before the paths; -- ends them):\n"
      "  -h, --help     show this text and exit\n"
      "  --version      show the version and exit\n"
      "  --stats        after the run, write statistics as 'c' lines to standard error\n"
      "\n"
      "INSTANCE is a file, or - for standard input, in one of these formats:\n"
      "  p cnf VARIABLES CLAUSES        clauses of literals, each ended by 0\n"
      "  p wcnf VARIABLES CLAUSES [TOP] every clause starts with its weight\n"
      "  no header line                 every clause starts with h (hard) or its weight\n"
      "optionally compressed with gzip, bzip2 or xz (recognised by content).\n"
      "A 'c' where a weight or literal would begin starts a comment to the end of\n"
      "the line.\n"
      "\n"
      "SOLUTION is a file, or - for standard output. It gets one line without a line\n"
      "break: the CPU seconds of the run, then one value per variable in order,\n"
      "1 true, 0 false, 2 open or conflicting; every field is followed by a space.\n"
      "\n"
      "Exit status:\n"
      "  0    the solution was written\n"
      "  1    usage error, instance that cannot be opened or is broken, or a\n"
      "       solution that cannot be written (no solution is left behind)\n"
      "  255  the instance exceeds MAX_VARS (%d variables) or MAX_CLAUSES\n"
      "       (%d clauses); rebuild with larger capacities\n",
      usage_line, MAX_VARS - 1, MAX_CLAUSES - 1);
}

void print_stats(const read_report &report, double propagate_seconds,
                 double write_seconds) {
  int64_t set_true = 0, set_false = 0, conflicting = 0, open = 0;
  for (int32_t v = 1; v <= num_vars; v++) {
    switch (cur_soln[v]) {
    case 1:
      set_true++;
      break;
    case 0:
      set_false++;
      break;
    case -2:
      conflicting++;
      break;
    default:
      open++;
    }
  }
  int64_t satisfied = 0, no_live = 0;
  for (int32_t c = 0; c < num_clauses; c++) {
    if (clause_delete(c))
      satisfied++;
    else if (clause_lit_count(c) == 0)
      no_live++;
  }
  std::string kind = instance_kind_name(report.kind);
  if (report.packing != compression::none)
    kind += std::string(", ") + compression_name(report.packing) + " compressed";
  std::fprintf(stderr,
               "c kind: %s\n"
               "c variables: %d\n"
               "c clauses: %d\n"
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
               kind.c_str(), num_vars, num_clauses,
               static_cast<unsigned long long>(report.literals),
               static_cast<long long>(report.unit_clauses),
               static_cast<long long>(report.empty_clauses),
               static_cast<long long>(set_true), static_cast<long long>(set_false),
               static_cast<long long>(conflicting), static_cast<long long>(open),
               static_cast<long long>(satisfied), static_cast<long long>(no_live),
               report.read_seconds, report.occurrence_seconds, propagate_seconds,
               write_seconds);
}

int run_checked(int argc, char **argv) {
  bool stats = false;
  int first = 1;
  for (; first < argc; first++) {
    const char *arg = argv[first];
    if (std::strcmp(arg, "--") == 0) {
      first++;
      break;
    }
    if (arg[0] != '-' || arg[1] == '\0')
      break; // a path; "-" alone is standard input or output
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      print_help();
      return exit_ok;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("initPro %s\n", INITPRO_VERSION);
      return exit_ok;
    }
    if (std::strcmp(arg, "--stats") == 0) {
      stats = true;
      continue;
    }
    std::printf("c error: unknown option '%s'\n%s\n", arg, usage_line);
    return exit_failure;
  }
  if (argc - first < 2) {
    std::printf("%s\n", usage_line);
    return exit_failure;
  }
  const char *instance_path = argv[first];
  const char *solution_path = argv[first + 1];
  // With the solution on standard output, nothing else may go there.
  messages = std::strcmp(solution_path, "-") == 0 ? stderr : stdout;

  read_report report;
  if (!build_instance(instance_path, report, messages)) {
    if (report.message.empty())
      std::fprintf(messages, "Invalid filename: %s\n", instance_path);
    else
      std::fprintf(messages, "c error: %s\n", report.message.c_str());
    std::fflush(messages);
    return exit_failure;
  }
  for (const std::string &warning : report.warnings)
    std::fprintf(stderr, "%s\n", warning.c_str());

  phase_timer propagating;
  preprocess();
  const double propagate_seconds = propagating.seconds();

  phase_timer writing;
  std::string error;
  if (!output_init_solution(solution_path, &error)) {
    std::fprintf(messages, "c error: %s: %s\n", display_name(solution_path).c_str(),
                 error.c_str());
    std::fflush(messages);
    return exit_failure;
  }
  const double write_seconds = writing.seconds();
  if (stats)
    print_stats(report, propagate_seconds, write_seconds);
  if (std::fflush(stdout) != 0)
    return exit_failure;
  return exit_ok;
}

} // namespace

int run(int argc, char **argv) {
  take_start_snapshot();
  try {
    return run_checked(argc, argv);
  } catch (const std::exception &e) {
    // The only exceptions here come from the standard library running out of
    // memory or threads. A follower thread may still be counting: stop it
    // before the process ends.
    release_occurrence_building();
    std::fprintf(messages, "c error: out of memory (%s)\n", e.what());
    std::fflush(messages);
    return exit_failure;
  }
}
